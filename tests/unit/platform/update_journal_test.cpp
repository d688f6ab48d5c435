// The update journal: what it records through the file layer, what an undo puts back, and
// what is left after a process was killed at any step of a run or of an undo.

#include "platform/update_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/settings_store.h"
#include "platform/staged_file.h"
#include "small_tmpfs.h"
#include "temp_dir.h"

namespace quilvo::platform {
namespace {

using testing::TempDir;

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

void Put(const std::string& target, const std::string& bytes) {
  StagedFile f;
  std::string why;
  ASSERT_TRUE(f.Create(std::filesystem::path(target).parent_path().string(), &why)) << why;
  ASSERT_TRUE(f.Write(bytes.data(), bytes.size(), &why)) << why;
  ASSERT_TRUE(f.Commit(target, &why)) << why;
}

class UpdateJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("app/prog", "old program\n");
    chmod((dir / "app/prog").c_str(), 0750);
    dir.Write("app/data.txt", "old data\n");
    symlink("data.txt", (dir / "app/current").c_str());
    dir.Write("downloads/x.cab", "downloaded\n");
  }
  std::string Journals() const { return dir / "state/"; }

  // One run's changes, through the file layer as the unpackers and transfers make them: a
  // program replaced, a link replaced by a file, a new file in a new folder, a file renamed
  // over its target, and a file in the excluded download folder.
  void Changes(UpdateJournal& journal) {
    JournalScope scope(journal, {dir / "downloads"});
    Put(dir / "app/prog", "new program\n");
    Put(dir / "app/current", "no longer a link\n");
    std::string why;
    ASSERT_TRUE(ForceDirectories(dir / "app/plugins/a", &why)) << why;
    Put(dir / "app/plugins/a/new.so", "new library\n");
    dir.Write("downloads/data.txt", "new data\n");
    ASSERT_TRUE(ReplaceFile(dir / "downloads/data.txt", dir / "app/data.txt", &why)) << why;
    Put(dir / "downloads/y.cab", "another download\n");
  }

  void ExpectOld() {
    EXPECT_EQ(TempDir::Read(dir / "app/prog"), "old program\n");
    EXPECT_EQ(ModeOf(dir / "app/prog"), 0750u);
    EXPECT_EQ(TempDir::Read(dir / "app/data.txt"), "old data\n");
    char target[64] = {};
    EXPECT_EQ(readlink((dir / "app/current").c_str(), target, sizeof target - 1), 8);
    EXPECT_STREQ(target, "data.txt");
    EXPECT_FALSE(Exists(dir / "app/plugins")) << "the folders the run made go with it";
  }

  TempDir dir;
};

TEST_F(UpdateJournalTest, UndoPutsBackEveryChangeAndRemovesTheJournal) {
  UpdateJournal journal(Journals() + "current");
  Changes(journal);
  EXPECT_EQ(TempDir::Read(dir / "app/prog"), "new program\n");

  const UndoResult undone = UpdateJournal::Undo(Journals() + "current");
  EXPECT_EQ(undone.restored, 3);
  EXPECT_EQ(undone.removed, 1);
  EXPECT_TRUE(undone.failures.empty());
  ExpectOld();
  EXPECT_TRUE(Exists(dir / "downloads/y.cab")) << "the excluded folder is not the journal's";
  EXPECT_FALSE(Exists(Journals() + "current"));
}

TEST_F(UpdateJournalTest, OldFilesAreKeptAsSecondNamesNotCopies) {
  struct stat before {};
  ASSERT_EQ(stat((dir / "app/prog").c_str(), &before), 0);
  UpdateJournal journal(Journals() + "current");
  Changes(journal);
  struct stat kept {};
  ASSERT_EQ(stat((Journals() + "current/files/1").c_str(), &kept), 0);
  EXPECT_EQ(kept.st_ino, before.st_ino);
}

