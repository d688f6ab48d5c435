/*
 * Implements StagedFile. Create opens the folder and passes it to CreateAt, which keeps its own
 * duplicate of the folder descriptor and creates a randomly named file with O_EXCL. Commit sets
 * the time, closes the file and renames it relative to that same descriptor. Discard releases
 * whatever remains; a successful Create is the only way out of these methods that does not end in
 * it. Callers call Create or CreateAt, write through Fd(), and then call Commit or let Discard
 * run.
 */
#include "packtools/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/files.h"
#include "platform/paths.h"

namespace quilvo::packtools {

namespace {

// 62 characters. The pick range 0 to sizeof - 2, which is 0 to 61, leaves out the terminating NUL.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

StagedFile::~StagedFile() {
  Discard();
}

bool StagedFile::Create(const std::string& folder, std::string* error) {
  Discard();
  const std::string native = platform::NativePath(folder);
  // An empty folder means the working directory. This descriptor is closed afterwards because
  // CreateAt keeps its own duplicate.
  const int dir = ::open(native.empty() ? "." : native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    if (error) *error = platform::PosixError("open", native.empty() ? "." : native, errno);
    return false;
  }
  const bool made = CreateAt(dir, folder, error);
  ::close(dir);
  return made;
}

bool StagedFile::CreateAt(int folderFd, const std::string& folder, std::string* error) {
  Discard();
  m_folder = platform::NativePath(folder);
  if (!m_folder.empty() && m_folder.back() != '/') m_folder += '/';
  // The object's own copy, so the caller may close folderFd at any time.
  m_folderFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  if (m_folderFd < 0) {
    if (error) *error = platform::PosixError("open", m_folder.empty() ? "." : m_folder, errno);
    return false;
  }
  // Own names rather than mkstemp: mkstemp makes the file 0600, and an unpacked file should
  // get the same permissions as any other file the user creates.
  std::random_device seed;
  std::mt19937 gen(seed());
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  // Names are "WUPD" plus 6 random characters. Only EEXIST leads to another try, and O_NOFOLLOW
  // keeps an existing link of that name from being followed.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "WUPD";
    for (int i = 0; i < 6; ++i) name += kAlphabet[pick(gen)];
    const int fd = ::openat(m_folderFd, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      m_fd = fd;
      m_tempName = name;
      m_tempPath = m_folder + name;
      return true;
    }
    if (errno != EEXIST) {
      if (error) *error = platform::PosixError("create", m_folder + name, errno);
      Discard();
      return false;
    }
  }
  // All 100 names were taken, so the error names the pattern with EEXIST.
  if (error) *error = platform::PosixError("create", m_folder + "WUPD*", EEXIST);
  Discard();
  return false;
}

bool StagedFile::Commit(const std::string& name, std::optional<std::time_t> mtime,
                        std::string* error) {
  const std::string target = m_folder + name;
  // With no live file (never created, or already committed or discarded), Commit fails with EBADF.
  if (m_fd < 0) {
    if (error) *error = platform::PosixError("commit", target, EBADF);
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
    // With no mtime given, the modification time is the current time.
    times[1].tv_nsec = UTIME_NOW;
  }
  if (futimens(m_fd, times) != 0) {
    if (error) *error = platform::PosixError("set time of", m_tempPath, errno);
    Discard();
    return false;
  }
  const int fd = m_fd;
  // m_fd is cleared before the close, so a failing close does not lead Discard to close the
  // descriptor a second time.
  m_fd = -1;
  if (::close(fd) != 0) {
    if (error) *error = platform::PosixError("close", m_tempPath, errno);
    Discard();
    return false;
  }
  if (::renameat(m_folderFd, m_tempName.c_str(), m_folderFd, name.c_str()) != 0) {
    if (error) *error = platform::PosixError("rename " + m_tempPath + " to", target, errno);
    Discard();
    return false;
  }
  // After the rename the temporary name no longer refers to the staged data, so it is cleared and
  // Discard only closes the folder descriptor.
  m_tempName.clear();
  Discard();
  return true;
}

// The order matters: unlinkat works relative to m_folderFd, so the folder descriptor is closed
// last.
void StagedFile::Discard() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  if (!m_tempName.empty()) {
    ::unlinkat(m_folderFd, m_tempName.c_str(), 0);
    m_tempName.clear();
  }
  m_tempPath.clear();
  if (m_folderFd >= 0) {
    ::close(m_folderFd);
    m_folderFd = -1;
  }
}

}  // namespace quilvo::packtools
