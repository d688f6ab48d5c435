// All-or-nothing updates over nginx: a run whose file fails, whatever the step, leaves the
// installation as it was, with its modes, and no journal; a completed run can be undone; and
// quilvo-update killed with SIGKILL at any point of a run leaves an installation that the next
// run first puts back wholly old, then updates wholly.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli_process.h"
#include "engine/status_codes.h"
#include "servers.h"
#include "sync_calls.h"
#include "update_run_fixture.h"

namespace quilvo {
namespace {

using testing::NginxServer;
using testing::TempDir;

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Five files: a program that is replaced, a new file in a new folder, a data file that is
// replaced, a cabinet of five entries (two replace files, three are new) and a new file.
struct Release {
  std::map<std::string, std::string> oldFiles;  // installed before, by path in the app
  std::map<std::string, std::string> newFiles;  // installed after
  std::map<std::string, unsigned> modes;        // of the old files

  // bytes: the size of each file's content, so that a run takes long enough to be cut.
  explicit Release(size_t bytes = 64) {
    auto fill = [&](const std::string& tag) {
      std::string s = tag + "\n";
      while (s.size() < bytes) s += tag + " " + std::to_string(s.size()) + "\n";
      return s;
    };
    oldFiles = {{"prog", "#!/bin/sh\necho old\n"},
                {"data3.txt", fill("old data 3")},
                {"pack/a.txt", fill("old a")},
                {"pack/b.txt", fill("old b")}};
    modes = {{"prog", 0755}, {"data3.txt", 0640}, {"pack/a.txt", 0600}, {"pack/b.txt", 0644}};
    newFiles = {{"prog", "#!/bin/sh\necho new\n" + fill("#")},
                {"plugins/new2.txt", fill("new file 2")},
                {"data3.txt", fill("new data 3")},
                {"new5.txt", fill("new file 5")}};
    for (const char* e : {"a", "b", "c", "d", "e"})
      newFiles[std::string("pack/") + e + ".txt"] = fill(std::string("new ") + e);
  }

  void Install(const TempDir& dir) const {
    std::filesystem::current_path(dir.path());
    std::filesystem::remove_all(dir / "app");
    std::filesystem::create_directories(dir / "app");
    for (const auto& [name, bytes] : oldFiles) {
      dir.Write("app/" + name, bytes);
      chmod((dir / ("app/" + name)).c_str(), modes.at(name));
    }
  }

  // The server's files and its control file; file3Extra is added to the third file's entry.
  void Publish(const TempDir& dir, const NginxServer& server,
               const std::string& file3Extra = "") const {
    std::filesystem::remove_all(dir / "server");
    std::filesystem::remove_all(dir / "src");
    dir.Write("server/prog", newFiles.at("prog"));
    dir.Write("server/new2.txt", newFiles.at("plugins/new2.txt"));
    dir.Write("server/data3.txt", newFiles.at("data3.txt"));
    dir.Write("server/new5.txt", newFiles.at("new5.txt"));
    for (const char* e : {"a", "b", "c", "d", "e"}) {
      const std::string name = std::string("pack/") + e + ".txt";
      dir.Write("src/" + name, newFiles.at(name));
    }
    EXPECT_EQ(std::system(("cd '" + dir / "src" + "' && gcab -cz '" + dir / "server/pack.cab" +
                           "' pack/a.txt pack/b.txt pack/c.txt pack/d.txt pack/e.txt")
                              .c_str()),
              0);
    auto url = [&](const std::string& f) { return server.HttpUrl("/" + f); };
    dir.Write("server/quilvo.inf",
              "[update]\nsignature=DizUvoded\ndate=01/09/2020\n[files]\ncount=5\n"
              "[file1]\nurl=" +
                  url("prog") +
                  "\ntargetdir={APP}\n"
                  "[file2]\nurl=" +
                  url("new2.txt") +
                  "\ntargetdir={APP}\\plugins\n"
                  "[file3]\nurl=" +
                  url("data3.txt") + "\ntargetdir={APP}\n" + file3Extra +
                  "[file4]\nurl=" + url("pack.cab") +
                  "\ntargetdir={APP}\ncompressed=1\n"
                  "[file5]\nurl=" +
                  url("new5.txt") + "\ntargetdir={APP}\n");
  }