// A run killed after any number of its changes, then an undo killed after any number of its
// restores, then the recovery: each time the installation ends wholly old.
TEST_F(UpdateJournalTest, RecoveryAfterAKillAtAnyStepLeavesTheInstallationOld) {
  for (int restoredBeforeKill = 0; restoredBeforeKill <= 3; ++restoredBeforeKill) {
    SCOPED_TRACE(restoredBeforeKill);
    {
      UpdateJournal journal(Journals() + "k/current");
      Changes(journal);
    }  // no MarkComplete: the process was killed
    // An undo cut short: some backups are back already (the rename is one step).
    std::vector<std::string> backups;
    for (const auto& e : std::filesystem::directory_iterator(Journals() + "k/current/files"))
      backups.push_back(e.path().string());
    std::sort(backups.begin(), backups.end());
    for (int i = 0; i < restoredBeforeKill && i < static_cast<int>(backups.size()); ++i) {
      const std::string names[] = {dir / "app/prog", dir / "app/current", dir / "app/data.txt"};
      ASSERT_EQ(rename(backups[i].c_str(), names[i].c_str()), 0);
    }
    InstallationJournals journals(Journals() + "k");
    const UndoResult r = journals.Recover();
    EXPECT_TRUE(r.Any());
    EXPECT_TRUE(r.failures.empty());
    ExpectOld();
    EXPECT_FALSE(journals.Recover().Any()) << "a second recovery finds nothing to do";
  }
}

TEST_F(UpdateJournalTest, ACompletedRunIsKeptAsTheLastAndCanBeUndoneWithItsHelperPart) {
  InstallationJournals journals(Journals() + "k");
  std::string why;
  {
    UpdateJournal first(journals.CurrentDir());
    JournalScope scope(first, {});
    Put(dir / "app/data.txt", "data of release 1\n");
    ASSERT_TRUE(first.MarkComplete(&why)) << why;
  }
  // A run whose keeping was cut short is kept by the next recovery.
  EXPECT_FALSE(journals.Recover().Any());
  ASSERT_TRUE(journals.HasLast());
  {
    UpdateJournal run(journals.CurrentDir());
    JournalScope scope(run, {});
    Put(dir / "app/data.txt", "data of release 2\n");
    ASSERT_TRUE(run.MarkComplete(&why)) << why;
  }
  ASSERT_TRUE(journals.KeepCurrentAsLast(&why)) << why;
  {
    UpdateJournal helper(journals.HelperDir());
    JournalScope scope(helper, {});
    Put(dir / "app/prog", "new program\n");
    ASSERT_TRUE(helper.MarkComplete(&why)) << why;
  }
  EXPECT_FALSE(journals.Recover().Any()) << "a completed helper part stays";

  const std::optional<UndoResult> undone = journals.UndoLast();
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone->restored, 2);
  EXPECT_EQ(TempDir::Read(dir / "app/data.txt"), "data of release 1\n")
      << "only the last run is kept";
  EXPECT_EQ(TempDir::Read(dir / "app/prog"), "old program\n");
  EXPECT_FALSE(journals.HasLast());
  EXPECT_FALSE(journals.UndoLast());
}

TEST_F(UpdateJournalTest, AHelperThatDidNotFinishIsUndoneWithTheRunItBelongsTo) {
  InstallationJournals journals(Journals() + "k");
  std::string why;
  {
    UpdateJournal run(journals.CurrentDir());
    JournalScope scope(run, {});
    Put(dir / "app/data.txt", "new data\n");
    ASSERT_TRUE(run.MarkComplete(&why)) << why;
  }
  ASSERT_TRUE(journals.KeepCurrentAsLast(&why)) << why;
  {
    UpdateJournal helper(journals.HelperDir());
    JournalScope scope(helper, {});
    Put(dir / "app/prog", "new program\n");
  }
  const UndoResult r = journals.Recover();
  EXPECT_EQ(r.restored, 2);
  EXPECT_EQ(TempDir::Read(dir / "app/data.txt"), "old data\n");
  EXPECT_EQ(TempDir::Read(dir / "app/prog"), "old program\n");
  EXPECT_FALSE(journals.HasLast());
}

