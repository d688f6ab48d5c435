// The calls that flush files to the disk, counted and made to fail. A test program that links
// sync_calls.cpp has its own fsync, fdatasync and syncfs in front of the C library's, for its
// code and our libraries linked into it; other processes are not affected.
#pragma once

namespace quilvo::testing {

struct SyncCounts {
  int fileFsyncs = 0;    // fsync of a file: how files are flushed before their rename
  int folderFsyncs = 0;  // fsync of a folder
  int fdatasyncs = 0;    // how the journal flushes its records
  int syncfs = 0;
};

// What was called since the program started; compare two of them.
SyncCounts CountedSyncs();
SyncCounts operator-(const SyncCounts& a, const SyncCounts& b);

// While it lives, every call of a kind fails with its errno (0: the kind succeeds).
class SyncFailure {
 public:
  SyncFailure(int syncfsErrno, int folderFsyncErrno);
  ~SyncFailure();
  SyncFailure(const SyncFailure&) = delete;
  SyncFailure& operator=(const SyncFailure&) = delete;
};

}  // namespace quilvo::testing
