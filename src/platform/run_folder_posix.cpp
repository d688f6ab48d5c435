#include "platform/run_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/staged_file.h"

namespace quilvo::platform {

namespace {

constexpr char kRunPrefix[] = "run-";
constexpr char kLockName[] = ".lock";
constexpr char kKeepName[] = ".keep";
// A folder without its lock file is one whose run died between making it and locking it; a
// live run locks within microseconds, so a minute leaves no doubt.
constexpr time_t kUnlockedGrace = 60;
constexpr time_t kKeptFor = 7 * 24 * 3600;

std::string NoSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Opens an existing lock file and takes its lock; -1 when it is missing, held or a link.
int LockExisting(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string InstallationLockPath(const std::string& lockFolder, const std::string& installation) {
  std::string real = NativePath(installation);
  if (char* resolved = realpath(real.c_str(), nullptr)) {
    real = resolved;
    free(resolved);
  }
  std::string folder = lockFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "app-" + StableKey(real) + ".lock";
}

std::string StableKey(std::string_view text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char key[17];
  std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(h));
  return key;
}

FileLock::~FileLock() {
  if (m_fd >= 0) close(m_fd);
}

std::unique_ptr<FileLock> FileLock::TryAcquire(const std::string& path, bool* busy,
                                               std::string* error) {
  if (busy) *busy = false;
  const std::string native = NativePath(path);
  const int fd = open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (error) *error = PosixError("open", native, errno);
    return nullptr;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    close(fd);
    if (err == EWOULDBLOCK) {
      if (busy) *busy = true;
      if (error) *error = native + ": held by another run";
    } else if (error) {
      *error = PosixError("lock", native, err);
    }
    return nullptr;
  }
  return std::unique_ptr<FileLock>(new FileLock(native, fd));
}

std::unique_ptr<FileLock> FileLock::Acquire(const std::string& path, bool* waited,
                                            std::string* error) {
  bool busy = false;
  if (waited) *waited = false;
  std::unique_ptr<FileLock> lock = TryAcquire(path, &busy, error);
  if (lock || !busy) return lock;
  if (waited) *waited = true;
  const std::string native = NativePath(path);
  const int fd = open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (error) *error = PosixError("open", native, errno);
    return nullptr;
  }
  int rc;
  while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    if (error) *error = PosixError("lock", native, errno);
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<FileLock>(new FileLock(native, fd));
}

RunFolder::~RunFolder() {
  if (!m_keep) RemoveTree(m_path);
  // The lock goes last, so that no sweep sees the folder unlocked while it is being emptied.
  m_lock.reset();
}

std::unique_ptr<RunFolder> RunFolder::Create(const std::string& parent, std::string* error) {
  std::string templ = NoSlash(NativePath(parent)) + "/" + kRunPrefix + "XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) {
    if (error) *error = PosixError("create", templ, errno);
    return nullptr;
  }
  // The lock is taken under another name and only then given its own, so that a sweep never
  // finds an unlocked lock file in a live run's folder.
  const std::string staging = templ + "/.lock-new";
  std::unique_ptr<FileLock> lock = FileLock::TryAcquire(staging, nullptr, error);
  if (!lock || rename(staging.c_str(), (templ + "/" + kLockName).c_str()) != 0) {
    if (lock && error) *error = PosixError("rename", staging, errno);
    lock.reset();
    RemoveTree(templ);
    return nullptr;
  }
  return std::unique_ptr<RunFolder>(new RunFolder(templ + "/", std::move(lock)));
}

void RunFolder::Keep() {
  m_keep = true;
  const int fd = open((m_path + kKeepName).c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) close(fd);
}

int SweepRunFolders(const std::string& parent) {
  const std::string base = NoSlash(NativePath(parent));
  DIR* dir = opendir(base.c_str());
  if (!dir) return 0;
  int removed = 0;
  const time_t now = time(nullptr);
  while (dirent* d = readdir(dir)) {
    const std::string name = d->d_name;
    if (name.rfind(kRunPrefix, 0) != 0) continue;
    const std::string folder = base + "/" + name;
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    const int fd = LockExisting(folder + "/" + kLockName);
    if (fd < 0) {
      // Held by a live run, or never locked: only an old unlocked folder is a dead one.
      struct stat lockSt {};
      const bool hasLock = lstat((folder + "/" + kLockName).c_str(), &lockSt) == 0;
      if (hasLock || now - st.st_mtime < kUnlockedGrace) continue;
    } else {
      struct stat keep {};
      if (lstat((folder + "/" + kKeepName).c_str(), &keep) == 0 && now - keep.st_mtime < kKeptFor) {
        close(fd);
        continue;
      }
    }
    if (RemoveTree(folder)) ++removed;
    if (fd >= 0) close(fd);
  }
  closedir(dir);
  return removed;
}

int RemoveStaleTempFiles(const std::string& folder) {
  std::string base = NoSlash(NativePath(folder));
  if (base.empty()) base.push_back('.');  // not = ".": GCC 12 warns falsely (-Wrestrict) on that
  DIR* dir = opendir(base.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (dirent* d = readdir(dir)) {
    const std::string name = d->d_name;
    if (!IsStagedFileName(name)) continue;
    const std::string path = base + "/" + name;
    // A live writer holds its file's lock, so a file that can be locked is a dead one's; it
    // is removed while locked, and only if the name still stands for it.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st {};
    struct stat now {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &now) == 0 &&
        now.st_ino == st.st_ino && now.st_dev == st.st_dev && unlink(path.c_str()) == 0)
      ++removed;
    close(fd);
  }
  closedir(dir);
  return removed;
}

bool RemoveTree(const std::string& path, std::string* error) {
  // remove_all removes a link itself and never what it points to.
  std::error_code ec;
  std::filesystem::remove_all(NoSlash(NativePath(path)), ec);
  if (ec) {
    if (error) *error = PosixError("remove", path, ec.value());
    return false;
  }
  return true;
}

}  // namespace quilvo::platform
