// The one way to write a file and put it in place: under a private temporary name first, then
// renamed over the target in one step.
//
// A reader never sees a half-written file under a real name, and the file being replaced
// stays whole until the new one is complete: a download that breaks off, an unpacker that
// meets a damaged entry or a full disk, a copy that is cancelled, all leave the target as it
// was. Used by the transfer's downloads and local copies, by ReplaceFile and CopyFileAtomic
// (files.h), and by the cabinet extractor and the LZ expander.
//
// What is on disk:
// - The temporary file is "WUPDxxxxxx.tmp" (six random letters or digits), made with O_EXCL and
//   O_NOFOLLOW: a file or link planted under the name is never opened, another name is drawn.
//   Only the owner can read it until it is put in place. The object holds an flock on it
//   for as long as it is open, so the sweep of leftovers (RemoveStaleTempFiles, run_folder.h)
//   removes only files whose writer is gone, however it went.
// - Commit renames it over the target. A link in the target's place is replaced, never
//   followed. The data is flushed to the disk (fsync) before the rename, so the new name never
//   stands for missing data after a crash; under a DurabilityScope whose journal records the
//   change, that flush is left to the scope's Finish (durability.h). Across file systems the
//   bytes are first copied to a second temporary file beside the target, which is then renamed.
// - On every failure, and when the object goes without a successful commit, its temporary
//   files are deleted and the target is untouched.
//
// Permission bits (0777 only, never set-user-ID, set-group-ID or sticky) are fixed on
// commit: StagedFileOptions::mode, or those of any newly created file (0666 less the umask); with
// keepTargetMode a regular file in the target's place passes its own bits on instead (a
// replaced program stays executable).
//
// Threading: one object, one thread; different objects are independent.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quilvo::platform {

// Whether name is one that StagedFile gives its temporary files ("WUPDxxxxxx.tmp"), or the
// suffix-less "WUPDxxxxxx" that earlier versions gave theirs: what a killed writer leaves.
bool IsStagedFileName(std::string_view name);

struct StagedFileOptions {
  // The new file's bits (0777 only); nothing: 0666 less the umask.
  std::optional<unsigned> mode = std::nullopt;
  // A regular file being replaced passes its own bits on instead.
  bool keepTargetMode = false;
  // A file its writer reads back and throws away (a control file, a signature): its data is
  // not flushed to the disk before the rename. A crash may leave it empty under its name,
  // which costs nothing but a new download; nothing installed ever stands on it.
  bool scratch = false;
  // The temporary names to try, one per call; random ones when empty. Lets a test plant
  // files under the names that will be tried.
  std::function<std::string()> names = nullptr;
};

class StagedFile {
 public:
  using Options = StagedFileOptions;

  StagedFile() = default;
  ~StagedFile();  // deletes the temporary file unless a commit succeeded
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates a fresh, empty temporary file in folder ("" is the working directory). False with
  // the reason in *error when the folder cannot be opened or written.
  [[nodiscard]] bool Create(const std::string& folder, std::string* error,
                            const Options& options = {});
  // The same in the folder open as folderFd (the caller keeps its descriptor), for writers
  // that reached the folder without following links; folder names it in messages.
  [[nodiscard]] bool CreateAt(int folderFd, const std::string& folder, std::string* error,
                              const Options& options = {});

  // The temporary file, for messages and for writers that write to the descriptor
  // themselves (those do not mix in Write). -1 and "" before Create and after a commit.
  int Fd() const { return m_fd; }
  const std::string& Path() const { return m_path; }

  // Appends bytes, buffered. False on a write error such as a full disk.
  [[nodiscard]] bool Write(const char* data, size_t n, std::string* error);
  // Writes out what Write buffered. False on a write error.
  [[nodiscard]] bool Flush(std::string* error);

  // The modification time the file gets on commit; nothing leaves that of its last write.
  void SetModTime(std::optional<std::time_t> mtime) { m_mtime = mtime; }

  // Puts the file in target's place (a path; its folder is looked up as rename() would),
  // replacing what is there. False with the reason in *error otherwise; the temporary file is
  // gone either way.
  [[nodiscard]] bool Commit(const std::string& target, std::string* error);
  // The same for the name name in the folder the file was created in, reached through the
  // descriptor kept since Create: a folder swapped for a link meanwhile changes nothing.
  [[nodiscard]] bool CommitAs(const std::string& name, std::string* error);

  // Deletes the temporary file now. False, with the reason, when it cannot be deleted. Safe to
  // call more than once.
  bool Discard(std::string* error = nullptr);

 private:
  [[nodiscard]] bool PlaceAt(int folderFd, const std::string& folder, const std::string& name,
                             std::string* error);
  [[nodiscard]] bool CopyTo(int folderFd, const std::string& folder, const std::string& name,
                            unsigned mode, std::string* error);

  int m_fd = -1;
  int m_folderFd = -1;
  std::string m_folder;  // as given, with a trailing "/" unless empty
  std::string m_name;    // within the folder; empty when there is no temporary file
  std::string m_path;
  unsigned m_mode = 0;
  bool m_keepTargetMode = false;
  bool m_scratch = false;
  std::optional<std::time_t> m_mtime;
  std::vector<char> m_buffer;
};

}  // namespace quilvo::platform
