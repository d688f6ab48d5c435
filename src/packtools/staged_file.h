// An output file written under a temporary name in its final folder and renamed into place
// only when complete.
//
// Unpacking can fail part-way (a truncated cabinet, a full disk). Writing to "WUPDxxxxxx" next
// to the target and renaming afterwards means a reader never sees a half-written file under a
// real name, and an older file of that name survives a failed attempt: rename() replaces it
// atomically. Used by the cabinet extractor and the LZ expander. One object, one thread.
//
// The file is created and renamed relative to a descriptor of its folder, so a folder swapped
// for a link between the two steps cannot send the data elsewhere.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace quilvo::packtools {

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
  // The same in the folder open as folderFd (the caller keeps its descriptor); folder names
  // it in messages.
  [[nodiscard]] bool CreateAt(int folderFd, const std::string& folder, std::string* error);

  int Fd() const { return m_fd; }
  const std::string& TempPath() const { return m_tempPath; }

  // Sets the modification time (now when absent), closes the file and renames it to name in
  // its folder, replacing what is there (a link of that name is replaced, not followed). On
  // failure the temporary file is removed and *error says why.
  [[nodiscard]] bool Commit(const std::string& name, std::optional<std::time_t> mtime,
                            std::string* error);

  // Closes and removes the temporary file. Safe to call more than once.
  void Discard();

 private:
  int m_fd = -1;
  int m_folderFd = -1;
  std::string m_folder;    // as given, with a trailing "/" unless empty
  std::string m_tempName;  // within the folder
  std::string m_tempPath;
};

}  // namespace quilvo::packtools
