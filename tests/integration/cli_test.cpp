// quilvo-update as its users run it: the real program in a child process, with its own
// private temporary folder, against control files on disk and on real servers. What is
// checked is what a script or a person relies on: the exit status, the last line, what the
// terminal receives, and what is left on disk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli_process.h"
#include "engine/dizuvoded.h"
#include "servers.h"
#include "temp_dir.h"

namespace quilvo {
namespace {

using testing::Cli;
using testing::TempDir;

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"tmp", "app", "server"}) std::filesystem::create_directories(dir / d);
    dir.Write("app/marker.dat", "old installation marker");
  }
  // The user's private temporary folder inside the test's TMPDIR.
  std::string Private() const { return dir / ("tmp/quilvo-" + std::to_string(geteuid())); }
  std::vector<std::string> RunFolders() const {
    std::vector<std::string> out;
    if (!std::filesystem::exists(Private())) return out;
    for (const auto& e : std::filesystem::directory_iterator(Private())) {
      if (e.path().filename().string().rfind("run-", 0) == 0) out.push_back(e.path());
    }
    return out;
  }
  // Temporary downloads anywhere in the private folder.
  int Downloads() const {
    int n = 0;
    if (!std::filesystem::exists(Private())) return 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(Private())) {
      if (e.path().filename().string().rfind("WUPD", 0) == 0) ++n;
    }
    return n;
  }
  int Run(const std::vector<std::string>& args, std::string* output = nullptr) {
    Cli cli(args, dir / "tmp", dir / ("log" + std::to_string(++m_runs) + ".txt"));
    const int code = cli.ExitCode();
    if (output) *output = cli.Output();
    return code;
  }
  // A size-based update of the installation in app/ (the marker has another size).
  static std::string Header() {
    return "[update]\nsignature=DizUvoded\nnewsize=3\nlocalversion={APP}\\marker.dat\n";
  }
  static std::string LastLine(const std::string& output) {
    std::string s = output;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s.substr(s.rfind('\n') + 1);
  }

  TempDir dir;
  int m_runs = 0;
};

TEST_F(CliTest, VersionIsPrintedAndStamped) {
  std::string out;
  ASSERT_EQ(Run({"--version"}, &out), 0);
  EXPECT_EQ(out,
            std::string("quilvo-update ") + QUILVO_VERSION + " (engine " + kEngineVersion + ")\n");
  EXPECT_EQ(TDizUvoded::VersionToStr(TDizUvoded::GetFileVersion(QUILVO_UPDATE_BIN)),
            QUILVO_VERSION);
}

