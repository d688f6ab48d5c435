// Files and folders on the real file system.
//
// Every function takes path text in either separator form (see paths.h) and converts it once.
// Failures come back as false or an empty optional, with the errno-based reason in *error when
// the caller asks for it ("open /x/y: No such file or directory"). Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// Appends bytes to a file with one open, write and close, creating the file (mode 0666
// before umask) when it does not exist. The bytes go out in a single write() on an O_APPEND
// descriptor, so lines that other processes append at the same time do not interleave.
[[nodiscard]] bool AppendToFile(const std::string& path, std::string_view bytes,
                                std::string* error = nullptr);

// Removes a file; true when it is gone afterwards (also when it never existed).
bool DeleteFile(const std::string& path, std::string* error = nullptr);

// Puts source in target's place. The target never goes missing: rename() replaces it in one
// step; across file systems the data is first copied to a temporary file beside the target,
// flushed, and that file renamed over it. The source is gone afterwards on success and
// untouched on failure. The new file keeps the permissions of the file it replaces, or its own
// when there was none.
[[nodiscard]] bool ReplaceFile(const std::string& source, const std::string& target,
                               std::string* error = nullptr);

// Copies source to a temporary file in target's folder and renames it over target, with the
// same guarantees as ReplaceFile; the source stays.
[[nodiscard]] bool CopyFileAtomic(const std::string& source, const std::string& target,
                                  std::string* error = nullptr);

// Writes all n bytes to fd, retrying after interruptions and short writes. False with errno
// set when a write fails.
[[nodiscard]] bool WriteAll(int fd, const char* data, size_t n);

// "context path: strerror(errno)", the one error text form of this layer.
std::string PosixError(const std::string& context, const std::string& path, int err);

}  // namespace quilvo::platform
