// The journal of an update: what a run changed in an installation, and the old files, so that
// the run can be undone as a whole, by itself when it fails, by the next run when it was
// killed, or on request afterwards.
//
// Where it is kept: one folder per installation, "<journals>/<key>/", where <journals> is
// $XDG_STATE_HOME/quilvo/journals (else ~/.local/state/quilvo/journals), a place that survives
// a reboot, and <key> stands for the installation folder's real path (StableKey). In it:
//   current/  the run under way: "journal", and the old files in "files/"
//   last/     the last completed run, kept so that it can be undone; its restart helper's part
//             in last/helper/ (the components it put in place after the host had closed)
//
// The journal file is text, one record per line, fields split by tabs, paths with "%", tab,
// CR and LF written as %XX:
//   quilvo-journal 1            first line
//   keep <target> <backup>      target existed; its old file is kept at backup, a name
//                               within the journal's folder
//   new <target>                target did not exist: the run made it
//   folder <path>               the run made this folder
//   value <file> <mode> <key> <name> [<old>]   a settings value before the run (none: absent)
//   complete                    the run ended and everything it did is to stay
// A record is written and flushed to the disk (fdatasync) before the change it describes, so
// after a crash the journal names at least every change that may have happened. A change that
// never happened undoes to nothing: a backup that was never made is not restored, a new file
// that was never made is not there to delete.
//
// Old files are kept by a hard link into files/ when the journal lies on the target's own
// file system (no data is copied, and the rename that replaces the target leaves the old file
// under its second name); otherwise, and where links are refused, by a copy. Undoing renames a
// backup back over its target, so a file is always wholly old or wholly new, and an undo that
// is killed is finished by the next one.
//
// Every file a thread puts in place through StagedFile or ReplaceFile, and every folder it makes
// through ForceDirectories or OpenFolderBeneath, is recorded first while a JournalScope of that
// thread lives: the unpackers, the transfers and the copies are journaled without knowing it.
// Programs that change files themselves (the patch tool, a program run after the update) are
// not; a file they are about to change can be kept by ProtectByCopy.
//
// Threading: one journal, one thread. Different installations' journals are independent; one
// installation's are used only under its run lock (InstallationLockPath).
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quilvo::platform {

class SystemEnv;

// "<$XDG_STATE_HOME or ~/.local/state>/quilvo/<name>/": empty when neither is known.
std::string QuilvoStateFolder(const SystemEnv& env, const std::string& name);
// QuilvoStateFolder(env, "journals").
std::string JournalsFolder(const SystemEnv& env);

// The journal folder of the installation in folder installation, ending with "/": empty when
// journals is empty.
std::string InstallationJournalFolder(const std::string& journals, const std::string& installation);

// What an undo did.
struct UndoResult {
  int restored = 0;                   // old files put back
  int removed = 0;                    // files the run had made, deleted again
  std::vector<std::string> failures;  // what could not be undone, with the reason
  bool Any() const { return restored + removed > 0 || !failures.empty(); }
  // "2 files put back, 1 new removed", then each failure after "; ".
  std::string Summary() const;
};

class UpdateJournal {
 public:
  // A journal in dir (a folder, made with the first record; a trailing "/" is optional).
  explicit UpdateJournal(std::string dir);
  UpdateJournal(const UpdateJournal&) = delete;
  UpdateJournal& operator=(const UpdateJournal&) = delete;
  ~UpdateJournal();

  const std::string& Dir() const { return m_dir; }
  // Whether anything was recorded.
  bool Changed() const { return m_records > 0; }

  // Records path (absolute) before it is replaced, unpacked over or deleted: its old file is
  // kept, or it is noted as new. Each path is recorded once; later calls for it do nothing.
  // False, with the reason, when the record or the backup cannot be made: the change must
  // then not be made.
  [[nodiscard]] bool Protect(const std::string& path, std::string* error);
  // The same, keeping the old file by a copy: for a file that a program may rewrite in place.
  [[nodiscard]] bool ProtectByCopy(const std::string& path, std::string* error);
  // Records a folder that is about to be made.
  [[nodiscard]] bool NoteFolder(const std::string& path, std::string* error);
  // Records a settings value about to be written: its old value, or that it had none.
  [[nodiscard]] bool NoteValue(const std::string& file, unsigned mode, const std::string& key,
                               const std::string& name, std::string* error);
  // Marks the journal complete (making it, when nothing was recorded): what it records stays.
  [[nodiscard]] bool MarkComplete(std::string* error);

  // Undoes what the journal in dir records, newest first, removes the temporary files that
  // killed writers left beside its targets, and removes the journal. Safe to kill and to
  // repeat. A dir without a journal undoes nothing and is removed.
  static UndoResult Undo(const std::string& dir);
  // Whether dir holds a journal that was marked complete.
  static bool IsComplete(const std::string& dir);
  static bool Exists(const std::string& dir);

 private:
  bool Open(std::string* error);
  bool Append(const std::vector<std::string>& fields, std::string* error);
  bool Keep(const std::string& path, bool byCopy, std::string* error);

  std::string m_dir;  // ending with "/"
  int m_fd = -1;
  int m_records = 0;
  int m_backups = 0;
  std::set<std::string> m_seen;
};

// The journals of one installation (the folder InstallationJournalFolder names).
class InstallationJournals {
 public:
  explicit InstallationJournals(std::string folder);
  const std::string& Folder() const { return m_folder; }
  std::string CurrentDir() const { return m_folder + "current/"; }
  std::string LastDir() const { return m_folder + "last/"; }
  std::string HelperDir() const { return m_folder + "last/helper/"; }

  // Finishes what a killed process left, before anything else touches the installation: an
  // unfinished run is undone; a completed one whose keeping was cut short is kept; a restart
  // helper that did not finish is undone together with the run it belonged to. Returns what
  // was undone (Any() false when there was nothing to do).
  UndoResult Recover() const;
  // Keeps the completed journal of the current run as the last one, in place of the older.
  [[nodiscard]] bool KeepCurrentAsLast(std::string* error) const;
  // Undoes the last kept update, its restart helper's part first. Nothing when none is kept.
  std::optional<UndoResult> UndoLast() const;
  // Forgets the last kept update (its backups go).
  void DropLast() const;
  bool HasLast() const;

 private:
  std::string m_folder;
};

// While it lives, the calling thread's file changes (see above) are recorded in journal first;
// changes under the excluded folders (the run's own downloads) are not. Scopes do not nest.
class JournalScope {
 public:
  JournalScope(UpdateJournal& journal, const std::vector<std::string>& excluded);
  ~JournalScope();
  JournalScope(const JournalScope&) = delete;
  JournalScope& operator=(const JournalScope&) = delete;
};

namespace journal_hooks {
// Whether a journal records the calling thread's file changes now (a scope lives, and the
// journal is not doing its own work).
bool Active();
// For the file layer: called before the file `name` in the folder open as folderFd (or at
// path) is replaced or made, and before a folder is made. False, with the reason, when a
// journal is active and cannot record the change: it must not be made.
[[nodiscard]] bool BeforeFileAt(int folderFd, const std::string& name, std::string* error);
[[nodiscard]] bool BeforeFile(const std::string& path, std::string* error);
[[nodiscard]] bool BeforeFolderAt(int parentFd, const std::string& name, std::string* error);
[[nodiscard]] bool BeforeFolder(const std::string& path, std::string* error);
}  // namespace journal_hooks

}  // namespace quilvo::platform
