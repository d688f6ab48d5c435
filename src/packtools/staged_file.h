// An output file written under a temporary name in its final folder and renamed into place
// only when complete.
//
// Unpacking can fail part-way (a truncated cabinet, a full disk). Writing to "WUPDxxxxxx" next
// to the target and renaming afterwards means a reader never sees a half-written file under a
// real name, and an older file of that name survives a failed attempt: rename() replaces it
// atomically. Used by the cabinet extractor and the LZ expander. One object, one thread.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace quilvo {

class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();  // removes the temporary file unless Commit succeeded
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates a fresh, empty temporary file in folder ("" is the working directory), with the
  // permissions of a newly created file (0666 less the umask). False with the reason in *error
  // when no file could be made.
  [[nodiscard]] bool Create(const std::string& folder, std::string* error);

  int Fd() const { return m_fd; }
  const std::string& TempPath() const { return m_tempPath; }

  // Sets the modification time (now when absent), closes the file and renames it to
  // finalPath, replacing what is there. On failure the temporary file is removed and *error
  // says why.
  [[nodiscard]] bool Commit(const std::string& finalPath, std::optional<std::time_t> mtime,
                            std::string* error);

  // Closes and removes the temporary file. Safe to call more than once.
  void Discard();

 private:
  int m_fd = -1;
  std::string m_tempPath;
};

}  // namespace quilvo
