#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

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

bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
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

bool CopyFileAtomic(const std::string& source, const std::string& target, std::string* error) {
  const std::string src = NativePath(source);
  const std::string dst = NativePath(target);
  const int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    SetError(error, "open", src, errno);
    return false;
  }
  struct stat st {};
  if (fstat(in, &st) != 0) {
    SetError(error, "stat", src, errno);
    close(in);
    return false;
  }
  const std::string dir = ExtractFileDir(dst);
  std::string temp = (dir.empty() ? std::string(".") : dir) + "/WUPDXXXXXX.tmp";
  const int out = mkstemps(temp.data(), 4);
  if (out >= 0) fcntl(out, F_SETFD, FD_CLOEXEC);
  if (out < 0) {
    SetError(error, "create temporary file in", dir.empty() ? "." : dir, errno);
    close(in);
    return false;
  }
  bool ok = true;
  std::vector<char> buf(1 << 20);
  while (ok) {
    const ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetError(error, "read", src, errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!WriteAll(out, buf.data(), static_cast<size_t>(n))) {
      SetError(error, "write", temp, errno);
      ok = false;
    }
  }
  // The copy takes the place of the target, so it keeps the target's permissions (an
  // executable stays executable); a new file takes the source's.
  struct stat old {};
  const mode_t mode = (stat(dst.c_str(), &old) == 0 ? old.st_mode : st.st_mode) & 07777;
  if (ok && fchmod(out, mode) != 0) {
    SetError(error, "chmod", temp, errno);
    ok = false;
  }
  if (ok && fsync(out) != 0) {
    SetError(error, "fsync", temp, errno);
    ok = false;
  }
  if (close(out) != 0 && ok) {
    SetError(error, "close", temp, errno);
    ok = false;
  }
  close(in);
  if (ok && rename(temp.c_str(), dst.c_str()) != 0) {
    SetError(error, "rename", temp + " -> " + dst, errno);
    ok = false;
  }
  if (!ok) unlink(temp.c_str());
  return ok;
}

bool ReplaceFile(const std::string& source, const std::string& target, std::string* error) {
  const std::string src = NativePath(source);
  const std::string dst = NativePath(target);
  struct stat old {};
  if (stat(dst.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    // The new file keeps the permissions of the one it replaces (an executable stays
    // executable).
    chmod(src.c_str(), old.st_mode & 07777);
  }
  if (rename(src.c_str(), dst.c_str()) == 0) return true;
  if (errno != EXDEV) {
    SetError(error, "rename", src + " -> " + dst, errno);
    return false;
  }
  if (!CopyFileAtomic(src, dst, error)) return false;
  unlink(src.c_str());
  return true;
}

}  // namespace quilvo::platform