// A journal opened again (a second hand-off for one update) adds its backups beside the first
// ones: undoing it puts back what each record kept.
TEST_F(UpdateJournalTest, AJournalOpenedAgainKeepsTheBackupsItHas) {
  std::string why;
  {
    UpdateJournal first(Journals() + "helper");
    JournalScope scope(first, {});
    Put(dir / "app/prog", "new program\n");
    ASSERT_TRUE(first.MarkComplete(&why)) << why;
  }
  {
    UpdateJournal second(Journals() + "helper");
    JournalScope scope(second, {});
    Put(dir / "app/data.txt", "new data\n");
  }
  EXPECT_TRUE(UpdateJournal::Undo(Journals() + "helper").failures.empty());
  EXPECT_EQ(TempDir::Read(dir / "app/prog"), "old program\n");
  EXPECT_EQ(TempDir::Read(dir / "app/data.txt"), "old data\n");
}

TEST_F(UpdateJournalTest, SettingsValuesAndFilesChangedInPlaceComeBack) {
  const std::string settings = dir / "config/registry.ini";
  SettingsStore store(settings);
  std::string why;
  ASSERT_TRUE(store.WriteString("App\\Quilvo", "LastDate", "01/02/2026", &why)) << why;
  UpdateJournal journal(Journals() + "current");
  ASSERT_TRUE(journal.NoteValue(settings, 0600, "App\\Quilvo", "LastDate", &why)) << why;
  ASSERT_TRUE(journal.NoteValue(settings, 0600, "App\\Quilvo", "LastTime", &why)) << why;
  ASSERT_TRUE(
      store.WriteStrings("App\\Quilvo", {{"LastDate", "05/06/2026"}, {"LastTime", "10:00"}}));
  // A program that rewrites its file in place would change a second name with it.
  ASSERT_TRUE(journal.ProtectByCopy(dir / "app/prog", &why)) << why;
  std::filesystem::resize_file(dir / "app/prog", 3);

  EXPECT_TRUE(UpdateJournal::Undo(Journals() + "current").failures.empty());
  std::string value;
  EXPECT_TRUE(store.ReadString("App\\Quilvo", "LastDate", value));
  EXPECT_EQ(value, "01/02/2026");
  EXPECT_FALSE(store.ValueExists("App\\Quilvo", "LastTime"));
  EXPECT_EQ(TempDir::Read(dir / "app/prog"), "old program\n");
  EXPECT_EQ(ModeOf(dir / "app/prog"), 0750u);
}

TEST_F(UpdateJournalTest, AChangeThatCannotBeJournaledIsNotMade) {
  // The journal's place is taken by a file: no record can be written.
  dir.Write("state/current", "not a folder");
  UpdateJournal journal(Journals() + "current");
  JournalScope scope(journal, {});
  StagedFile f;
  std::string why;
  ASSERT_TRUE(f.Create(dir / "app", &why)) << why;
  ASSERT_TRUE(f.Write("new", 3, &why));
  EXPECT_FALSE(f.Commit(dir / "app/prog", &why));
  EXPECT_NE(why.find("state/current"), std::string::npos) << why;
  EXPECT_EQ(TempDir::Read(dir / "app/prog"), "old program\n");
}

// The journal on another file system than the installation: the old files are copied, and
// put back by a copy renamed over the target.
TEST_F(UpdateJournalTest, AJournalOnAnotherFileSystemKeepsCopies) {
  testing::SmallTmpfs fs;
  std::string why;
  if (!fs.Mount(dir / "state", "8m", why)) GTEST_SKIP() << "cannot mount a tmpfs: " << why;
  UpdateJournal journal(Journals() + "current");
  Changes(journal);
  const UndoResult undone = UpdateJournal::Undo(Journals() + "current");
  EXPECT_TRUE(undone.failures.empty()) << undone.failures.front();
  ExpectOld();
}

}  // namespace
}  // namespace quilvo::platform
