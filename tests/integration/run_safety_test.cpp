// Whole runs under conditions that once gave wrong outcomes: two runs at once, files that
// cannot be unpacked, a replacement that fails, control files that cannot be read, runs left
// by an exception or killed, and a program folder that does not exist.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/settings_store.h"
#include "platform/staged_file.h"
#include "small_tmpfs.h"
#include "update_run_fixture.h"

namespace quilvo {
namespace {

using testing::Installation;
using testing::TempDir;
using testing::UpdateRunFixture;

// A date-based update: found while the stored date of the last update is older.
std::string DateHeader() {
  return "[update]\nsignature=DizUvoded\ndate=01/09/2020\n";
}

class RunSafetyTest : public UpdateRunFixture {
 protected:
  void SetUp() override {
    UpdateRunFixture::SetUp();
    env.userSettings = dir / "user/registry.ini";
    RememberDates(engine);
  }
  static void RememberDates(TDizUvoded& e) {
    e.LastURLEntry().SetKey("Software\\Quilvo");
    e.LastURLEntry().SetSection("Updater");
    e.LastURLEntry().SetSave(true);
  }
  // An SZDD file made by mscompress, with the stored character the header needs.
  std::string Szdd(const std::string& content, const std::string& name = "data.txt") {
    dir.Write("src/" + name, content);
    std::filesystem::remove(dir / ("src/" + name + "_"));  // mscompress does not overwrite
    EXPECT_EQ(std::system(("mscompress '" + dir / ("src/" + name) + "'").c_str()), 0);
    std::string bytes = TempDir::Read(dir / ("src/" + name + "_"));
    bytes[9] = name.back();
    return bytes;
  }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
};

// The date of a release is stored only by a run of that release: a check that saw a dated
// control file and installed nothing, then a run of one without a date, leave no date behind,
// and the dated release is still found.
TEST_F(RunSafetyTest, AnotherReleasesDateIsNotStored) {
  dir.Write("server/a.txt", "a");
  const std::string files = "[files]\ncount=1\n[file1]\nurl=$SRV/a.txt\ntargetdir={APP}\n";
  Publish(DateHeader() + files);
  ASSERT_TRUE(engine.NewVersionAvailable());
  Publish("[update]\nsignature=DizUvoded\nunconditional=1\n" + files);
  engine.DoUpdate();
  ASSERT_EQ(TempDir::Read(App("a.txt")), "a");
  std::string stored;
  EXPECT_FALSE(platform::SettingsStore(*env.userSettings)
                   .ReadString("Software\\Quilvo\\Updater", "LastDate", stored))
      << stored;
  Publish(DateHeader() + files);
  EXPECT_TRUE(engine.NewVersionAvailable());
}

// Every way a listed file can fail to come out of its package counts as a failed file: no
// success, the file named, and no stored date, so that the next check still finds the update.
TEST_F(RunSafetyTest, UnpackingThatFailsIsAFailedFile) {
  const std::string good = Szdd(std::string(3000, 'd') + "end");
  std::string truncated = good.substr(0, good.size() - 20);
  std::string longer = good;
  longer[10] = static_cast<char>(0xFF);  // the header announces more than the data holds
  // A cabinet whose entry would land outside its folder, made by gcab from a file whose name
  // holds the Windows separator.
  dir.Write("src/cab/..\\escape.txt", "outside");
  ASSERT_EQ(std::system(("cd '" + dir / "src/cab" + "' && gcab -c '" + dir / "src/escape.cab" +
                         "' '..\\escape.txt'")
                            .c_str()),
            0);
  dir.Write("src/cab2/a.txt", "a");
  ASSERT_EQ(
      std::system(("cd '" + dir / "src/cab2" + "' && gcab -c '" + dir / "src/plain.cab" + "' a.txt")
                      .c_str()),
      0);

  struct Case {
    const char* name;
    std::string file;  // published under this name
    std::string bytes;
    std::string entry;       // the rest of the file entry
    std::string failedName;  // expected in FailedFiles
  };
  const std::vector<Case> cases = {
      {"truncated SZDD", "data.tx_", truncated, "compressed=1\n", "data.tx_"},
      {"SZDD longer than its data", "data.tx_", longer, "compressed=1\n", "data.tx_"},
      {"cabinet with a name leaving its folder", "escape.cab",
       TempDir::Read(dir / "src/escape.cab"), "targetdir={APP}\\sub\ncompressed=1\n", "escape.cab"},
      {"cabinet whose target folder is a file", "plain.cab", TempDir::Read(dir / "src/plain.cab"),
       "targetdir={APP}\\blocked\ncompressed=1\n", "plain.cab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation in(env);
    RememberDates(in.engine);
    in.engine.SetExtractCAB(true);
    in.dir.Write("app/blocked", "a file where a folder is wanted");
    in.dir.Write("server/" + c.file, c.bytes);
    in.Publish(DateHeader() + "[files]\ncount=1\n[file1]\nurl=$SRV/" + c.file + "\n" + c.entry);
    int successes = 0;
    in.engine.OnSuccess = [&](TDizUvoded&) { ++successes; };

    ASSERT_TRUE(in.engine.NewVersionAvailable());
    in.engine.DoUpdate();
    EXPECT_EQ(successes, 0);
    EXPECT_EQ(in.engine.FailedFiles(), std::vector<std::string>{c.failedName});
    EXPECT_FALSE(std::filesystem::exists(dir / "src/escape.txt"));
    EXPECT_TRUE(in.engine.NewVersionAvailable()) << "a half-done update is not current";
  }
}

// A program replaced by a new version from a compressed file or a cabinet entry must still
// start: it keeps the bits of the file it replaces, as a plain copy does.
TEST_F(RunSafetyTest, ProgramsReplacedFromPackagesStayExecutable) {
  const std::string script = "#!/bin/sh\necho new version of the program, long enough\n";
  dir.Write("server/tool.s_", Szdd(script, "tool.sh"));
  dir.Write("src/cab/bin/run.sh", script);
  ASSERT_EQ(
      std::system(("cd '" + dir / "src/cab" + "' && gcab -c '" + Server("bin.cab") + "' bin/run.sh")
                      .c_str()),
      0);
  dir.Write("app/tool.sh", "#!/bin/sh\necho old\n");
  chmod(App("tool.sh").c_str(), 0755);
  dir.Write("app/bin/run.sh", "#!/bin/sh\necho old\n");
  chmod(App("bin/run.sh").c_str(), 0750);
  Publish(DateHeader() +
          "[files]\ncount=2\n[file1]\nurl=$SRV/tool.s_\ncompressed=1\n"
          "[file2]\nurl=$SRV/bin.cab\ntargetdir={APP}\ncompressed=1\n");
  engine.DoUpdate();
  ASSERT_EQ(successes, 1) << "failed: " << engine.FailedFiles().size();
  struct Case {
    const char* file;
    unsigned mode;
  } cases[] = {{"tool.sh", 0755}, {"bin/run.sh", 0750}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(TempDir::Read(App(c.file)), script);
    EXPECT_EQ(Mode(App(c.file)), c.mode);
  }
}

// The new compressed file cannot be moved into the installation (its file system is full).
// What lies there under its name is the previous update's file: it is neither expanded nor
// deleted, and the installed expansion stays as it was.
TEST_F(RunSafetyTest, FailedMoveOfACompressedFileLeavesTheTargetFolderAsItWas) {
  testing::SmallTmpfs small;
  MOUNT_SMALL_TMPFS(small, App(""), "64k");
  const std::string previous = Szdd("the previous package, expanded once already\n");
  dir.Write("app/data.tx_", previous);
  dir.Write("app/data.txt", "the installed data");
  std::string noise(200000, '\0');
  uint32_t x = 2463534242u;
  for (char& c : noise) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  dir.Write("server/data.tx_", Szdd(noise));
  engine.SetUseWinTempDir(true);
  Publish(DateHeader() +
          "[files]\ncount=1\n[file1]\nurl=$SRV/data.tx_\ntargetdir={APP}\ncompressed=1\n");
  engine.DoUpdate();
  EXPECT_EQ(successes, 0);
  EXPECT_EQ(engine.FailedFiles(), std::vector<std::string>{"data.tx_"});
  EXPECT_EQ(TempDir::Read(App("data.tx_")), previous);
  EXPECT_EQ(TempDir::Read(App("data.txt")), "the installed data");
}

// An unpacking killed earlier left its temporary file in a folder of the cabinet's; the next
// extraction there removes it, but never the file of a writer that is still at work.
TEST_F(RunSafetyTest, LeftoversOfAKilledExtractionGoAndLiveFilesStay) {
  dir.Write("src/cab/reports/sub/r.txt", "report");
  ASSERT_EQ(std::system(("cd '" + dir / "src/cab" + "' && gcab -c '" + Server("reports.cab") +
                         "' reports/sub/r.txt")
                            .c_str()),
            0);
  dir.Write("app/reports/sub/WUPDdead01.tmp", std::string(4096, 'x'));
  platform::StagedFile live;
  std::string error;
  ASSERT_TRUE(live.Create(App("reports/sub"), &error)) << error;
  Publish(DateHeader() +
          "[files]\ncount=1\n[file1]\nurl=$SRV/reports.cab\ntargetdir={APP}\ncompressed=1\n");
  engine.DoUpdate();
  EXPECT_EQ(successes, 1);
  EXPECT_EQ(TempDir::Read(App("reports/sub/r.txt")), "report");
  EXPECT_FALSE(std::filesystem::exists(App("reports/sub/WUPDdead01.tmp")));
  EXPECT_TRUE(std::filesystem::exists(live.Path()));
}

TEST_F(RunSafetyTest, NulByteInAnAddressIsAFailedFile) {
  dir.Write("server/data.txt", "served");
  // The address names "data.txt<NUL>.cab"; cut at the NUL it would name another file.
  Publish(DateHeader() + "[files]\ncount=1\n[file1]\nurl=$SRV/data.txt" + std::string(1, '\0') +
          ".cab\ntargetdir={APP}\n");
  engine.DoUpdate();
  EXPECT_EQ(successes, 0);
  EXPECT_EQ(engine.FailedFiles().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(App("data.txt")));
  EXPECT_TRUE(engine.NewVersionAvailable());
}

// Two runs of one user, one inside the other: the second starts while the first has fetched
// its control file. Every run keeps its own files; a run on an installation or an explicit
// temporary folder that another run holds stops with a report and changes nothing.
TEST_F(RunSafetyTest, RunsAtTheSameTimeKeepApart) {
  enum Second { kOtherInstallation, kSameInstallation, kSharedTempDirectory };
  struct Case {
    const char* name;
    Second second;
    bool secondInstalls;
  };
  const Case cases[] = {
      {"another installation, private folders", kOtherInstallation, true},
      {"the same installation", kSameInstallation, false},
      {"another installation, one explicit temporary folder", kSharedTempDirectory, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation x(env), y(env);
    for (Installation* in : {&x, &y}) {
      const std::string who = in == &x ? "X" : "Y";
      in->dir.Write("server/data.txt", "data of " + who);
      in->Publish(DateHeader() + "[files]\ncount=1\n[file1]\nurl=$SRV/data.txt\ntargetdir={APP}\n");
    }
    std::unique_ptr<testing::RecordingEngine> same;
    TDizUvoded* second = &y.engine;
    if (c.second == kSameInstallation) {
      same = std::make_unique<testing::RecordingEngine>();
      same->SetSystemEnv(&x.env);
      same->SetUiServices(&y.ui);
      same->SetUpdateType(fileUpdate);
      same->SetUpdateUpdate(wuuSilent);
      same->SetURL(y.dir / "server/quilvo.inf");
      second = same.get();
    }
    if (c.second == kSharedTempDirectory) {
      for (TDizUvoded* e : {static_cast<TDizUvoded*>(&x.engine), second}) {
        e->SetUseWinTempDir(false);
        e->SetTempDirectory(dir / "shared");
      }
      std::filesystem::create_directories(dir / "shared");
    }
    int xSuccess = 0, ySuccess = 0;
    bool secondBusy = false;
    second->OnSuccess = [&](TDizUvoded&) { ++ySuccess; };
    second->OnStatus = [&](TDizUvoded&, const std::string& text, int, int) {
      if (text.find("Another update") != std::string::npos) secondBusy = true;
    };
    x.engine.OnSuccess = [&](TDizUvoded&) { ++xSuccess; };
    bool started = false;
    x.engine.OnStatus = [&](TDizUvoded&, const std::string& text, int, int) {
      if (started || text != "Update control file found") return;
      started = true;
      EXPECT_EQ(second->NewVersionAvailable(), c.secondInstalls) << "never \"current\"";
      second->DoUpdate();
    };
    x.engine.DoUpdate();

    ASSERT_TRUE(started);
    EXPECT_EQ(xSuccess, 1);
    EXPECT_EQ(TempDir::Read(x.dir / "app/data.txt"), "data of X");
    EXPECT_EQ(ySuccess, c.secondInstalls ? 1 : 0);
    EXPECT_EQ(secondBusy, !c.secondInstalls);
    if (c.second == kOtherInstallation) {
      EXPECT_EQ(TempDir::Read(y.dir / "app/data.txt"), "data of Y");
    }
    if (c.second == kSharedTempDirectory) {
      EXPECT_FALSE(std::filesystem::exists(y.dir / "app/data.txt"));
    }
  }
}

// The control file is read once, when it is fetched: what the run does follows what was
// fetched, whatever happens to the local copy afterwards.
TEST_F(RunSafetyTest, ControlFileIsReadOnceWhenFetched) {
  dir.Write("server/data.txt", "new");
  Publish(DateHeader() +
          "[action]\nmsg=Hello\n"
          "[files]\ncount=1\n[file1]\nurl=$SRV/data.txt\ntargetdir={APP}\n");
  engine.OnStatus = [&](TDizUvoded& e, const std::string& text, int, int) {
    if (text == "Update control file found") {
      std::ofstream(e.ControlFileName(), std::ios::trunc) << "[update]\nsignature=other\n";
    }
  };
  engine.DoUpdate();
  EXPECT_EQ(successes, 1);
  EXPECT_EQ(TempDir::Read(App("data.txt")), "new");
  EXPECT_TRUE(Has(934)) << "the message of the fetched file";
}

TEST_F(RunSafetyTest, ControlFileTooLargeToReadIsAFailure) {
  // Sparse: the size counts, not the bytes.
  { std::ofstream f(Server("quilvo.inf")); }
  std::filesystem::resize_file(Server("quilvo.inf"), (256ull << 20) + 1);
  EXPECT_FALSE(engine.NewVersionAvailable());
  EXPECT_TRUE(Has(925)) << "not found rather than found and empty";
  EXPECT_FALSE(Has(926));
  const testing::StatusReport* error = FindReport(976);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(error->param.find("File too large"), std::string::npos) << error->param;
}

// However a run ends, its files go: the control file's copy, the run's folder, and the
// connection's state. Runs killed before they could clean up are cleaned up by the next.
TEST_F(RunSafetyTest, RunsLeaveNoFilesBehind) {
  dir.Write("server/data.txt", "new");
  Publish(DateHeader() +
          "[action]\nhtmldlg=http://127.0.0.1/notes\n"
          "[files]\ncount=1\n[file1]\nurl=$SRV/data.txt\ntargetdir={APP}\\data\n");
  // What killed runs left: a run folder nobody holds, with a download in it, and a
  // half-unpacked file beside a target of the installation.
  dir.Write("tmp/run-Ab12Cd/.lock", "");
  dir.Write("tmp/run-Ab12Cd/WUPDx1y2z3.tmp", std::string(4096, 'x'));
  dir.Write("app/data/WUPDq9w8e7", "half an entry");
  dir.Write("app/data/WUPD-not-ours.txt", "a file of the user's");

  ui.htmlDialogFailure = "the page could not be shown";
  EXPECT_THROW(engine.DoUpdate(), std::runtime_error);
  EXPECT_FALSE(engine.InProgress());
  EXPECT_FALSE(engine.RunTempFolder().empty());
  EXPECT_FALSE(std::filesystem::exists(engine.RunTempFolder()));
  EXPECT_FALSE(std::filesystem::exists(dir / "tmp/run-Ab12Cd"));

  ui.htmlDialogFailure.clear();
  engine.SetUseWinTempDir(false);
  engine.SetTempDirectory(dir / "own-tmp");
  dir.Write("own-tmp/WUPDa1b2c3.tmp", "a killed download");
  ui.htmlDialogFailure = "again";
  EXPECT_THROW(engine.DoUpdate(), std::runtime_error);
  EXPECT_FALSE(engine.InProgress());
  EXPECT_FALSE(std::filesystem::exists(dir / "own-tmp/quilvo.inf"));
  EXPECT_FALSE(std::filesystem::exists(dir / "own-tmp/WUPDa1b2c3.tmp"));

  ui.htmlDialogFailure.clear();
  engine.DoUpdate();
  EXPECT_EQ(successes, 1);
  EXPECT_FALSE(std::filesystem::exists(App("data/WUPDq9w8e7")));
  EXPECT_TRUE(std::filesystem::exists(App("data/WUPD-not-ours.txt")));
}

TEST_F(RunSafetyTest, MissingProgramFolderEndsTheRun) {
  dir.Write("server/data.txt", "new");
  Publish(DateHeader() + "[files]\ncount=1\n[file1]\nurl=$SRV/data.txt\n");
  env.programPath = dir / "gone/Quilvo2.exe";
  std::filesystem::current_path(dir.path());
  const std::filesystem::path before = dir.path();
  EXPECT_FALSE(engine.NewVersionAvailable());
  engine.DoUpdate();
  EXPECT_EQ(std::filesystem::current_path(), before);
  EXPECT_FALSE(Has(915)) << "nothing was fetched";
  const testing::StatusReport* error = FindReport(976);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(error->param.find(dir / "gone"), std::string::npos) << error->param;
  EXPECT_FALSE(std::filesystem::exists(before / "data.txt"));
}

}  // namespace
}  // namespace quilvo
