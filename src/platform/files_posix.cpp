#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/paths.h"

namespace quilvo::platform {

namespace {

void SetError(std::string* error, const std::string& context, const std::string& path, int err) {
  if (error) *error = PosixError(context, path, err);
}

}  // namespace

std::string PosixError(const std::string& context, const std::string& path, int err) {
  return context + " " + path + ": " + std::strerror(err);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<int64_t> FileSize(const std::string& path) {
  struct stat st {};
  if (stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<int64_t>(st.st_size);
}

std::optional<int64_t> FileModTime(const std::string& path) {
  struct stat st {};
  if (stat(NativePath(path).c_str(), &st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_mtime);
}

bool ReadWholeFile(const std::string& path, std::string& out, std::string* error,
                   uint64_t max_bytes) {
  const std::string native = NativePath(path);
  const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, "open", native, errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    SetError(error, "stat", native, fstat(fd, &st) != 0 ? errno : EINVAL);
    close(fd);
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    SetError(error, "read", native, EFBIG);
    close(fd);
    return false;
  }
  out.clear();
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  while (true) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetError(error, "read", native, errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    if (out.size() + static_cast<size_t>(n) > max_bytes) {
      SetError(error, "read", native, EFBIG);
      close(fd);
      return false;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

bool ForceDirectories(const std::string& path, std::string* error) {
  std::string native = NativePath(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (native.empty()) return true;
  if (DirectoryExists(native)) return true;
  const size_t slash = native.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (!ForceDirectories(native.substr(0, slash), error)) return false;
  }
  if (mkdir(native.c_str(), 0755) != 0 && errno != EEXIST) {
    SetError(error, "mkdir", native, errno);
    return false;
  }
  if (!DirectoryExists(native)) {
    SetError(error, "mkdir", native, ENOTDIR);
    return false;
  }
  return true;
}

bool AppendToFile(const std::string& path, std::string_view bytes, std::string* error) {
  const std::string native = NativePath(path);
  const int fd = open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    SetError(error, "open", native, errno);
    return false;
  }
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetError(error, "write", native, n < 0 ? errno : EIO);
      close(fd);
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (close(fd) != 0) {
    SetError(error, "close", native, errno);
    return false;
  }
  return true;
}

bool DeleteFile(const std::string& path, std::string* error) {
  const std::string native = NativePath(path);
  if (unlink(native.c_str()) == 0 || errno == ENOENT) return true;
  SetError(error, "unlink", native, errno);
  return false;
}

}  // namespace quilvo::platform
