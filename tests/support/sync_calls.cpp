/*
 * Defines fsync, fdatasync and syncfs with C linkage in the test program, so its calls reach these
 * first. Each counts the call in an atomic counter and, for syncfs and folder fsyncs, may fail
 * with a set errno; otherwise it forwards to the next definition found through dlsym(RTLD_NEXT).
 * SyncFailure sets those errnos while it lives, and CountedSyncs takes a snapshot of the counters,
 * so subtracting two snapshots gives the calls made in between.
 */
#include "sync_calls.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace quilvo::testing {
namespace {

std::atomic<int> g_fileFsyncs{0};
std::atomic<int> g_folderFsyncs{0};
std::atomic<int> g_fdatasyncs{0};
std::atomic<int> g_syncfs{0};
std::atomic<int> g_failSyncfs{0};
std::atomic<int> g_failFolderFsync{0};

template <typename F>
F Real(const char* name) {
  // RTLD_NEXT skips this program's definition and finds the next, the C library's.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool IsFolder(int fd) {
  // A descriptor fstat cannot read counts as a file.
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

SyncCounts CountedSyncs() {
  return {g_fileFsyncs.load(), g_folderFsyncs.load(), g_fdatasyncs.load(), g_syncfs.load()};
}

SyncCounts operator-(const SyncCounts& a, const SyncCounts& b) {
  return {a.fileFsyncs - b.fileFsyncs, a.folderFsyncs - b.folderFsyncs, a.fdatasyncs - b.fdatasyncs,
          a.syncfs - b.syncfs};
}

// Both values are global: of two SyncFailure objects, the first destroyed resets both kinds to
// success.
SyncFailure::SyncFailure(int syncfsErrno, int folderFsyncErrno) {
  g_failSyncfs = syncfsErrno;
  g_failFolderFsync = folderFsyncErrno;
}

SyncFailure::~SyncFailure() {
  g_failSyncfs = 0;
  g_failFolderFsync = 0;
}

}  // namespace quilvo::testing

using quilvo::testing::g_failFolderFsync;
using quilvo::testing::g_failSyncfs;
using quilvo::testing::g_fdatasyncs;
using quilvo::testing::g_fileFsyncs;
using quilvo::testing::g_folderFsyncs;
using quilvo::testing::g_syncfs;

extern "C" int fsync(int fd) {
  // Looked up once, on the first call.
  static const auto real = quilvo::testing::Real<int (*)(int)>("fsync");
  if (quilvo::testing::IsFolder(fd)) {
    ++g_folderFsyncs;
    // A failed folder fsync is counted but never reaches the real call, so the folder is not
    // flushed.
    if (const int err = g_failFolderFsync.load()) {
      errno = err;
      return -1;
    }
  } else {
    ++g_fileFsyncs;
  }
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static const auto real = quilvo::testing::Real<int (*)(int)>("fdatasync");
  ++g_fdatasyncs;
  return real(fd);
}

extern "C" int syncfs(int fd) {
  static const auto real = quilvo::testing::Real<int (*)(int)>("syncfs");
  ++g_syncfs;
  // Counted before failing, so failed calls show in CountedSyncs too.
  if (const int err = g_failSyncfs.load()) {
    errno = err;
    return -1;
  }
  return real(fd);
}
