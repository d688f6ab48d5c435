/*
 * Records, before each file, folder or setting is changed during an update, what is needed to put
 * it back, and undoes the update by replaying those records newest first. An UpdateJournal appends
 * tab-separated, percent-escaped records to dir/journal after a header line and syncs each one. It
 * keeps hard links or copies of replaced files as dir/files/N. The journal_hooks functions route a
 * path into Protect or NoteFolder only while a JournalScope has set this thread's journal and no
 * OwnWork guard is active, and skip excluded folders. InstallationJournals decides at recovery
 * whether the journal in CurrentDir() is kept as the last update or undone, together with the one
 * in HelperDir().
 */
#include "platform/update_journal.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/run_folder.h"
#include "platform/settings_store.h"
#include "platform/staged_file.h"
#include "platform/system_env.h"

namespace quilvo::platform {

namespace {

constexpr char kHeader[] = "quilvo-journal 1";
constexpr char kJournalFile[] = "journal";
// 64 << 20 bytes is 64 MiB, the most ReadWholeFile is asked to read of a journal.
constexpr size_t kMaxJournalBytes = 64u << 20;

// ---- the thread's active journal -------------------------------------------------------------

struct Active {
  // Set by JournalScope; null means no change on this thread is journaled.
  UpdateJournal* journal = nullptr;
  std::vector<std::string> excluded;  // real paths, each ending with "/"
  bool busy = false;                  // the journal's own file work is not journaled
};
// thread_local: each thread has its own journal, exclusion list and busy flag, so one thread's
// scope never records another thread's changes.
thread_local Active t_active;

// Keeps the journal's own work (its backups, an undo's restores) out of the journal.
class OwnWork {
 public:
  // The previous flag is saved and restored, so nested guards leave it set until the outermost one
  // ends.
  OwnWork() : m_was(t_active.busy) { t_active.busy = true; }
  ~OwnWork() { t_active.busy = m_was; }
  OwnWork(const OwnWork&) = delete;
  OwnWork& operator=(const OwnWork&) = delete;