  // "old" or "new" when every file is as before or after the update, "mixed" otherwise.
  std::string State(const TempDir& dir) const {
    bool allOld = true, allNew = true;
    for (const auto& [name, bytes] : newFiles) {
      const std::string path = dir / ("app/" + name);
      const bool exists = std::filesystem::exists(path);
      const std::string now = exists ? TempDir::Read(path) : "";
      const auto old = oldFiles.find(name);
      allNew = allNew && exists && now == bytes;
      allOld = allOld && (old == oldFiles.end()
                              ? !exists
                              : exists && now == old->second && ModeOf(path) == modes.at(name));
    }
    if (allOld && !std::filesystem::exists(dir / "app/plugins")) return "old";
    return allNew ? "new" : "mixed";
  }
};

class AtomicUpdateTest : public testing::UpdateRunFixture {
 protected:
  void SetUp() override {
    UpdateRunFixture::SetUp();
    // Where quilvo-update started by Cli keeps its journals too.
    env.vars["XDG_STATE_HOME"] = State();
    engine.SetAtomic(true);
    engine.SetUpdateType(httpUpdate);
    engine.SetUseWinTempDir(true);
    server = std::make_unique<NginxServer>(dir / "server", NginxServer::Options{});
    engine.SetURL(server->HttpUrl("/quilvo.inf"));
  }
  std::string State() const { return dir / "tmp/home/.local/state"; }
  // Every journal of every installation under the state folder.
  std::vector<std::string> Journals() const {
    std::vector<std::string> out;
    if (!std::filesystem::exists(State())) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(State()))
      if (e.path().filename() == "journal") out.push_back(e.path().parent_path().filename());
    return out;
  }
  bool Run() {
    successes = 0;
    engine.reports.clear();
    engine.DoUpdate();
    return successes == 1;
  }

