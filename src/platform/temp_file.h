// Files that are written under a unique temporary name and only then put in place.
//
// A download or copy goes into a TempFile (mkstemp, mode 0600, name "<prefix>XXXXXX.tmp" in a
// given folder). ReplaceInto then renames it over the target in one step, so the target is
// either the old file or the complete new one, never missing or half written. A TempFile that
// is destroyed without a successful ReplaceInto deletes its file.
//
// InputFile reads a source file in blocks.
//
// Threading: one object per thread; different objects are independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quilvo::platform {

class TempFile {
 public:
  // Creates an empty file folder/<prefix>XXXXXX.tmp. Null, with the reason in *error, when the
  // folder does not exist or cannot be written.
  [[nodiscard]] static std::unique_ptr<TempFile> Create(const std::string& folder,
                                                        const std::string& prefix,
                                                        std::string* error);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& Path() const { return m_path; }

  // Appends bytes (buffered). False on a write error such as a full disk.
  [[nodiscard]] bool Write(const char* data, size_t n, std::string* error);
  // Writes out the buffer and closes the file. False on a write or close error.
  [[nodiscard]] bool Close(std::string* error);

  // Closes the file if needed and renames it to target, replacing an existing file in one
  // step. The new file takes the permission bits (0777) of the regular file it replaces (a
  // program stays executable), else 0666 less the umask; a link in target's place is replaced,
  // not followed (see ReplaceFile). Across file systems the bytes are first copied to
  // a temporary file beside target, which is then renamed. On failure target is untouched
  // and every temporary copy is deleted, this one included.
  [[nodiscard]] bool ReplaceInto(const std::string& target, std::string* error);

  // Deletes the file now. False, with the reason, when it cannot be deleted.
  bool Discard(std::string* error);

 private:
  TempFile(std::string path, int fd);
  [[nodiscard]] bool Flush(std::string* error);

  std::string m_path;
  int m_fd;
  bool m_exists = true;
  std::vector<char> m_buffer;
};

class InputFile {
 public:
  // Opens a regular file for reading. Null, with the reason, otherwise.
  [[nodiscard]] static std::unique_ptr<InputFile> Open(const std::string& path, std::string* error);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The position of the end of the file; nothing when it cannot be found.
  std::optional<int64_t> Size();
  // Reads up to n bytes; 0 at the end, -1 on an error (reason in *error).
  [[nodiscard]] long Read(char* buf, size_t n, std::string* error);

 private:
  InputFile(std::string path, int fd) : m_path(std::move(path)), m_fd(fd) {}
  std::string m_path;
  int m_fd;
};

}  // namespace quilvo::platform
