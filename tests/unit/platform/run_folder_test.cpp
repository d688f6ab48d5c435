// The sweeps of what killed runs leave, and the place of the locks that keep runs apart.
// Liveness is told by locks alone: the tests make live holders in this process and dead ones
// in child processes killed with SIGKILL, and age folders by setting their times.
#include "platform/run_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "platform/staged_file.h"
#include "platform/system_env.h"
#include "temp_dir.h"

namespace quilvo::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Runs make in a child process that is killed with SIGKILL once make has returned: what a
// run killed mid-way leaves. make's result travels back through a pipe.
std::string InKilledChild(const std::function<std::string()>& make) {
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    const std::string out = make() + "\n";
    if (write(p[1], out.data(), out.size()) < 0) _exit(1);
    pause();
    _exit(0);
  }
  close(p[1]);
  std::string out;
  char c;
  while (read(p[0], &c, 1) == 1 && c != '\n') out += c;
  close(p[0]);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return out;
}

void Age(const std::string& path, time_t seconds) {
  const time_t then = time(nullptr) - seconds;
  timespec times[2] = {{then, 0}, {then, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

constexpr time_t kYear = 365 * 24 * 3600;

TEST(SweepRunFolders, LiveRunsSurviveAtAnyAgeAndDeadOnesGo) {
  TempDir dir;
  const std::string parent = dir.path();
  std::string error;
  struct Case {
    const char* name;
    std::string folder;
    bool survives;
  };
  // Held by this process: a live run, however old its folder looks.
  std::unique_ptr<RunFolder> live = RunFolder::Create(parent, &error);
  ASSERT_TRUE(live) << error;
  std::unique_ptr<RunFolder> liveKept = RunFolder::Create(parent, &error);
  ASSERT_TRUE(liveKept) << error;
  liveKept->Keep();
  auto deadRun = [&](bool keep) {
    return InKilledChild([&] {
      std::unique_ptr<RunFolder> f = RunFolder::Create(parent, nullptr);
      if (keep) f->Keep();
      const std::string path = f->Path();
      f.release();  // killed before it could clean up
      return path;
    });
  };
  const std::string dead = deadRun(false);
  const std::string deadFresh = deadRun(false);
  const std::string deadKept = deadRun(true);
  const std::string deadKeptLong = deadRun(true);
  // A run that died between making its folder and locking it.
  fs::create_directories(parent + "/run-nolock");
  fs::create_directories(parent + "/run-nolk2");

  Age(live->Path(), kYear);
  Age(liveKept->Path() + ".keep", kYear);
  Age(dead, kYear);
  Age(deadKept + ".keep", 3600);
  Age(deadKeptLong + ".keep", 8 * 24 * 3600);
  Age(parent + "/run-nolock", 3600);
  const Case cases[] = {
      {"live, a year old", live->Path(), true},
      {"live and kept, a year old", liveKept->Path(), true},
      {"dead, a year old", dead, false},
      {"dead, just now", deadFresh, false},
      {"dead, kept an hour ago", deadKept, true},
      {"dead, kept eight days ago", deadKeptLong, false},
      {"never locked, an hour old", parent + "/run-nolock/", false},
      {"never locked, just made", parent + "/run-nolk2/", true},
  };
  EXPECT_EQ(SweepRunFolders(parent), 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(c.folder), c.survives) << c.folder;
  }
}

TEST(RemoveStaleTempFiles, RemovesOnlyWhatADeadWriterLeft) {
  TempDir dir;
  const std::string folder = dir.path();
  std::string error;
  StagedFile live;
  ASSERT_TRUE(live.Create(folder, &error)) << error;
  ASSERT_TRUE(live.Write("live", 4, &error));
  ASSERT_TRUE(live.Flush(&error));
  const std::string killed = InKilledChild([&] {
    StagedFile* f = new StagedFile;  // never destroyed: the writer is killed
    std::string why;
    if (!f->Create(folder, &why) || !f->Write("half", 4, &why) || !f->Flush(&why)) return why;
    return f->Path();
  });
  ASSERT_TRUE(fs::exists(killed)) << killed;
  dir.Write("WUPDabc123", "left by an earlier version, without a suffix");
  dir.Write("WUPDabc12.tmp", "not one of our names");
  dir.Write("report.tmp", "the user's");
  fs::create_directories(folder + "/WUPDfolder.tmp");
  fs::create_symlink(dir / "report.tmp", folder + "/WUPDlinked.tmp");

  EXPECT_EQ(RemoveStaleTempFiles(folder), 2);
  const std::set<std::string> left = Names(folder);
  EXPECT_TRUE(left.count(fs::path(live.Path()).filename().string())) << "a live writer's file";
  EXPECT_FALSE(left.count(fs::path(killed).filename().string()));
  EXPECT_FALSE(left.count("WUPDabc123"));
  for (const char* kept : {"WUPDabc12.tmp", "report.tmp", "WUPDfolder.tmp", "WUPDlinked.tmp"})
    EXPECT_TRUE(left.count(kept)) << kept;
  EXPECT_TRUE(live.Commit(dir / "done.txt", &error)) << error;
  EXPECT_EQ(TempDir::Read(dir / "done.txt"), "live");
}

// Stand-ins for a taken private folder are one process's each: those left empty by ended
// processes go, but never the caller's own, one still holding files, or one just made.
TEST(RemoveAbandonedTempFolders, RemovesOnlyOldEmptyStandIns) {
  TempDir dir;
  const std::string stem = dir / ("quilvo-" + std::to_string(geteuid()) + "-");
  for (const char* s : {"AAAAAA", "BBBBBB", "CCCCCC", "DDDDDD"}) fs::create_directories(stem + s);
  dir.Write("quilvo-" + std::to_string(geteuid()) + "-BBBBBB/run-x/file", "in use");
  fs::create_directories(dir / "other-AAAAAA");
  for (const std::string& p :
       {stem + "AAAAAA", stem + "BBBBBB", stem + "DDDDDD", dir / "other-AAAAAA"})
    Age(p, 3600);
  EXPECT_EQ(RemoveAbandonedTempFolders(dir.path(), stem + "DDDDDD/"), 1);
  EXPECT_FALSE(fs::exists(stem + "AAAAAA"));
  for (const std::string& p :
       {stem + "BBBBBB", stem + "CCCCCC", stem + "DDDDDD", dir / "other-AAAAAA"})
    EXPECT_TRUE(fs::exists(p)) << p;
}

// The private temporary folder's name taken by someone else (here a link to elsewhere, and a
// file) must not leave each process with locks of its own: every process of the user finds
// the same lock folder, private to the user, and never the taken name.
TEST(LockFolder, IsSharedByTheUsersProcessesWhenTheTemporaryFolderIsTaken) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> take;  // makes the name taken
    bool runtimeDir;                               // XDG_RUNTIME_DIR set to a private folder
  } cases[] = {
      {"a link, no runtime folder", [](const std::string& p) { fs::create_symlink("/tmp", p); },
       false},
      {"a file, no runtime folder", [](const std::string& p) { std::ofstream(p) << "x"; }, false},
      {"a link, a runtime folder", [](const std::string& p) { fs::create_symlink("/tmp", p); },
       true},
      {"nothing taken", [](const std::string&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directories(dir / "tmp");
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
    const std::string taken = dir / ("tmp/quilvo-" + std::to_string(geteuid()));
    c.take(taken);
    auto lockFolderOfANewProcess = [&] {
      return InKilledChild([&] {
        setenv("TMPDIR", (dir / "tmp").c_str(), 1);
        setenv("HOME", (dir / "home").c_str(), 1);
        if (c.runtimeDir)
          setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        else
          unsetenv("XDG_RUNTIME_DIR");
        return PosixSystemEnv().LockFolder();
      });
    };
    const std::string first = lockFolderOfANewProcess();
    const std::string second = lockFolderOfANewProcess();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    struct stat st {};
    ASSERT_EQ(lstat(first.c_str(), &st), 0) << first;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 077, 0u);
    if (std::string(c.name) == "nothing taken") {
      EXPECT_EQ(first, taken + "/");
    } else {
      EXPECT_NE(first.rfind(c.runtimeDir ? dir / "run/" : dir / "home/", 0), std::string::npos)
          << first;
    }
  }
}

}  // namespace
}  // namespace quilvo::platform
