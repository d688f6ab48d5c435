#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>

#include "platform/durability.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/staged_file.h"
#include "platform/update_journal.h"

namespace quilvo::platform {

namespace {

constexpr size_t kWriteBuffer = 64 * 1024;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kNamePrefix = "WUPD";
constexpr std::string_view kNameSuffix = ".tmp";
constexpr size_t kRandomChars = 6;
constexpr int kNameAttempts = 100;

// The process's umask without changing it (umask() would race with other threads).
mode_t CurrentUmask() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

std::string Shown(const std::string& folder) {
  return folder.empty() ? std::string(".") : folder;
}

}  // namespace

StagedFile::~StagedFile() {
  Discard();
}

bool StagedFile::Create(const std::string& folder, std::string* error, const Options& options) {
  Discard();
  const std::string shown = Shown(NativePath(folder));
  const int dir = open(shown.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    SetError(error, "open", shown, errno);
    return false;
  }
  const bool made = CreateAt(dir, folder, error, options);
  close(dir);
  return made;
}

bool StagedFile::CreateAt(int folderFd, const std::string& folder, std::string* error,
                          const Options& options) {
  Discard();
  m_folder = NativePath(folder);
  if (!m_folder.empty() && m_folder.back() != '/') m_folder += '/';
  m_mode = options.mode ? (*options.mode & 0777) : (0666 & ~CurrentUmask());
  m_keepTargetMode = options.keepTargetMode;
  m_scratch = options.scratch;
  m_mtime.reset();
  m_folderFd = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  if (m_folderFd < 0) {
    SetError(error, "open", Shown(m_folder), errno);
    return false;
  }
  // Own names rather than mkstemp, which cannot refuse a link or work in a folder descriptor.
  // The file stays the owner's alone until its bits are set on commit.
  std::random_device seed;
  std::mt19937 gen(seed());
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name;
    if (options.names) {
      name = options.names();
    } else {
      name = kNamePrefix;
      for (size_t i = 0; i < kRandomChars; ++i) name += kAlphabet[pick(gen)];
      name += kNameSuffix;
    }
    // Read as well as write: a commit across file systems copies the bytes back out.
    const int fd = openat(m_folderFd, name.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // Held for the file's life (and through the rename that puts it in place): the sweep of
      // leftovers tells a live writer's file from a killed one's by it.
      (void)flock(fd, LOCK_EX | LOCK_NB);
      m_fd = fd;
      m_name = name;
      m_path = m_folder + name;
      m_buffer.reserve(kWriteBuffer);
      return true;
    }
    if (errno != EEXIST) {
      SetError(error, "create", m_folder + name, errno);
      Discard();
      return false;
    }
  }
  SetError(error, "create", m_folder + "WUPD*.tmp", EEXIST);
  Discard();
  return false;
}

bool StagedFile::Flush(std::string* error) {
  if (m_fd < 0) {
    SetError(error, "write", Shown(m_path), EBADF);
    return false;
  }
  if (m_buffer.empty()) return true;
  if (!WriteAll(m_fd, m_buffer.data(), m_buffer.size())) {
    SetError(error, "write", m_path, errno);
    return false;
  }
  m_buffer.clear();
  return true;
}

