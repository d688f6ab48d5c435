#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/version_resource.h"

namespace quilvo::platform {

namespace {

// A regular file read with pread, so the reader's few small reads are all that touch it.
class FileByteSource : public ByteSource {
 public:
  FileByteSource(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
  uint64_t Size() const override { return m_size; }
  [[nodiscard]] bool ReadAt(uint64_t offset, void* out, size_t n) const override {
    if (offset > m_size || m_size - offset < n) return false;
    auto* p = static_cast<char*>(out);
    while (n > 0) {
      const ssize_t r = pread(m_fd, p, n, static_cast<off_t>(offset));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;  // error, or the file shrank under us
      p += r;
      n -= static_cast<size_t>(r);
      offset += static_cast<uint64_t>(r);
    }
    return true;
  }

 private:
  int m_fd;
  uint64_t m_size;
};

}  // namespace

std::optional<FixedFileVersion> ReadFileVersionResource(const std::string& path,
                                                        std::string* error) {
  const std::string native = NativePath(path);
  // O_NONBLOCK: a FIFO named as a program must not stall the caller.
  const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (error) *error = PosixError("open", native, errno);
    return std::nullopt;
  }
  struct stat st {};
  const int statErr = fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EINVAL);
  if (statErr != 0) {
    if (error) *error = PosixError("stat", native, statErr);
    close(fd);
    return std::nullopt;
  }
  const FileByteSource src(fd, static_cast<uint64_t>(st.st_size));
  auto v = ReadImageVersion(src);
  close(fd);
  return v;
}

}  // namespace quilvo::platform