// --wait-pid names the process whose end the restart waits for: another user's process, or
// none at all, would keep the helper waiting for nothing, so the option is refused at once.
TEST_F(CliTest, WaitPidMustBeTheUsersOwnProcess) {
  pid_t other = 1;
  pid_t child = -1;
  if (geteuid() == 0) {  // root's pid 1 is root's own: make a process of nobody's
    child = fork();
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
      pause();
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    other = child;
  }
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  struct Case {
    const char* name;
    pid_t pid;
    std::string says;
  } cases[] = {
      {"another user's", other, "is not one of yours"},
      {"no such process", gone, "there is no process"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    EXPECT_EQ(Run({"--wait-pid", std::to_string(c.pid), dir / "server/quilvo.inf"}, &out), 2)
        << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
  if (child > 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
}

// The outcomes a script acts on: the exit status and the last words.
TEST_F(CliTest, OutcomesOfARun) {
  dir.Write("server/data.txt", "new data");
  dir.Write("server/Quilvo2.ex_", "a new program");
  dir.Write("server/broken.cab", "MSCF and nothing of a cabinet");
  struct Case {
    const char* name;
    std::string control;  // "" for an oversized control file
    std::vector<std::string> options;
    int exitCode;
    std::string lastWords;  // in the last line
    std::string notInOutput;
    std::string installed;  // a file of app/ that must exist afterwards, when not empty
  };
  const std::string files = "[files]\ncount=1\n[file1]\nurl=$SRV/data.txt\ntargetdir={APP}\n";
  const std::vector<Case> cases = {
      {"an update", Header() + files, {}, 0, "Update installed.", "", "data.txt"},
      {"nothing new",
       "[update]\nsignature=DizUvoded\nnewsize=23\nlocalversion={APP}\\marker.dat\n" + files,
       {},
       0,
       "the installation is current",
       "Update installed",
       ""},
      {"nothing new, forced",
       "[update]\nsignature=DizUvoded\nnewsize=23\nlocalversion={APP}\\marker.dat\n" + files,
       {"--force"},
       0,
       "Update installed.",
       "",
       "data.txt"},
      {"a cabinet that does not unpack",
       Header() + "[files]\ncount=1\n[file1]\nurl=$SRV/broken.cab\ntargetdir={APP}\ncompressed=1\n",
       {},
       1,
       "not installed: broken.cab",
       "Update installed",
       ""},
      {"components that need a restart",
       Header() + "[application]\nappupdate=1\nappname=Quilvo2.exe\nappcomps=Quilvo2.ex_\n"
                  "[files]\ncount=1\n[file1]\nurl=$SRV/Quilvo2.ex_\n",
       {},
       3,
       "installed and the application started again once quilvo-update has ended",
       "Update installed",
       ""},
      {"a control file too large to read", "", {}, 1, "could not be checked", "is current", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir / "app/data.txt");
    const std::string control = dir / "server/quilvo.inf";
    if (c.control.empty()) {
      { std::ofstream f(control, std::ios::trunc); }
      std::filesystem::resize_file(control, (256ull << 20) + 1);
    } else {
      std::string ini = c.control;
      for (size_t p; (p = ini.find("$SRV")) != std::string::npos;)
        ini.replace(p, 4, dir / "server");
      dir.Write("server/quilvo.inf", ini);
    }
    std::vector<std::string> args{"--yes", "--app-dir", dir / "app"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(control);
    std::string out;
    EXPECT_EQ(Run(args, &out), c.exitCode) << out;
    EXPECT_NE(LastLine(out).find(c.lastWords), std::string::npos) << out;
    if (!c.notInOutput.empty()) {
      EXPECT_EQ(out.find(c.notInOutput), std::string::npos) << out;
    }
    if (!c.installed.empty()) {
      EXPECT_TRUE(std::filesystem::exists(dir / ("app/" + c.installed)));
    }
  }
  // The restart helper of the hand-off runs on after quilvo-update; its last line ends it.
  // The application it was to start again does not exist here, and the line says so.
  EXPECT_TRUE(TempDir::WaitForText(dir / "tmp/home/ZARUVAV.LOG", "UPD could not restart EXE: "));
  EXPECT_NE(TempDir::Read(dir / "tmp/home/ZARUVAV.LOG")
                .find("app/Quilvo2.exe: No such file or directory"),
            std::string::npos);
}

// --force is a repair: every listed file is fetched and put in place again, even one whose
// own check (here its size) says it is current, and the run ends as an installed update.
TEST_F(CliTest, ForceReinstallsFilesThatLookCurrent) {
  dir.Write("app/table.dat", "damaged table contents");
  dir.Write("server/table.dat", "the published contents");  // the same size
  dir.Write("server/quilvo.inf",
            "[update]\nsignature=DizUvoded\nnewsize=23\nlocalversion={APP}\\marker.dat\n"
            "[files]\ncount=1\n[file1]\nurl=" +
                dir / "server/table.dat" +
                "\ntargetdir={APP}\nnewsize=22\nlocalversion={APP}\\table.dat\n");
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string lastWords;
    std::string contents;
  } cases[] = {
      {"checked", {}, "the installation is current", "damaged table contents"},
      {"forced", {"--force"}, "Update installed.", "the published contents"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"--yes", "--app-dir", dir / "app"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(dir / "server/quilvo.inf");
    std::string out;
    EXPECT_EQ(Run(args, &out), 0) << out;
    EXPECT_NE(LastLine(out).find(c.lastWords), std::string::npos) << out;
    EXPECT_EQ(TempDir::Read(dir / "app/table.dat"), c.contents);
  }
}

// Texts from the server reach the terminal with their control characters made visible: no
// sequence of theirs may retitle the window, clear the screen or rewrite what was printed.
TEST_F(CliTest, ControlCharactersFromTheServerAreShownNotObeyed) {
  const std::string esc = "\x1b";
  dir.Write("server/quilvo.inf", Header() + "[action]\nmsg=Hi" + esc + "]0;owned\x07" + esc +
                                     "[2JHello\\nworld\n"
                                     "query=Go on?" +
                                     esc + "[1A \xC2\x9B" +
                                     "1m\n"
                                     "[files]\ncount=0\n");
  std::string out;
  Run({"--yes", "--app-dir", dir / "app", dir / "server/quilvo.inf"}, &out);
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
  EXPECT_EQ(out.find("\xC2\x9B"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x9b'), std::string::npos) << out;
  EXPECT_NE(out.find("Hi^[]0;owned^G^[[2JHello\nworld"), std::string::npos) << out;
  EXPECT_NE(out.find("Go on?^[[1A \\u009b1m"), std::string::npos) << out;
}

// Two installations updated at once by one user: the first waits at a question while the
// second runs from start to end. Each gets its own files, and both succeed.
TEST_F(CliTest, TwoRunsAtOnceKeepTheirOwnFiles) {
  for (const std::string who : {"x", "y"}) {
    dir.Write(who + "/app/marker.dat", "old installation marker");
    dir.Write(who + "/server/data.txt", "data of " + who);
    dir.Write(who + "/server/quilvo.inf", Header() + "[action]\nquery=Update " + who +
                                              "?\n[files]\ncount=1\n"
                                              "[file1]\nurl=" +
                                              dir / (who + "/server/data.txt") +
                                              "\ntargetdir={APP}\n");
  }
  Cli x({"--app-dir", dir / "x/app", dir / "x/server/quilvo.inf"}, dir / "tmp", dir / "x.txt");
  ASSERT_TRUE(x.WaitForOutput("Update x?")) << x.Output();

  std::string out;
  EXPECT_EQ(Run({"--yes", "--app-dir", dir / "y/app", dir / "y/server/quilvo.inf"}, &out), 0)
      << out;
  // Meanwhile another run on the installation that x is updating is turned away.
  EXPECT_EQ(Run({"--yes", "--app-dir", dir / "x/app", dir / "x/server/quilvo.inf"}, &out), 1)
      << out;
  EXPECT_NE(out.find("Another update of this installation is running"), std::string::npos) << out;
  EXPECT_EQ(out.find("is current"), std::string::npos) << out;

  x.Type("s\ns\n");
  EXPECT_EQ(x.ExitCode(), 0) << x.Output();
  EXPECT_EQ(TempDir::Read(dir / "x/app/data.txt"), "data of x");
  EXPECT_EQ(TempDir::Read(dir / "y/app/data.txt"), "data of y");
  EXPECT_TRUE(RunFolders().empty());
}

// Another user took the private temporary folder's name before us (here: a link to a folder
// of theirs). Each run then works in a stand-in of its own, but the installation's lock must
// still be one for all of them: the second run on it is turned away.
TEST_F(CliTest, TakenPrivateFolderStillKeepsRunsApart) {
  std::filesystem::create_directories(dir / "theirs");
  std::filesystem::create_symlink(dir / "theirs", Private());
  dir.Write("server/data.txt", "new data");
  dir.Write("server/quilvo.inf", Header() +
                                     "[action]\nquery=Update?\n[files]\ncount=1\n"
                                     "[file1]\nurl=" +
                                     dir / "server/data.txt" + "\ntargetdir={APP}\n");
  const std::vector<std::string> args{"--app-dir", dir / "app", dir / "server/quilvo.inf"};
  Cli first(args, dir / "tmp", dir / "first.txt");
  ASSERT_TRUE(first.WaitForOutput("Update?")) << first.Output();
  std::vector<std::string> yes{"--yes"};
  yes.insert(yes.end(), args.begin(), args.end());
  std::string out;
  EXPECT_EQ(Run(yes, &out), 1) << out;
  EXPECT_NE(out.find("Another update of this installation is running"), std::string::npos) << out;
  first.Type("s\ns\n");
  EXPECT_EQ(first.ExitCode(), 0) << first.Output();
  EXPECT_EQ(TempDir::Read(dir / "app/data.txt"), "new data");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "theirs")) << "nothing written into their folder";
}

// A run ended by SIGTERM cancels its download and removes its files; one killed outright
// cannot, and the next run removes what it left.
TEST_F(CliTest, InterruptedRunsLeaveNothingBehind) {
  testing::NginxServer nginx(dir / "server", {});
  testing::FaultServer slow;
  dir.Write("app/big.dat", "old");
  dir.Write("server/quilvo.inf", Header() + "[files]\ncount=1\n[file1]\nurl=" +
                                     slow.Url("/trickle/10000000/2000/50?big.dat") +
                                     "\ntargetdir={APP}\n");
  const std::vector<std::string> args{"--yes", "--app-dir", dir / "app",
                                      nginx.HttpUrl("/quilvo.inf")};
  for (int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    Cli cli(args, dir / "tmp", dir / ("signal" + std::to_string(sig) + ".txt"));
    // The control file's download has its temporary file too, for a moment: the one that
    // counts is big.dat's, which the slow server keeps open.
    auto downloading = [&] {
      return cli.Output().find("big.dat") != std::string::npos && Downloads() > 0;
    };
    for (int i = 0; i < 1000 && !downloading(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(downloading()) << cli.Output();
    cli.Signal(sig);
    const std::optional<int> status = cli.Wait(30000);
    ASSERT_TRUE(status) << "still running after the signal";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == sig) << cli.Output();
    EXPECT_EQ(TempDir::Read(dir / "app/big.dat"), "old");
    if (sig == SIGTERM) {
      EXPECT_TRUE(RunFolders().empty()) << cli.Output();
      EXPECT_EQ(Downloads(), 0);
    }
  }
  // The killed run's folder is still there; the next run, whatever it finds, removes it.
  ASSERT_EQ(RunFolders().size(), 1u);
  dir.Write("server/quilvo.inf", Header() + "[files]\ncount=0\n");
  Run(args);
  EXPECT_TRUE(RunFolders().empty());
  EXPECT_EQ(Downloads(), 0);
}

}  // namespace
}  // namespace quilvo
