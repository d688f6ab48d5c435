#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/durability.h"
#include "platform/files.h"
#include "platform/update_journal.h"

namespace quilvo::platform {

namespace {

// A folder kept open for Finish. Runs that write into many folders (a cabinet's tree) keep at
// most this many; the folders beyond are flushed at once, as outside a scope.
constexpr size_t kMaxFolders = 64;

struct Place {
  dev_t dev;
  ino_t ino;
  int fd;
};

std::string FdPath(int fd) {
  char buf[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("folder");
}

// Some file systems cannot flush a folder and say so; there is nothing more to make durable.
bool FsyncFolder(int fd, std::string* error) {
  if (fsync(fd) == 0 || errno == EINVAL || errno == EROFS) return true;
  SetError(error, "fsync", FdPath(fd), errno);
  return false;
}

}  // namespace

struct DurabilityState {
  DurabilityScope::Mode mode;
  std::vector<Place> fileSystems;  // one folder on each, opened before the data it flushes
  std::vector<Place> folders;      // renamed into
  std::string error;               // the first failure of a folder flushed early

  // Keeps a descriptor of the folder open as fd in list, once per (dev, ino) or per dev.
  // False when it is known already or cannot be kept.
  static bool Note(std::vector<Place>& list, int fd, bool perFileSystem) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    for (const Place& p : list) {
      if (p.dev == st.st_dev && (perFileSystem || p.ino == st.st_ino)) return false;
    }
    const int kept = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (kept < 0) return false;
    list.push_back({st.st_dev, st.st_ino, kept});
    return true;
  }
};

namespace {

thread_local DurabilityState* t_scope = nullptr;

}  // namespace

DurabilityScope::DurabilityScope(Mode mode) : m_state(new DurabilityState{mode, {}, {}, {}}) {
  t_scope = m_state;
}

DurabilityScope::~DurabilityScope() {
  if (t_scope == m_state) t_scope = nullptr;
  for (const Place& p : m_state->fileSystems) close(p.fd);
  for (const Place& p : m_state->folders) close(p.fd);
  delete m_state;
}

bool DurabilityScope::Finish(std::string* error) {
  if (t_scope != m_state) return true;
  t_scope = nullptr;
  bool ok = m_state->error.empty();
  if (!ok && error) *error = m_state->error;
  // The data first, then the names: a folder flushed before its files' data says nothing.
  for (const Place& p : m_state->fileSystems) {
    if (syncfs(p.fd) != 0 && ok) {
      SetError(error, "flush the file system of", FdPath(p.fd), errno);
      ok = false;
    }
    close(p.fd);
  }
  for (const Place& p : m_state->folders) {
    std::string why;
    if (!FsyncFolder(p.fd, &why) && ok) {
      if (error) *error = why;
      ok = false;
    }
    close(p.fd);
  }
  m_state->fileSystems.clear();
  m_state->folders.clear();
  return ok;
}

namespace durability_hooks {

bool MayDeferFlush(int stagedFolderFd) {
  if (t_scope == nullptr || t_scope->mode != DurabilityScope::Mode::kAtFinish ||
      !journal_hooks::Active())
    return false;
  // Without a descriptor that Finish can flush, the file is flushed now.
  struct stat st {};
  if (fstat(stagedFolderFd, &st) != 0) return false;
  for (const Place& p : t_scope->fileSystems)
    if (p.dev == st.st_dev) return true;
  return DurabilityState::Note(t_scope->fileSystems, stagedFolderFd, true);
}

bool MustFlushBeforeRename() {
  // Only a scope that left a flush for later can have an unflushed file to move.
  return t_scope != nullptr && !t_scope->fileSystems.empty() && !journal_hooks::Active();
}

void Renamed(int folderFd) {
  if (t_scope == nullptr) return;
  struct stat st {};
  if (fstat(folderFd, &st) != 0) return;
  for (const Place& p : t_scope->folders)
    if (p.dev == st.st_dev && p.ino == st.st_ino) return;
  if (t_scope->folders.size() < kMaxFolders &&
      DurabilityState::Note(t_scope->folders, folderFd, false))
    return;
  std::string why;
  if (!FsyncFolder(folderFd, &why) && t_scope->error.empty()) t_scope->error = why;
}

void RenamedInto(const std::string& folder) {
  if (t_scope == nullptr) return;
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (t_scope->error.empty()) SetError(&t_scope->error, "open", folder, errno);
    return;
  }
  Renamed(fd);
  close(fd);
}

}  // namespace durability_hooks

}  // namespace quilvo::platform
