#include "packtools/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/files.h"
#include "platform/paths.h"

namespace quilvo {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

StagedFile::~StagedFile() {
  Discard();
}

bool StagedFile::Create(const std::string& folder, std::string* error) {
  Discard();
  std::string base = platform::NativePath(folder);
  if (!base.empty() && base.back() != '/') base += '/';
  // Own names rather than mkstemp: mkstemp makes the file 0600, and an unpacked file should
  // get the same permissions as any other file the user creates.
  std::random_device seed;
  std::mt19937 gen(seed());
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = base + "WUPD";
    for (int i = 0; i < 6; ++i) name += kAlphabet[pick(gen)];
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      m_fd = fd;
      m_tempPath = name;
      return true;
    }
    if (errno != EEXIST) {
      if (error) *error = platform::PosixError("create", name, errno);
      return false;
    }
  }
  if (error) *error = platform::PosixError("create", base + "WUPD*", EEXIST);
  return false;
}

bool StagedFile::Commit(const std::string& finalPath, std::optional<std::time_t> mtime,
                        std::string* error) {
  if (m_fd < 0) {
    if (error) *error = platform::PosixError("commit", finalPath, EBADF);
    return false;
  }
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // access time stays as the system set it
  if (mtime) {
    times[1].tv_sec = *mtime;
    times[1].tv_nsec = 0;
  } else {
    times[1].tv_sec = 0;
    times[1].tv_nsec = UTIME_NOW;
  }
  if (futimens(m_fd, times) != 0) {
    if (error) *error = platform::PosixError("set time of", m_tempPath, errno);
    Discard();
    return false;
  }
  const int fd = m_fd;
  m_fd = -1;
  if (::close(fd) != 0) {
    if (error) *error = platform::PosixError("close", m_tempPath, errno);
    Discard();
    return false;
  }
  const std::string target = platform::NativePath(finalPath);
  if (std::rename(m_tempPath.c_str(), target.c_str()) != 0) {
    if (error) *error = platform::PosixError("rename " + m_tempPath + " to", target, errno);
    Discard();
    return false;
  }
  m_tempPath.clear();
  return true;
}

void StagedFile::Discard() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  if (!m_tempPath.empty()) {
    ::unlink(m_tempPath.c_str());
    m_tempPath.clear();
  }
}

}  // namespace quilvo