 private:
  bool m_was;
};

std::string WithSlash(std::string s) {
  // An empty string becomes "/".
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

std::string RealPathOr(const std::string& path) {
  char buf[PATH_MAX];
  // A path that realpath cannot resolve, such as one that does not exist yet, is returned
  // unchanged.
  return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

std::string CurrentDir() {
  char buf[PATH_MAX];
  // "/" when getcwd fails, e.g. when the current folder's name is longer than PATH_MAX.
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

// path made absolute, its folder by its real path (the name itself is not followed: the
// change replaces whatever is under it).
std::string Resolved(const std::string& path) {
  std::string p = NativePath(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // Example: with current folder /w, "sub/f" becomes "/w/sub/f"; "/w/sub" is then resolved through
  // realpath, while "f" stays as given.
  if (p.empty() || p[0] != '/') p = WithSlash(CurrentDir()) + p;
  const size_t slash = p.rfind('/');
  // A file directly under the root has its slash at 0 and folder "/".
  const std::string folder = slash == 0 ? std::string("/") : p.substr(0, slash);
  return WithSlash(RealPathOr(folder)) + p.substr(slash + 1);
}

std::string FdPath(int fd) {
  // AT_FDCWD is not a real descriptor; it stands for the current folder.
  if (fd == AT_FDCWD) return CurrentDir();
  char buf[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  // Any failure gives "", which callers treat as an unknown folder.
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool Excluded(const std::string& path) {
  // Each entry ends in "/", so "/a/b/" covers "/a/b/c" but not "/a/bc".
  return std::any_of(t_active.excluded.begin(), t_active.excluded.end(),
                     [&](const std::string& e) { return path.rfind(e, 0) == 0; });
}

bool Journaling() {
  // True only inside a JournalScope and outside every OwnWork, so the journal's own backups and
  // restores are never journaled.
  return t_active.journal != nullptr && !t_active.busy;
}

// ---- records ---------------------------------------------------------------------------------

std::string Escape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    // Only "%", tab, newline and carriage return are escaped, the characters that would break the
    // field and line format: a tab becomes "%09" and "%" becomes "%25".
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
      out += kHex[static_cast<unsigned char>(c) & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Unescape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A "%" is decoded only when two hex digits follow it; otherwise it is copied as it is, so
    // "%4" at the end stays "%4".
    const int hi = s[i] == '%' && i + 2 < s.size() ? HexDigit(s[i + 1]) : -1;
    const int lo = hi >= 0 ? HexDigit(s[i + 2]) : -1;
    if (lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    const size_t tab = line.find('\t', pos);
    // Fields are unescaped after splitting, so an escaped tab never splits a field; a line without
    // tabs gives one field, so every record has at least one.
    out.push_back(
        Unescape(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos)));
    if (tab == std::string::npos) break;
    pos = tab + 1;
  }
  return out;
}

// The complete records of the journal in dir; a line cut short by a crash is no record.
std::vector<std::vector<std::string>> ReadRecords(const std::string& dir, bool* exists) {
  std::vector<std::vector<std::string>> records;
  std::string bytes;
  *exists = ReadWholeFile(dir + kJournalFile, bytes, nullptr, kMaxJournalBytes);
  if (!*exists) return records;
  size_t pos = 0;
  bool first = true;
  while (pos < bytes.size()) {
    const size_t nl = bytes.find('\n', pos);
    // A last line with no newline is dropped: each record's newline is written with it, so an
    // unterminated line is one a crash cut short.
    if (nl == std::string::npos) break;
    const std::string line = bytes.substr(pos, nl - pos);
    pos = nl + 1;
    if (first) {
      first = false;
      // The header is skipped only as the very first line; any other first line is read as a
      // record.
      if (line == kHeader) continue;
    }
    if (!line.empty()) records.push_back(SplitTabs(line));
  }
  return records;
}

bool FsyncPath(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Syncing a folder makes the names created or renamed in it durable.
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// mkdir -p with mode 0700 for the parts it makes, outside every journal.
bool MakePrivateFolders(const std::string& dir, std::string* error) {
  std::string p = dir;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st {};
  // stat follows links, so a link to an existing folder counts as done.
  if (stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    SetError(error, "mkdir", p, ENOTDIR);
    return false;
  }
  const size_t slash = p.rfind('/');
  // Parents are made first, recursively; the recursion stops at the root or at a relative first
  // part.
  if (slash != std::string::npos && slash > 0 && !MakePrivateFolders(p.substr(0, slash), error))
    return false;
  // EEXIST is accepted in case the folder appeared between the stat and the mkdir.
  if (mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) {
    SetError(error, "mkdir", p, errno);
    return false;
  }
  // The parent is synced so that the new folder's name survives a crash.
  if (slash != std::string::npos) FsyncPath(slash == 0 ? "/" : p.substr(0, slash));
  return true;
}

// Copies the file at from to the new file at to, with from's bits and modification time, and
// flushes it. A symbolic link is copied as a link.
bool CopyForBackup(const std::string& from, const struct stat& st, const std::string& to,
                   std::string* error) {
  // The copy is built as "<to>.part" and renamed onto to only when complete, so to never names a
  // partial copy; a leftover .part from an earlier attempt is removed first.
  const std::string part = to + ".part";
  unlink(part.c_str());
  if (S_ISLNK(st.st_mode)) {
    // readlink adds no terminating zero; n gives the target's length.
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(from.c_str(), target.data(), target.size());
    if (n < 0) {
      SetError(error, "readlink", from, errno);
      return false;
    }
    target.resize(static_cast<size_t>(n));
    if (symlink(target.c_str(), part.c_str()) != 0) {
      SetError(error, "symlink", part, errno);
      return false;
    }
  } else {
    // O_NOFOLLOW makes the open fail if a link has taken the file's place since the caller's
    // lstat; O_NONBLOCK keeps the open from waiting on a FIFO.
    const int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) {
      SetError(error, "open", from, errno);
      return false;
    }
    const UniqueFd inCloser(in);
    // O_EXCL with mode 0600 keeps the copy private until fchmod gives it the original's bits.
    const int out = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
      SetError(error, "create", part, errno);
      return false;
    }
    const UniqueFd outCloser(out);
    std::vector<char> buf(1 << 20);
    for (;;) {
      const ssize_t n = read(in, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        SetError(error, "read", from, errno);
        return false;
      }
      if (n == 0) break;
      if (!WriteAll(out, buf.data(), static_cast<size_t>(n))) {
        SetError(error, "write", part, errno);
        return false;
      }
    }
    // Access and modification times come from the caller's stat, taken before the copy.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    // The 07777 mask keeps setuid, setgid and sticky bits along with the permissions; fsync makes
    // the data durable before the rename.
    if (fchmod(out, st.st_mode & 07777) != 0 || futimens(out, times) != 0 || fsync(out) != 0) {
      SetError(error, "keep", part, errno);
      return false;
    }
  }
  if (rename(part.c_str(), to.c_str()) != 0) {
    SetError(error, "rename " + part + " to", to, errno);
    unlink(part.c_str());
    return false;
  }
  return true;
}

// Puts the kept file backup back at target, in one step: a rename on one file system, else a
// copy written beside the target and renamed over it.
bool Restore(const std::string& backup, const std::string& target, std::string* error) {
  // On one file system the rename moves the backup into place in one step and uses it up.
  if (rename(backup.c_str(), target.c_str()) == 0) return true;
  if (errno == ENOENT) {
    // The target's folder went meanwhile: it is made again.
    std::string why;
    // The rename is tried once more after the target's folder is made again.
    if (ForceDirectories(ExtractFileDir(target), &why) &&
        rename(backup.c_str(), target.c_str()) == 0)
      return true;
  }
  // Only a cross-file-system rename (EXDEV) goes on to the copying paths; every other error fails
  // the restore.
  if (errno != EXDEV) {
    SetError(error, "restore " + backup + " to", target, errno);
    return false;
  }
  struct stat st {};
  if (lstat(backup.c_str(), &st) != 0) {
    SetError(error, "restore", backup, errno);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    // A link backup is rebuilt as a link by CopyForBackup under a fixed name beside the target,
    // then renamed over it; a leftover of that name is removed first.
    const std::string beside = ExtractFilePath(target) + ".quilvo-restore";
    unlink(beside.c_str());
    if (!CopyForBackup(backup, st, beside, error)) return false;
    if (rename(beside.c_str(), target.c_str()) != 0) {
      SetError(error, "restore", target, errno);
      unlink(beside.c_str());
      return false;
    }
  } else {
    // The copy is put in place in one step; its bits and time are the old file's again.
    if (!CopyFileAtomic(backup, target, error)) return false;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (chmod(target.c_str(), st.st_mode & 0777) != 0 ||
        utimensat(AT_FDCWD, target.c_str(), times, 0) != 0) {
      SetError(error, "restore", target, errno);
      return false;
    }
  }
  // The backup is deleted only once the old file is back; on any earlier failure it stays for a
  // later undo.
  unlink(backup.c_str());
  return true;
}

void Merge(UndoResult& into, const UndoResult& from) {
  into.restored += from.restored;
  into.removed += from.removed;
  into.failures.insert(into.failures.end(), from.failures.begin(), from.failures.end());
}

}  // namespace

std::string UndoResult::Summary() const {
  // Example: restored 1, removed 2 and one failure "x" give "1 file put back, 2 new removed; x".
  std::string text = std::to_string(restored) + (restored == 1 ? " file" : " files") +
                     " put back, " + std::to_string(removed) + " new removed";
  for (const std::string& f : failures) text += "; " + f;
  return text;
}

// ---- folders ---------------------------------------------------------------------------------

std::string QuilvoStateFolder(const SystemEnv& env, const std::string& name) {
  std::string state = env.GetEnv("XDG_STATE_HOME");
  // A relative XDG_STATE_HOME is ignored in favour of HOME.
  if (state.empty() || state[0] != '/') {
    const std::string home = env.GetEnv("HOME");
    if (home.empty()) return {};
    state = WithSlash(home) + ".local/state";
  }
  // Example: HOME=/home/u and name "journals" give "/home/u/.local/state/quilvo/journals/"; with
  // no HOME the result is "".
  return WithSlash(state) + "quilvo/" + name + "/";
}

std::string JournalsFolder(const SystemEnv& env) {
  return QuilvoStateFolder(env, "journals");
}

std::string InstallationJournalFolder(const std::string& journals,
                                      const std::string& installation) {
  if (journals.empty()) return {};
  // StableKey is given the installation's real path, so two spellings of one folder give it the
  // same input.
  return WithSlash(journals) + StableKey(RealPathOr(NativePath(installation))) + "/";
}

// ---- UpdateJournal ---------------------------------------------------------------------------

UpdateJournal::UpdateJournal(std::string dir) : m_dir(WithSlash(std::move(dir))) {}

UpdateJournal::~UpdateJournal() {
  if (m_fd >= 0) close(m_fd);
}

bool UpdateJournal::Open(std::string* error) {
  // Once the journal is open, later calls return at once.
  if (m_fd >= 0) return true;
  // Keeps the journal's own folders and file out of any journal active on this thread.
  OwnWork own;
  // Making "files" makes the journal folder too, each new part with mode 0700.
  if (!MakePrivateFolders(m_dir + "files", error)) return false;
  const std::string path = m_dir + kJournalFile;
  // O_APPEND puts every record at the end, even in a reopened journal; O_NOFOLLOW refuses a link
  // in the journal's place.
  m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (m_fd < 0) {
    SetError(error, "open", path, errno);
    return false;
  }
  // A journal that is added to (a second hand-off of one update) keeps its backups: new ones
  // take numbers after theirs.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(m_dir + "files", ec)) {
    const std::string name = e.path().filename().string();
    // Only all-digit names shorter than 10 characters count, so std::stoi sees at most 999999999
    // and cannot overflow; ".part" leftovers and other names are ignored.
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos &&
        name.size() < 10)
      m_backups = std::max(m_backups, std::stoi(name));
  }
  struct stat st {};
  // The header goes only into an empty file, so reopening a journal never adds a second one.
  if (fstat(m_fd, &st) == 0 && st.st_size == 0) {
    const std::string head = std::string(kHeader) + "\n";
    if (!WriteAll(m_fd, head.data(), head.size())) {
      SetError(error, "write", path, errno);
      return false;
    }
  }
  // The journal's name must outlive a crash as surely as its records.
  FsyncPath(m_dir);
  return true;
}

bool UpdateJournal::Append(const std::vector<std::string>& fields, std::string* error) {
  if (!Open(error)) return false;
  std::string line;
  for (const std::string& f : fields) {
    // Fields are escaped and joined by tabs, e.g. {"keep", "/a/b", "files/3"} becomes
    // "keep\t/a/b\tfiles/3\n".
    if (!line.empty()) line += '\t';
    line += Escape(f);
  }
  line += '\n';
  // fdatasync after every record: the record must be on disk before the change it describes is
  // made.
  if (!WriteAll(m_fd, line.data(), line.size()) || fdatasync(m_fd) != 0) {
    SetError(error, "write", m_dir + kJournalFile, errno);
    return false;
  }
  ++m_records;
  return true;
}

bool UpdateJournal::Keep(const std::string& given, bool byCopy, std::string* error) {
  // Paths are resolved first, so two spellings of one file give one record.
  const std::string path = Resolved(given);
  // Only the first state of each path in a run is kept; later changes to the same file are already
  // covered. On each failure below the path is taken out again so that a retry can record it.
  if (!m_seen.insert(path).second) return true;
  OwnWork own;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    // A missing file, or a missing folder on its way, means the change creates the file, so a
    // "new" record lets Undo delete it.
    if (errno != ENOENT && errno != ENOTDIR) {
      m_seen.erase(path);
      SetError(error, "look at", path, errno);
      return false;
    }
    if (!Append({"new", path}, error)) {
      m_seen.erase(path);
      return false;
    }
    return true;
  }
  // Only files and links are replaced by files; a folder in the way fails the change itself.
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return true;
  // Open first: a journal that is added to numbers its backups after those it has.
  if (!Open(error)) {
    m_seen.erase(path);
    return false;
  }
  // Named within the journal's folder, which moves when the run is kept as the last one.
  const std::string kept = "files/" + std::to_string(++m_backups);
  const std::string backup = m_dir + kept;
  // The "keep" record is written before the backup exists; Undo skips a keep whose backup is
  // missing.
  if (!Append({"keep", path, kept}, error)) {
    m_seen.erase(path);
    return false;
  }
  // A second name for the old file costs nothing; the copy is for other file systems and
  // for files that may be rewritten in place.
  bool done = !byCopy && link(path.c_str(), backup.c_str()) == 0;
  // The file is copied when a copy was asked for or the hard link failed, for example across file
  // systems.
  if (!done) done = CopyForBackup(path, st, backup, error);
  // The "files" folder is synced so that the backup's name is durable before the change goes
  // ahead.
  if (!done || !FsyncPath(m_dir + "files")) {
    m_seen.erase(path);
    // FsyncPath sets no message of its own, so one is built from errno when none was set.
    if (error && error->empty()) SetError(error, "keep", path, errno);
    return false;
  }
  return true;
}

bool UpdateJournal::Protect(const std::string& path, std::string* error) {
  // A hard link is tried first; the file is copied only when linking fails.
  return Keep(path, false, error);
}

bool UpdateJournal::ProtectByCopy(const std::string& path, std::string* error) {
  // Always copies, because a hard link would share its data with the live file.
  return Keep(path, true, error);
}

bool UpdateJournal::NoteFolder(const std::string& given, std::string* error) {
  const std::string path = Resolved(given);
  // The key gets a trailing "/", so a folder and a file with the same path are tracked apart.
  if (!m_seen.insert(path + "/").second) return true;
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) return true;  // not made by this run
  return Append({"folder", path}, error);
}

bool UpdateJournal::NoteValue(const std::string& file, unsigned mode, const std::string& key,
                              const std::string& name, std::string* error) {
  const SettingsStore store(file, mode);
  std::string old;
  std::vector<std::string> fields{"value", file, std::to_string(mode), key, name};
  // When ReadString finds an old value it becomes a sixth field; Undo writes a six-field record's
  // value back and deletes the value for a five-field one.
  if (store.ReadString(key, name, old)) fields.push_back(old);
  return Append(fields, error);
}

bool UpdateJournal::MarkComplete(std::string* error) {
  return Append({"complete"}, error);
}

bool UpdateJournal::Exists(const std::string& dir) {
  struct stat st {};
  // lstat: a link in the journal file's place also counts as existing.
  return lstat((WithSlash(dir) + kJournalFile).c_str(), &st) == 0;
}

bool UpdateJournal::IsComplete(const std::string& dir) {
  bool exists = false;
  const auto records = ReadRecords(WithSlash(dir), &exists);
  // Complete means the last full line is exactly the single field "complete"; a journal cut short
  // before MarkComplete is not complete.
  return exists && !records.empty() && records.back().size() == 1 &&
         records.back()[0] == "complete";
}

UndoResult UpdateJournal::Undo(const std::string& given) {
  const std::string dir = WithSlash(given);
  OwnWork own;
  UndoResult result;
  bool exists = false;
  const auto records = ReadRecords(dir, &exists);
  // Records are undone newest first, so files made inside a new folder are deleted before that
  // folder's rmdir is tried.
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    // Every record has at least one field, so r[0] is always readable; the size checks guard the
    // further fields each kind needs.
    const std::vector<std::string>& r = *it;
    struct stat st {};
    if (r[0] == "keep" && r.size() >= 3) {
      // A backup name containing ".." is skipped, so no backup is taken from outside the journal
      // folder.
      const std::string backup = dir + r[2];
      // No backup: it was put back already, or the change it was made for never came.
      if (r[2].find("..") != std::string::npos || lstat(backup.c_str(), &st) != 0) continue;
      std::string why;
      if (Restore(backup, r[1], &why))
        ++result.restored;
      else
        result.failures.push_back(why);
    } else if (r[0] == "new" && r.size() >= 2) {
      // A "new" path that is gone, or is now a folder, is left alone.
      if (lstat(r[1].c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
      // ENOENT counts as removed: the file is gone either way.
      if (unlink(r[1].c_str()) == 0 || errno == ENOENT)
        ++result.removed;
      else
        result.failures.push_back(PosixError("delete", r[1], errno));
    } else if (r[0] == "folder" && r.size() >= 2) {
      // Only when empty: what others put there since stays.
      (void)rmdir(r[1].c_str());
    } else if (r[0] == "value" && r.size() >= 5) {
      // A mode that does not parse falls back to 0600.
      unsigned mode = 0600;
      try {
        mode = static_cast<unsigned>(std::stoul(r[2]));
      } catch (...) {
      }
      SettingsStore store(r[1], mode);
      std::string why;
      const bool ok = r.size() >= 6 ? store.WriteString(r[3], r[4], r[5], &why)
                                    : store.DeleteValue(r[3], r[4], &why);
      if (!ok) result.failures.push_back(why);
    }
  }
  // A writer killed in the middle of a change left its temporary file beside the target.
  std::set<std::string> folders;
  for (const auto& r : records) {
    // The set holds each changed file's folder once, so each folder is cleaned and synced only
    // once.
    if ((r[0] == "keep" || r[0] == "new") && r.size() >= 2) folders.insert(ExtractFileDir(r[1]));
  }
  for (const std::string& f : folders) (void)RemoveStaleTempFiles(f);
  // A journal whose undo failed stays, so that a later undo can finish it. The old names must be
  // on the disk before the journal goes: the new files they replaced may not be.
  if (result.failures.empty()) {
    for (const std::string& f : folders) (void)FsyncPath(f.empty() ? "." : f);
    (void)RemoveTree(dir.substr(0, dir.size() - 1));
    // dir ends in "/", so the slash is dropped before the parent is taken; syncing the parent
    // makes the journal's removal durable.
    const std::string parent = ExtractFileDir(dir.substr(0, dir.size() - 1));
    if (!parent.empty()) FsyncPath(parent);
  }
  return result;
}

// ---- InstallationJournals --------------------------------------------------------------------

InstallationJournals::InstallationJournals(std::string folder)
    : m_folder(WithSlash(std::move(folder))) {}

bool InstallationJournals::HasLast() const {
  struct stat st {};
  return lstat(LastDir().c_str(), &st) == 0;
}

UndoResult InstallationJournals::Recover() const {
  UndoResult result;
  struct stat st {};
  if (lstat(CurrentDir().c_str(), &st) == 0) {
    // A complete journal means the update finished, so it is kept as the last update instead of
    // being undone.
    if (UpdateJournal::IsComplete(CurrentDir())) {
      std::string why;
      if (!KeepCurrentAsLast(&why)) result.failures.push_back(why);
    } else {
      Merge(result, UpdateJournal::Undo(CurrentDir()));
    }
  }
  if (lstat(HelperDir().c_str(), &st) == 0 && !UpdateJournal::IsComplete(HelperDir())) {
    // The components and the files of their run are one update: neither stays alone.
    const UndoResult helper = UpdateJournal::Undo(HelperDir());
    Merge(result, helper);
    // The last update is undone only when the helper's undo fully succeeded, so a half-undone pair
    // stays for a later Recover.
    if (helper.failures.empty()) Merge(result, UpdateJournal::Undo(LastDir()));
  }
  return result;
}

bool InstallationJournals::KeepCurrentAsLast(std::string* error) const {
  OwnWork own;
  // Both names drop their trailing slash for RemoveTree and rename.
  const std::string last = LastDir().substr(0, LastDir().size() - 1);
  const std::string current = CurrentDir().substr(0, CurrentDir().size() - 1);
  // The older last journal is removed first, because rename onto a non-empty folder fails.
  if (!RemoveTree(last, error)) return false;
  if (rename(current.c_str(), last.c_str()) != 0) {
    SetError(error, "rename " + current + " to", last, errno);
    return false;
  }
  // Syncing the parent folder makes the rename durable.
  FsyncPath(m_folder);
  return true;
}

std::optional<UndoResult> InstallationJournals::UndoLast() const {
  // nullopt when there is no last update, telling "nothing to undo" apart from an undo that did
  // nothing.
  if (!HasLast()) return std::nullopt;
  UndoResult result;
  struct stat st {};
  // The helper's journal is undone first, and the last update only when that had no failures.
  if (lstat(HelperDir().c_str(), &st) == 0) Merge(result, UpdateJournal::Undo(HelperDir()));
  if (result.failures.empty()) Merge(result, UpdateJournal::Undo(LastDir()));
  return result;
}

void InstallationJournals::DropLast() const {
  OwnWork own;
  (void)RemoveTree(LastDir().substr(0, LastDir().size() - 1));
}

// ---- the thread's scope ----------------------------------------------------------------------

JournalScope::JournalScope(UpdateJournal& journal, const std::vector<std::string>& excluded) {
  // The constructor replaces whatever journal the thread had, and the destructor clears it rather
  // than restoring it, so scopes on one thread do not nest.
  t_active.journal = &journal;
  t_active.excluded.clear();
  for (const std::string& e : excluded) {
    // Exclusions are stored as real paths with a trailing slash, the form Excluded compares
    // against; empty entries are dropped.
    if (!e.empty()) t_active.excluded.push_back(WithSlash(RealPathOr(NativePath(e))));
  }
  // busy is cleared so that journaling starts at once under the new scope.
  t_active.busy = false;
}

JournalScope::~JournalScope() {
  t_active.journal = nullptr;
  t_active.excluded.clear();
}

namespace journal_hooks {

// True under the same rule every hook uses: a scope is set and no OwnWork is active.
bool Active() {
  return Journaling();
}

bool BeforeFileAt(int folderFd, const std::string& name, std::string* error) {
  if (!Journaling()) return true;
  // Only a descriptor and a name are given, so the folder is found through the descriptor's /proc
  // link.
  const std::string folder = FdPath(folderFd);
  if (folder.empty()) {
    // Without its folder the file cannot be protected, so the change is refused.
    SetError(error, "find the folder of", name, EBADF);
    return false;
  }
  const std::string path = WithSlash(folder) + name;
  if (Excluded(path)) return true;
  return t_active.journal->Protect(path, error);
}

bool BeforeFile(const std::string& path, std::string* error) {
  if (!Journaling()) return true;
  const std::string resolved = Resolved(path);
  if (Excluded(resolved)) return true;
  return t_active.journal->Protect(resolved, error);
}

bool BeforeFolderAt(int parentFd, const std::string& name, std::string* error) {
  if (!Journaling()) return true;
  const std::string parent = FdPath(parentFd);
  // Unlike a file, a folder whose parent cannot be found is not refused; the change goes ahead
  // unrecorded.
  if (parent.empty()) return true;
  const std::string path = WithSlash(parent) + name;
  // The path is tested with a trailing slash, so an excluded folder covers itself as well as
  // everything under it.
  if (Excluded(WithSlash(path))) return true;
  return t_active.journal->NoteFolder(path, error);
}

bool BeforeFolder(const std::string& path, std::string* error) {
  if (!Journaling()) return true;
  const std::string resolved = Resolved(path);
  if (Excluded(WithSlash(resolved))) return true;
  return t_active.journal->NoteFolder(resolved, error);
}

}  // namespace journal_hooks

}  // namespace quilvo::platform
