// Flushing a run's files once at its end: which flushes the file layer makes under each kind of
// scope, what a failed flush reports, and that a run cut before its flush is undone whole.

#include "platform/durability.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/staged_file.h"
#include "platform/update_journal.h"
#include "sync_calls.h"
#include "temp_dir.h"

namespace quilvo::platform {
namespace {

using Mode = DurabilityScope::Mode;
using testing::CountedSyncs;
using testing::SyncCounts;
using testing::SyncFailure;
using testing::TempDir;

void Put(const std::string& target, const std::string& bytes) {
  StagedFile f;
  std::string why;
  ASSERT_TRUE(f.Create(std::filesystem::path(target).parent_path().string(), &why)) << why;
  ASSERT_TRUE(f.Write(bytes.data(), bytes.size(), &why)) << why;
  ASSERT_TRUE(f.Commit(target, &why)) << why;
}

class DurabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("app/prog", "old program\n");
    dir.Write("app/data.txt", "old data\n");
    std::filesystem::create_directories(dir / "downloads");
  }

  // A run's changes in four folders: a file replaced, a new file in a new folder, a file
  // unpacked by name into a folder reached once (as the unpackers do), and a download in the
  // run's own folder moved over its target.
  void Changes() {
    Put(dir / "app/prog", "new program\n");
    std::string why;
    ASSERT_TRUE(ForceDirectories(dir / "app/sub", &why)) << why;
    Put(dir / "app/sub/new.so", "new library\n");
    ASSERT_TRUE(ForceDirectories(dir / "app/pack", &why)) << why;
    StagedFile unpacked;
    ASSERT_TRUE(unpacked.Create(dir / "app/pack", &why)) << why;
    ASSERT_TRUE(unpacked.Write("entry\n", 6, &why)) << why;
    ASSERT_TRUE(unpacked.CommitAs("entry.txt", &why)) << why;
    Put(dir / "downloads/data.txt", "new data\n");
    ASSERT_TRUE(ReplaceFile(dir / "downloads/data.txt", dir / "app/data.txt", &why)) << why;
  }

  void ExpectNew() {
    EXPECT_EQ(TempDir::Read(dir / "app/prog"), "new program\n");
    EXPECT_EQ(TempDir::Read(dir / "app/sub/new.so"), "new library\n");
    EXPECT_EQ(TempDir::Read(dir / "app/data.txt"), "new data\n");
    EXPECT_EQ(TempDir::Read(dir / "app/pack/entry.txt"), "entry\n");
  }

  TempDir dir;
};

struct FlushCase {
  const char* name;
  std::optional<Mode> mode;
  bool journal;
  int fileFsyncs;    // while the files are put in place: one per file flushed before its rename
  int syncfs;        // at Finish
  int folderFsyncs;  // at Finish: app, app/sub, app/pack, downloads
};

const FlushCase kFlushCases[] = {
    {"no scope: each file is flushed before its rename", std::nullopt, false, 4, 0, 0},
    {"a journal alone changes nothing", std::nullopt, true, 4, 0, 0},
    {"each file flushed, the folders once at the end", Mode::kEachFileFlushed, true, 4, 0, 4},
    {"without a journal nothing may wait for the end", Mode::kAtFinish, false, 4, 0, 4},
    {"journaled: the file system once at the end", Mode::kAtFinish, true, 0, 1, 4},
};

TEST_F(DurabilityTest, FlushesEachFileOrOncePerFileSystem) {
  for (const FlushCase& c : kFlushCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::optional<UpdateJournal> journal;
    std::optional<JournalScope> journalScope;
    if (c.journal) {
      journal.emplace(dir / ("state/" + std::string(c.name)));
      journalScope.emplace(*journal, std::vector<std::string>{dir / "downloads"});
    }
    std::optional<DurabilityScope> scope;
    if (c.mode) scope.emplace(*c.mode);

    const SyncCounts before = CountedSyncs();
    Changes();
    const SyncCounts placing = CountedSyncs() - before;
    ExpectNew();
    EXPECT_EQ(placing.fileFsyncs, c.fileFsyncs);
    EXPECT_EQ(placing.syncfs, 0);

    const SyncCounts atFinish = CountedSyncs();
    std::string why;
    if (scope) {
      EXPECT_TRUE(scope->Finish(&why)) << why;
    }
    const SyncCounts finishing = CountedSyncs() - atFinish;
    EXPECT_EQ(finishing.syncfs, c.syncfs);
    EXPECT_EQ(finishing.folderFsyncs, c.folderFsyncs);
    EXPECT_EQ(finishing.fileFsyncs, 0);

    // After Finish the thread's files are flushed one by one again.
    const SyncCounts after = CountedSyncs();
    Put(dir / "app/prog", "newer program\n");
    EXPECT_EQ((CountedSyncs() - after).fileFsyncs, 1);
  }
}

