// Making a run's files durable once per run and file system instead of once per file.
//
// Outside any scope, StagedFile::Commit flushes each file's data to the disk (fsync) before the
// rename that puts it in place, and nothing more: a crash never leaves a real name on missing
// data. That costs one wait for the disk per file, and the rename itself can still be lost.
//
// While a DurabilityScope lives on a thread, the files that thread puts in place (StagedFile,
// ReplaceFile, CopyFileAtomic) have their folders noted, and Finish() flushes those folders
// once each, so that every rename is on the disk when Finish succeeds. What happens to the
// data before the rename depends on the mode:
//
// - kEachFileFlushed: the data is still flushed before each rename. A crash before Finish can
//   lose a rename (the old file is then whole where it was) but never tears a file. Safe
//   without a journal.
// - kAtFinish: where the thread's update journal (update_journal.h) records the change, the data
//   is not flushed before the rename; its write-back is started at once (sync_file_range), and
//   Finish flushes each file system touched in one call (syncfs), then the folders. Until
//   Finish a crash can leave a renamed file empty or torn; the journal recorded the file before
//   the rename (flushed), so the next run's recovery puts the old one back or removes the new
//   one. The journal must therefore not be marked complete, and the run must not report
//   success, before Finish has succeeded. A change the journal does not cover (no journal
//   scope, or the journal's own work) is flushed before its rename as outside a scope.
//
// Finish reports the first failure (a write-back error, reported by the kernel since Linux 5.8;
// a folder that cannot be flushed) with its context; the caller must then treat the files as
// not installed. A scope that ends without Finish flushes nothing more: for a run that is rolled
// back, or that fails and reports so.
//
// Threading: a scope belongs to the thread that made it; other threads' file work is flushed
// file by file as outside a scope. Scopes do not nest.
#pragma once

#include <string>

namespace quilvo::platform {

struct DurabilityState;

class DurabilityScope {
 public:
  enum class Mode { kEachFileFlushed, kAtFinish };

  explicit DurabilityScope(Mode mode);
  ~DurabilityScope();
  DurabilityScope(const DurabilityScope&) = delete;
  DurabilityScope& operator=(const DurabilityScope&) = delete;

  // Makes everything put in place under the scope durable. False, with what failed and on
  // which path in *error, otherwise. Later file work of the thread is flushed file by file.
  [[nodiscard]] bool Finish(std::string* error);

 private:
  DurabilityState* m_state;
};

namespace durability_hooks {
// For the file layer. Whether the data of a file about to be renamed into place may skip its
// flush: a kAtFinish scope lives on the thread and the thread's journal records the change.
// When it may, the file system of stagedFolderFd (the folder the file was written in, opened
// before its data) is noted, and Finish flushes it.
bool MayDeferFlush(int stagedFolderFd);
// Whether a file written earlier under a kAtFinish scope must be flushed before a rename that
// the journal does not record (ReplaceFile of the run's own download to a place outside it).
bool MustFlushBeforeRename();
// After a rename into the folder open as folderFd (or at path): notes it for Finish.
void Renamed(int folderFd);
void RenamedInto(const std::string& folder);
}  // namespace durability_hooks

}  // namespace quilvo::platform
