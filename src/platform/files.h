// Files and folders on the real file system.
//
// Every function takes path text in either separator form (see paths.h) and converts it once.
// Failures come back as false or an empty optional, with the errno-based reason in *error when
// the caller asks for it ("open /x/y: No such file or directory"). Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quilvo::platform {

bool FileExists(const std::string& path);       // a regular file (links followed)
bool DirectoryExists(const std::string& path);  // a folder (links followed)

// Size in bytes of a regular file, or nothing.
std::optional<int64_t> FileSize(const std::string& path);

// Modification time as seconds since the epoch, or nothing.
std::optional<int64_t> FileModTime(const std::string& path);

// Reads a whole file. max_bytes bounds what is accepted: a larger file fails rather than
// filling memory.
[[nodiscard]] bool ReadWholeFile(const std::string& path, std::string& out,
                                 std::string* error = nullptr,
                                 uint64_t max_bytes = 256ull << 20);

// Creates the folder and its missing parents (mode 0755 before umask). True when it exists
// afterwards.
[[nodiscard]] bool ForceDirectories(const std::string& path, std::string* error = nullptr);

// Opens the folder `relative` ("a/b", "\" or "/" between parts, "" for base itself) inside
// base for use with the *at() system calls, creating missing parts (mode 0755 before umask)
// when create is set. base is taken as given, even when it is a link; below it no part may be
// a symbolic link, so that whatever is written through the descriptor stays inside base even
// when someone plants a link there. Returns the descriptor (the caller closes it), or -1 with
// errno set and the reason in *error: ELOOP for a link (the reason names it), ENOENT for a
// missing part when create is not set, ENOTDIR for a part that is a file.
[[nodiscard]] int OpenFolderBeneath(const std::string& base, const std::string& relative,
                                    bool create, std::string* error = nullptr);

// The bytes an unprivileged writer may still use on the file system that holds folder
// (statvfs: f_bavail * f_frsize). A folder that does not exist yet is measured at its nearest
// existing parent, where it will be made. Nothing, with the reason, when no parent can be
// measured.
std::optional<uint64_t> FreeSpace(const std::string& folder, std::string* error = nullptr);

// True when FreeSpace(folder) is at least need bytes. Otherwise false, with "not enough free
// space in <folder>: <need> bytes needed, <free> available" or the reason it could not be
// measured in *error. For unpackers, which check before they write anything.
[[nodiscard]] bool CheckFreeSpace(const std::string& folder, uint64_t need,
                                  std::string* error = nullptr);

// Appends bytes to a file with one open, write and close, creating the file (mode 0666
// before umask) when it does not exist. The bytes go out in a single write() on an O_APPEND
// descriptor, so lines that other processes append at the same time do not interleave. A
// symbolic link in path's place is never followed: the append fails (ELOOP) and nothing is
// written anywhere.
[[nodiscard]] bool AppendToFile(const std::string& path, std::string_view bytes,
                                std::string* error = nullptr);

// Removes a file; true when it is gone afterwards (also when it never existed).
bool DeleteFile(const std::string& path, std::string* error = nullptr);

// Puts source, a file that already exists, in target's place (a new file is written and put in
// place with StagedFile, staged_file.h, which both of these use). The target never goes
// missing: rename() replaces it in one step; across file systems the data is first copied to
// a temporary file beside the target, flushed, and that file renamed over it. The source is
// gone afterwards on success and untouched on failure. The new file keeps the permission bits
// (0777) of the regular file it replaces, or its own when there was none. A symbolic link in
// target's place is replaced by the file itself; what the link points to is neither written
// nor consulted. Set-user-ID, set-group-ID and sticky bits are never carried over.
[[nodiscard]] bool ReplaceFile(const std::string& source, const std::string& target,
                               std::string* error = nullptr);

// Copies source to a temporary file in target's folder and renames it over target, with the
// same guarantees as ReplaceFile (a new file takes the source's permission bits, 0777 only);
// the source stays.
[[nodiscard]] bool CopyFileAtomic(const std::string& source, const std::string& target,
                                  std::string* error = nullptr);

// An open descriptor, closed when the object goes (a negative one is no descriptor).
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : m_fd(fd) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// A source file read in blocks. One object, one thread.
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
  // The file's permission bits (0777 only) when it was opened.
  unsigned Permissions() const { return m_permissions; }

 private:
  InputFile(std::string path, int fd, unsigned permissions)
      : m_path(std::move(path)), m_fd(fd), m_permissions(permissions) {}
  std::string m_path;
  int m_fd;
  unsigned m_permissions;
};

// Writes all n bytes to fd, retrying after interruptions and short writes. False with errno
// set when a write fails (EIO when a write takes nothing and gives no reason).
[[nodiscard]] bool WriteAll(int fd, const char* data, size_t n);

// "context path: strerror(errno)", the one error text form of this layer.
std::string PosixError(const std::string& context, const std::string& path, int err);

// Stores PosixError(context, path, err) in *error; does nothing when error is null, so the
// functions whose error text is optional can call it unconditionally.
void SetError(std::string* error, const std::string& context, const std::string& path, int err);

}  // namespace quilvo::platform