struct FailureCase {
  const char* name;
  Mode mode;
  int syncfsErrno;
  int folderErrno;
  const char* said;
};

const FailureCase kFailureCases[] = {
    {"the file system's write-back failed", Mode::kAtFinish, EIO, 0, "flush the file system of"},
    {"a folder could not be flushed", Mode::kEachFileFlushed, 0, EIO, "fsync"},
};

TEST_F(DurabilityTest, AFailedFlushIsReportedWithItsPlace) {
  for (const FailureCase& c : kFailureCases) {
    SCOPED_TRACE(c.name);
    UpdateJournal journal(dir / ("state/" + std::string(c.name)));
    JournalScope journalScope(journal, {dir / "downloads"});
    DurabilityScope scope(c.mode);
    Changes();
    std::string why;
    {
      SyncFailure failing(c.syncfsErrno, c.folderErrno);
      EXPECT_FALSE(scope.Finish(&why));
    }
    EXPECT_NE(why.find(c.said), std::string::npos) << why;
    EXPECT_NE(why.find(dir.path()), std::string::npos) << why;
    EXPECT_NE(why.find("Input/output error"), std::string::npos) << why;
  }
}

// Cut between the renames and Finish (killed, or the power gone with the data unwritten): the
// journal recorded every file before its rename, so the recovery finds the old ones.
TEST_F(DurabilityTest, ARunCutBeforeItsFlushIsUndoneByTheJournal) {
  const std::string state = dir / "state/k";
  const SyncCounts before = CountedSyncs();
  {
    UpdateJournal journal(InstallationJournals(state).CurrentDir());
    JournalScope journalScope(journal, {dir / "downloads"});
    DurabilityScope scope(Mode::kAtFinish);
    Changes();
  }  // no Finish, no MarkComplete
  EXPECT_EQ((CountedSyncs() - before).fileFsyncs, 0) << "the flush was left for Finish";

  const UndoResult undone = InstallationJournals(state).Recover();
  EXPECT_TRUE(undone.failures.empty()) << undone.Summary();
  EXPECT_EQ(TempDir::Read(dir / "app/prog"), "old program\n");
  EXPECT_EQ(TempDir::Read(dir / "app/data.txt"), "old data\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "app/sub"));
  EXPECT_FALSE(std::filesystem::exists(dir / "app/pack"));
}

// A download left unflushed in the run's own folder, moved where no journal records it, is
// flushed before that rename.
TEST_F(DurabilityTest, AnUnflushedDownloadIsFlushedBeforeAnUnjournaledMove) {
  UpdateJournal journal(dir / "state/j");
  DurabilityScope scope(Mode::kAtFinish);
  std::optional<JournalScope> journalScope(std::in_place, journal,
                                           std::vector<std::string>{dir / "downloads"});
  SyncCounts before = CountedSyncs();
  Put(dir / "downloads/data.txt", "new data\n");
  EXPECT_EQ((CountedSyncs() - before).fileFsyncs, 0);
  journalScope.reset();
  before = CountedSyncs();
  std::string why;
  ASSERT_TRUE(ReplaceFile(dir / "downloads/data.txt", dir / "app/data.txt", &why)) << why;
  EXPECT_EQ((CountedSyncs() - before).fileFsyncs, 1);
  EXPECT_TRUE(scope.Finish(&why)) << why;
}

// A scratch file (a control file the run reads back and deletes) is put in place without a
// flush; any other file is flushed before its rename.
TEST_F(DurabilityTest, OnlyAScratchFileGoesUnflushed) {
  for (const bool scratch : {false, true}) {
    SCOPED_TRACE(scratch ? "scratch" : "kept");
    const SyncCounts before = CountedSyncs();
    StagedFile f;
    std::string why;
    ASSERT_TRUE(f.Create(dir / "downloads", &why, {.scratch = scratch})) << why;
    ASSERT_TRUE(f.Write("[update]\n", 9, &why)) << why;
    ASSERT_TRUE(f.Commit(dir / "downloads/quilvo.inf", &why)) << why;
    EXPECT_EQ((CountedSyncs() - before).fileFsyncs, scratch ? 0 : 1);
    EXPECT_EQ(TempDir::Read(dir / "downloads/quilvo.inf"), "[update]\n");
  }
}

}  // namespace
}  // namespace quilvo::platform