bool StagedFile::Write(const char* data, size_t n, std::string* error) {
  if (m_fd < 0) {
    SetError(error, "write", Shown(m_path), EBADF);
    return false;
  }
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

bool StagedFile::Commit(const std::string& target, std::string* error) {
  const std::string native = NativePath(target);
  const std::string folder = ExtractFilePath(native);
  const std::string name = ExtractFileName(native);
  if (m_fd < 0) {
    SetError(error, "rename", native, EBADF);
    return false;
  }
  if (name.empty() || name == "." || name == "..") {
    SetError(error, "rename " + m_path + " to", native, EISDIR);
    Discard();
    return false;
  }
  const int dir = open(Shown(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    SetError(error, "open", Shown(folder), errno);
    Discard();
    return false;
  }
  const bool placed = PlaceAt(dir, folder, name, error);
  close(dir);
  return placed;
}

bool StagedFile::CommitAs(const std::string& name, std::string* error) {
  if (m_fd < 0) {
    SetError(error, "rename", m_folder + name, EBADF);
    return false;
  }
  return PlaceAt(m_folderFd, m_folder, name, error);
}

bool StagedFile::PlaceAt(int folderFd, const std::string& folder, const std::string& name,
                         std::string* error) {
  const std::string target = folder + name;
  // A link in the target's place says nothing about the file that replaces it, and the
  // special bits never pass to a file with other contents.
  mode_t mode = m_mode;
  struct stat old {};
  if (m_keepTargetMode && fstatat(folderFd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(old.st_mode)) {
    mode = old.st_mode & 0777;
  }
  // An update that is journaled records the file before it changes.
  if (!journal_hooks::BeforeFileAt(folderFd, name, error)) {
    Discard();
    return false;
  }
  bool ok = Flush(error);
  // Another file system is reached by a copy, which gets its own bits, time and flush; this
  // file's would be wasted. A bind mount of the same one still says EXDEV below.
  struct stat from {};
  struct stat to {};
  const bool elsewhere =
      fstat(m_folderFd, &from) == 0 && fstat(folderFd, &to) == 0 && from.st_dev != to.st_dev;
  bool copy = elsewhere;
  if (ok && !elsewhere) {
    if (fchmod(m_fd, mode) != 0) {
      SetError(error, "chmod", m_path, errno);
      ok = false;
    }
    if (ok && m_mtime) {
      timespec times[2];
      times[0].tv_sec = 0;
      times[0].tv_nsec = UTIME_OMIT;  // the access time stays as the system set it
      times[1].tv_sec = *m_mtime;
      times[1].tv_nsec = 0;
      if (futimens(m_fd, times) != 0) {
        SetError(error, "set time of", m_path, errno);
        ok = false;
      }
    }
    // Without the flush a crash soon after the rename can leave the real name on an empty
    // or partly written file, the old one already gone. Under a journal that recorded the
    // change, the flush waits for the scope's Finish (durability.h): the write-back starts
    // now, and the journal puts the old file back if the crash comes first.
    if (ok && m_scratch) {
      // Read back and thrown away by its writer: no flush (see StagedFileOptions).
    } else if (ok && durability_hooks::MayDeferFlush(m_folderFd)) {
      (void)sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    } else if (ok && fsync(m_fd) != 0) {
      SetError(error, "fsync", m_path, errno);
      ok = false;
    }
    if (ok && renameat(m_folderFd, m_name.c_str(), folderFd, name.c_str()) == 0) {
      m_name.clear();                       // it is the target now
      durability_hooks::Renamed(folderFd);  // before Discard, which may close folderFd
      Discard();
      return true;
    }
    if (ok && errno != EXDEV) {
      SetError(error, "rename " + m_path + " to", target, errno);
      ok = false;
    }
    copy = ok;
  }
  if (copy) ok = CopyTo(folderFd, folder, name, mode, error);
  Discard();
  return ok;
}

bool StagedFile::CopyTo(int folderFd, const std::string& folder, const std::string& name,
                        unsigned mode, std::string* error) {
  StagedFile copy;
  if (!copy.CreateAt(folderFd, folder, error, {.mode = mode})) return false;
  copy.SetModTime(m_mtime);
  std::vector<char> buf(kWriteBuffer);
  off_t at = 0;
  for (;;) {
    const ssize_t n = pread(m_fd, buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetError(error, "read", m_path, errno);
      return false;
    }
    if (n == 0) break;
    if (!copy.Write(buf.data(), static_cast<size_t>(n), error)) return false;
    at += n;
  }
  return copy.CommitAs(name, error);
}

bool StagedFile::Discard(std::string* error) {
  // A close after a successful fsync has nothing left to report; otherwise the file goes.
  if (m_fd >= 0) {
    close(m_fd);
    m_fd = -1;
  }
  bool gone = true;
  if (!m_name.empty()) {
    if (unlinkat(m_folderFd, m_name.c_str(), 0) != 0 && errno != ENOENT) {
      SetError(error, "delete", m_path, errno);
      gone = false;
    }
    m_name.clear();
  }
  m_path.clear();
  m_buffer.clear();
  if (m_folderFd >= 0) {
    close(m_folderFd);
    m_folderFd = -1;
  }
  return gone;
}

bool IsStagedFileName(std::string_view name) {
  const size_t stem = kNamePrefix.size() + kRandomChars;
  if (name.size() != stem && name.size() != stem + kNameSuffix.size()) return false;
  if (name.substr(0, kNamePrefix.size()) != kNamePrefix) return false;
  const std::string_view random = name.substr(kNamePrefix.size(), kRandomChars);
  if (random.find_first_not_of(std::string_view(kAlphabet)) != std::string_view::npos) return false;
  return name.size() == stem || name.substr(stem) == kNameSuffix;
}

}  // namespace quilvo::platform