  std::unique_ptr<NginxServer> server;
};

TEST_F(AtomicUpdateTest, AFailedFileLeavesTheInstallationAsItWas) {
  const Release release;
  struct Case {
    const char* name;
    std::string file3Extra;
    std::function<void(const TempDir&)> spoil;  // after the release is installed and published
    const char* failed;
  };
  const std::vector<Case> cases = {
      {"third file missing on the server", "",
       [](const TempDir& d) { std::filesystem::remove(d / "server/data3.txt"); }, "data3.txt"},
      {"third file larger than announced", "filesize=8\n", nullptr, "data3.txt"},
      {"third file's target cannot be replaced (a folder in its place)", "",
       [](const TempDir& d) {
         std::filesystem::remove(d / "app/data3.txt");
         d.Write("app/data3.txt/keep", "x");
       },
       "data3.txt"},
      {"the cabinet's fourth entry cannot be written", "",
       [](const TempDir& d) { d.Write("app/pack/d.txt/keep", "x"); }, "pack.cab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    release.Install(dir);
    release.Publish(dir, *server, c.file3Extra);
    if (c.spoil) c.spoil(dir);

    EXPECT_FALSE(Run());
    EXPECT_EQ(engine.FailedFiles(), std::vector<std::string>{c.failed});
    const auto* rolledBack = FindReport(988);
    ASSERT_NE(rolledBack, nullptr);
    EXPECT_NE(rolledBack->param.find(std::string(c.failed) + " failed"), std::string::npos)
        << rolledBack->param;
    for (const char* f : {"prog", "pack/a.txt", "pack/b.txt"}) {
      EXPECT_EQ(TempDir::Read(App(f)), release.oldFiles.at(f)) << f;
      EXPECT_EQ(ModeOf(App(f)), release.modes.at(f)) << f;
    }
    if (std::filesystem::is_regular_file(App("data3.txt"))) {
      EXPECT_EQ(TempDir::Read(App("data3.txt")), release.oldFiles.at("data3.txt"));
    }
    for (const char* f : {"plugins", "pack/c.txt", "new5.txt"})
      EXPECT_FALSE(std::filesystem::exists(App(f))) << f << " was made by the run";
    EXPECT_EQ(Journals(), std::vector<std::string>{});
  }
}

// The files of a run are flushed to the disk together at its end, before the journal may say
// complete: all or nothing, once per file system; file by file, each before its rename and the
// folders at the end. A flush that fails is a failed run: all or nothing, it is undone;
// otherwise the files are in place but the run does not report success.
TEST_F(AtomicUpdateTest, TheFilesAreFlushedAtTheEndAndAFailedFlushFailsTheRun) {
  const Release release;
  struct Case {
    const char* name;
    bool atomic;
    int syncfsErrno;
    int folderErrno;
    bool ok;
    const char* state;
    int syncfs;
  };
  const Case cases[] = {
      {"all or nothing", true, 0, 0, true, "new", 1},
      {"all or nothing, the write-back failed", true, EIO, 0, false, "old", 1},
      {"file by file", false, 0, 0, true, "new", 0},
      {"file by file, a folder could not be flushed", false, 0, EIO, false, "new", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    release.Install(dir);
    release.Publish(dir, *server);
    engine.SetAtomic(c.atomic);
    const testing::SyncCounts before = testing::CountedSyncs();
    {
      testing::SyncFailure failing(c.syncfsErrno, c.folderErrno);
      EXPECT_EQ(Run(), c.ok);
    }
    EXPECT_EQ((testing::CountedSyncs() - before).syncfs, c.syncfs);
    EXPECT_EQ(release.State(dir), c.state);
    if (c.ok) continue;
    const auto* said = FindReport(kStatusSystemError);
    ASSERT_NE(said, nullptr);
    EXPECT_NE(said->param.find("Input/output error"), std::string::npos) << said->param;
    if (c.atomic) {
      const auto* rolledBack = FindReport(988);
      ASSERT_NE(rolledBack, nullptr);
      EXPECT_NE(rolledBack->param.find("Input/output error"), std::string::npos)
          << rolledBack->param;
      const std::vector<std::string> journals = Journals();
      EXPECT_EQ(std::count(journals.begin(), journals.end(), "current"), 0)
          << "the run was undone, not kept";
    }
  }
}

// The patch tool rewrites its file in place and then fails: the file comes back as it was,
// and so does the file the run replaced before it.
TEST_F(AtomicUpdateTest, APatchThatFailsIsUndoneWithTheRest) {
  const Release release;
  release.Install(dir);
  release.Publish(dir, *server);
  dir.Write("bin/patcher.exe", "#!/bin/sh\nprintf 'half-patched' >> \"$2\"\nexit 1\n");
  chmod((dir / "bin/patcher.exe").c_str(), 0755);
  testing::PathPrefix path(dir / "bin");
  dir.Write("server/data3.pat", "patch bytes");
  dir.Write("server/quilvo.inf",
            "[update]\nsignature=DizUvoded\ndate=01/09/2020\n[files]\ncount=2\n"
            "[file1]\nurl=" +
                server->HttpUrl("/prog") +
                "\ntargetdir={APP}\n"
                "[file2]\nurl=" +
                server->HttpUrl("/data3.pat") + "\nlocalversion={APP}\\data3.txt\n");
  engine.SetApplyPatch(true);
  EXPECT_FALSE(Run());
  EXPECT_EQ(engine.FailedFiles(), std::vector<std::string>{"data3.pat"});
  EXPECT_TRUE(Has(988));
  for (const char* f : {"prog", "data3.txt"}) {
    EXPECT_EQ(TempDir::Read(App(f)), release.oldFiles.at(f)) << f;
    EXPECT_EQ(ModeOf(App(f)), release.modes.at(f)) << f;
  }
}

// A compressed (SZDD) file is expanded over the installed one, then the next file fails: the
// expanded file is the old one again, and the compressed file the run put beside it is gone.
TEST_F(AtomicUpdateTest, AnExpandedFileIsUndoneWithTheRest) {
  const Release release;
  release.Install(dir);
  dir.Write("src/data3.txt", "new data 3, expanded\n");
  ASSERT_EQ(std::system(("mscompress '" + dir / "src/data3.txt" + "'").c_str()), 0);
  std::string szdd = TempDir::Read(dir / "src/data3.txt_");
  ASSERT_GT(szdd.size(), 14u);
  szdd[9] = 't';
  dir.Write("server/data3.tx_", szdd);
  dir.Write("server/quilvo.inf",
            "[update]\nsignature=DizUvoded\ndate=01/09/2020\n[files]\ncount=2\n"
            "[file1]\nurl=" +
                server->HttpUrl("/data3.tx_") +
                "\ntargetdir={APP}\ncompressed=1\n"
                "[file2]\nurl=" +
                server->HttpUrl("/missing.txt") + "\ntargetdir={APP}\n");
  EXPECT_FALSE(Run());
  EXPECT_EQ(engine.FailedFiles(), std::vector<std::string>{"missing.txt"});
  EXPECT_TRUE(Has(988));
  EXPECT_EQ(TempDir::Read(App("data3.txt")), release.oldFiles.at("data3.txt"));
  EXPECT_EQ(ModeOf(App("data3.txt")), release.modes.at("data3.txt"));
  EXPECT_FALSE(std::filesystem::exists(App("data3.tx_")));
}

TEST_F(AtomicUpdateTest, ACompletedUpdateIsKeptAndUndoneOnRequest) {
  const Release release;
  release.Install(dir);
  release.Publish(dir, *server);
  ASSERT_TRUE(Run()) << engine.FailedFiles().size();
  EXPECT_EQ(release.State(dir), "new");
  EXPECT_EQ(Journals(), std::vector<std::string>{"last"});

  {
    testing::Cli undo({"--rollback", "--app-dir", App("")}, dir / "tmp", dir / "undo.out");
    EXPECT_EQ(undo.ExitCode(), 0) << undo.Output();
    EXPECT_NE(
        undo.Output().find("Last update undone : " + App("") + ": 4 files put back, 5 new removed"),
        std::string::npos)
        << undo.Output();
  }
  EXPECT_EQ(release.State(dir), "old");
  EXPECT_EQ(Journals(), std::vector<std::string>{});
  engine.reports.clear();
  EXPECT_FALSE(engine.UndoLastUpdate());
  EXPECT_TRUE(Has(992));

  // Without the journal a run changes the files the kept update describes: it is forgotten.
  ASSERT_TRUE(Run());
  engine.SetAtomic(false);
  ASSERT_TRUE(Run());
  EXPECT_EQ(Journals(), std::vector<std::string>{});
  EXPECT_FALSE(engine.UndoLastUpdate());
}

// quilvo-update --atomic killed after each of the reports of a run, as a power cut would, with
// its temporary folder gone as after a reboot. The next run first undoes what the killed one
// did: a check finds the installation wholly old (or wholly new, when the kill came after the
// run had completed), and the update then completes.
TEST_F(AtomicUpdateTest, KilledAtAnyPointTheNextRunFindsTheInstallationWhole) {
  const Release release(256 * 1024);
  auto cli = [&](std::vector<std::string> extra, const std::string& out) {
    std::vector<std::string> args{"--yes", "--atomic", "--app-dir", dir / "app"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(server->HttpUrl("/quilvo.inf"));
    return std::make_unique<testing::Cli>(args, dir / "tmp", out);
  };
  auto reboot = [&] {
    for (const auto& e : std::filesystem::directory_iterator(dir / "tmp"))
      if (e.path().filename() != "home") std::filesystem::remove_all(e.path());
  };
  auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };

  // A run that is not cut: how many reports it makes.
  release.Install(dir);
  release.Publish(dir, *server);
  std::filesystem::remove_all(dir / "tmp/home");
  long total = 0;
  {
    auto run = cli({}, dir / "whole.out");
    ASSERT_EQ(run->ExitCode(), 0) << run->Output();
    total = lines(run->Output());
  }
  ASSERT_GT(total, 10);

  int cutInTheMiddle = 0;
  for (long at = 4; at < total; at += std::max<long>(1, total / 14)) {
    SCOPED_TRACE("killed after report " + std::to_string(at) + " of " + std::to_string(total));
    release.Install(dir);
    std::filesystem::remove_all(dir / "tmp/home");
    const std::string out = dir / ("cut" + std::to_string(at) + ".out");
    {
      auto run = cli({}, out);
      for (int i = 0; i < 20000 && lines(TempDir::Read(out)) < at; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      run->Signal(SIGKILL);
      run->Wait();
    }
    reboot();
    const std::string cut = release.State(dir);
    cutInTheMiddle += cut == "mixed";

    // A check is a run: it finishes the undo first, and says so.
    auto check = cli({"--check"}, out + ".check");
    check->ExitCode();
    const std::string after = release.State(dir);
    EXPECT_NE(after, "mixed") << TempDir::Read(out) << check->Output();
    if (cut == "mixed") {
      EXPECT_NE(check->Output().find("Interrupted update rolled back"), std::string::npos)
          << check->Output();
    }

    auto again = cli({}, out + ".again");
    EXPECT_EQ(again->ExitCode(), 0) << again->Output();
    EXPECT_EQ(release.State(dir), "new");
  }
  // The points chosen must include some inside the file step, or the test shows nothing.
  EXPECT_GT(cutInTheMiddle, 0);
}

}  // namespace
}  // namespace quilvo
