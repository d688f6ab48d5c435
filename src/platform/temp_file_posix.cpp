/*
 * Implements TempFile and InputFile on POSIX descriptors. A TempFile is created by mkostemps and
 * gathers writes in a 64 KiB buffer. It is flushed and closed before ReplaceInto sets its mode and
 * hands it to ReplaceFile. m_exists records whether the file on disk is still this object's to
 * delete. InputFile accepts only regular files and reads them through Size and Read.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/temp_file.h"

namespace quilvo::platform {

namespace {

constexpr size_t kWriteBuffer = 64 * 1024;

// The process's umask without changing it (umask() would race with other threads).
mode_t CurrentUmask() {
  // Reads the "Umask:" line of /proc/self/status as octal, e.g. "Umask:\t0022" gives 022; 022 is
  // also the answer when no such line is found.
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

int MakeTemp(const std::string& folder, const std::string& prefix, std::string& path) {
  // An empty folder means the current folder.
  std::string templ = folder.empty() ? std::string(".") : NativePath(folder);
  if (templ.back() != '/') templ.push_back('/');
  templ.append(prefix).append("XXXXXX.tmp");
  // Suffix length 4 keeps ".tmp" after the six X's that mkostemps replaces; O_CLOEXEC keeps the
  // descriptor out of child processes.
  const int fd = mkostemps(templ.data(), 4, O_CLOEXEC);
  // path is set even on failure, so the error message can name the template that was tried.
  path = templ;
  return fd;
}

}  // namespace

TempFile::TempFile(std::string path, int fd) : m_path(std::move(path)), m_fd(fd) {
  // Reserving 64 KiB once lets buffered writes up to that size go in without reallocating.
  m_buffer.reserve(kWriteBuffer);
}

TempFile::~TempFile() {
  if (m_fd >= 0) close(m_fd);
  // Unless ReplaceInto succeeded or Discard ran, the file is deleted here.
  if (m_exists) unlink(m_path.c_str());
}

std::unique_ptr<TempFile> TempFile::Create(const std::string& folder, const std::string& prefix,
                                           std::string* error) {
  std::string path;
  const int fd = MakeTemp(folder, prefix, path);
  if (fd < 0) {
    SetError(error, "create temporary file", path, errno);
    return nullptr;
  }
  return std::unique_ptr<TempFile>(new TempFile(path, fd));
}

bool TempFile::Flush(std::string* error) {
  if (m_buffer.empty()) return true;
  if (!WriteAll(m_fd, m_buffer.data(), m_buffer.size())) {
    SetError(error, "write", m_path, errno);
    return false;
  }
  m_buffer.clear();
  return true;
}

bool TempFile::Write(const char* data, size_t n, std::string* error) {
  if (m_fd < 0) {
    SetError(error, "write", m_path, EBADF);
    return false;
  }
  // Example: with 60 KiB buffered, an 8 KiB write first flushes the buffer and then buffers the 8
  // KiB; a write of 64 KiB or more goes straight to the file after any flush, so bytes reach the
  // file in the order given.
  if (m_buffer.size() + n > kWriteBuffer && !Flush(error)) return false;
  if (n >= kWriteBuffer) {
    if (!WriteAll(m_fd, data, n)) {
      SetError(error, "write", m_path, errno);
      return false;
    }
    return true;
  }
  m_buffer.insert(m_buffer.end(), data, data + n);
  return true;
}

bool TempFile::Close(std::string* error) {
  if (m_fd < 0) return true;
  const bool flushed = Flush(error);
  const int rc = close(m_fd);
  // m_fd is cleared whatever close returns, so the destructor never closes it a second time.
  m_fd = -1;
  // A flush error is already in *error and is not overwritten by a close error.
  if (flushed && rc != 0) {
    SetError(error, "close", m_path, errno);
    return false;
  }
  return flushed;
}

bool TempFile::ReplaceInto(const std::string& target, std::string* error) {
  if (!Close(error)) return false;
  // A new target gets the mode a created file would have; ReplaceFile keeps an existing
  // target's own mode.
  (void)fchmodat(AT_FDCWD, m_path.c_str(), 0666 & ~CurrentUmask(), AT_SYMLINK_NOFOLLOW);
  if (!ReplaceFile(m_path, target, error)) {
    // On failure the temporary file is deleted; Discard's own error is dropped, so the caller sees
    // ReplaceFile's reason.
    Discard(nullptr);
    return false;
  }
  // After the rename the path names the target's new content, so the destructor must not unlink
  // it.
  m_exists = false;
  return true;
}

bool TempFile::Discard(std::string* error) {
  if (m_fd >= 0) {
    close(m_fd);
    m_fd = -1;
  }
  if (!m_exists) return true;
  // ENOENT counts as success: the file is gone either way.
  if (unlink(m_path.c_str()) != 0 && errno != ENOENT) {
    SetError(error, "delete", m_path, errno);
    return false;
  }
  m_exists = false;
  return true;
}

// ---- InputFile -----------------------------------------------------------------------------

std::unique_ptr<InputFile> InputFile::Open(const std::string& path, std::string* error) {
  const std::string native = NativePath(path);
  const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, "open", native, errno);
    return nullptr;
  }
  struct stat st {};
  // A folder reports EISDIR; any other failure reports fstat's errno, or EINVAL when that is zero.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno;
    close(fd);
    SetError(error, "open", native, S_ISDIR(st.st_mode) ? EISDIR : err ? err : EINVAL);
    return nullptr;
  }
  return std::unique_ptr<InputFile>(new InputFile(native, fd));
}

InputFile::~InputFile() {
  close(m_fd);
}

std::optional<int64_t> InputFile::Size() {
  // Size leaves the offset at the start of the file, so calling it partway through reading makes
  // the next Read start over.
  const off_t end = lseek(m_fd, 0, SEEK_END);
  if (end < 0) return std::nullopt;
  if (lseek(m_fd, 0, SEEK_SET) < 0) return std::nullopt;
  return static_cast<int64_t>(end);
}

long InputFile::Read(char* buf, size_t n, std::string* error) {
  for (;;) {
    const ssize_t r = read(m_fd, buf, n);
    if (r >= 0) return static_cast<long>(r);
    // An interrupted read is retried; any other error gives -1.
    if (errno == EINTR) continue;
    SetError(error, "read", m_path, errno);
    return -1;
  }
}

}  // namespace quilvo::platform
