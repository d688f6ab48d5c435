// The restart hand-off from end to end: quilvo-update fetches a new version of a program over
// nginx, hands it to the real restart helper and ends; the helper waits for the process it was
// given, puts the program in place and starts it again. Everything here is real: the server,
// the processes, the helper the engine carries, and the program whose version is checked.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli_process.h"
#include "restart/command_line.h"
#include "servers.h"
#include "temp_dir.h"

namespace quilvo {
namespace {

using testing::Cli;
using testing::NginxServer;
using testing::TempDir;

// The messages of the helper's lines in a log ("dd/mm/yyyy hh:nn:ss : [000] message").
std::vector<std::string> HelperMessages(const std::string& log) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t tag = line.find(" : [000] ");
    if (tag == 19) out.push_back(line.substr(tag + 9));
    start = end + 1;
  }
  return out;
}

// The process whose command line holds text, or 0 when none does.
pid_t FindProcess(const std::string& text) {
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = TempDir::Read(e.path() / "cmdline");
    for (char& c : cmdline) c = c == '\0' ? ' ' : c;
    if (cmdline.find(text) != std::string::npos) return std::stoi(name);
  }
  return 0;
}

bool WaitUntilGone(pid_t pid, int timeoutMs = 20000) {
  for (int waited = 0; waited <= timeoutMs; waited += 20) {
    if (kill(pid, 0) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class RestartHandOffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"tmp/home", "app", "server", "state"})
      std::filesystem::create_directories(dir / d);
    std::filesystem::copy_file(QUILVO_DEMO_APP_OLD, dir / "app/demo-app");
    std::filesystem::permissions(dir / "app/demo-app", std::filesystem::perms(0755));
    std::filesystem::copy_file(QUILVO_DEMO_APP_NEW, dir / "server/demo-app_NEW");
    server = std::make_unique<NginxServer>(dir / "server", NginxServer::Options{});
  }

  // A control file that offers the new program as an application component.
  void Publish(const std::string& appParam) {
    dir.Write("server/quilvo.inf",
              "[update]\nsignature=DizUvoded\nnewversion=2.5.0.0\nlocalversion={APP}\\demo-app\n"
              "[application]\nappupdate=1\nappname=demo-app\nappparam=" +
                  appParam +
                  "\nappcomps=demo-app_NEW\n"
                  "[files]\ncount=1\n[file1]\nurl=" +
                  server->HttpUrl("/demo-app_NEW") + "\n");
  }
  std::vector<std::string> Args(std::vector<std::string> extra) const {
    std::vector<std::string> args{"--log", Log(), "--app-dir", dir / "app"};
    args.insert(args.begin(), extra.begin(), extra.end());
    args.push_back(server->HttpUrl("/quilvo.inf"));
    return args;
  }
  std::string Log() const { return dir / "update.log"; }
  std::string HandOffFile() const { return dir / "tmp/home/ZARUVAV.INI"; }
  static std::string LastLine(std::string s) {
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s.substr(s.rfind('\n') + 1);
  }
  // The fields the helper was started with, from the engine's report of its command line.
  std::vector<std::string> SpawnedFields() const {
    const std::string log = TempDir::Read(Log());
    const size_t at = log.find("Spawn ");
    if (at == std::string::npos) return {};
    const size_t end = log.find(" (Status:", at);
    return restart::SplitHelperCommandLine(log.substr(at + 6, end - at - 6));
  }

  TempDir dir;
  std::unique_ptr<NginxServer> server;
};

// The host is quilvo-update itself: it hands off and ends, and the helper installs the new
// program and starts it with its parameters; the restarted program proves its version.
TEST_F(RestartHandOffTest, HostEndsAndTheApplicationRestartsAtTheNewVersion) {
  Publish("--write " + dir / "state/version.txt");
  Cli cli(Args({"--yes"}), dir / "tmp", dir / "out.txt");
  ASSERT_EQ(cli.ExitCode(), 3) << cli.Output();
  EXPECT_EQ(LastLine(cli.Output()),
            "Update handed over to the restart helper: demo-app_NEW will be installed and the "
            "application started again once quilvo-update has ended.");

  ASSERT_TRUE(TempDir::WaitForText(dir / "state/version.txt", "2.5.0.0\n")) << TempDir::Read(Log());
  ASSERT_TRUE(TempDir::WaitForText(Log(), "UPD has EXE restarted"));
  EXPECT_EQ(TempDir::Read(dir / "app/demo-app"), TempDir::Read(dir / "server/demo-app_NEW"));
  struct stat st {};
  ASSERT_EQ(stat((dir / "app/demo-app").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "the replaced program keeps its mode";
  EXPECT_FALSE(std::filesystem::exists(HandOffFile())) << "the helper deletes the hand-off file";

  const std::vector<std::string> fields = SpawnedFields();
  ASSERT_EQ(fields.size(), 6u) << TempDir::Read(Log());
  EXPECT_EQ(fields[0], std::to_string(cli.Pid())) << "the helper waits for the host";
  EXPECT_EQ(fields[1], "L");
  EXPECT_EQ(fields[2], dir / "app/demo-app");
  EXPECT_EQ(fields[3], "--write " + dir / "state/version.txt");
  const std::string& temp = fields[4];
  EXPECT_EQ(fields[5], "demo-app_NEW");

  const std::vector<std::string> messages = HelperMessages(TempDir::Read(Log()));
  ASSERT_EQ(messages.size(), 6u) << TempDir::Read(Log());
  EXPECT_EQ(messages[0], "UPD v2.0.4.0 started");
  EXPECT_EQ(messages[1], "UPD current directory: " + dir / "app");
  EXPECT_EQ(messages[2].rfind("UPD waited from ", 0), 0u) << messages[2];
  EXPECT_EQ(messages[3], "Upd copying file : " + temp + "demo-app_NEW to " + dir / "app/demo-app");
  EXPECT_EQ(messages[4],
            "UPD restart " + dir / "app/demo-app" + " --write " + dir / "state/version.txt");
  EXPECT_EQ(messages[5], "UPD has EXE restarted");
}

// A running application named by --wait-pid: the helper waits for it, whatever else ends.
// Meanwhile its hand-off file holds the log name beside what was there before. "null" (no
// restart) installs without starting anything.
TEST_F(RestartHandOffTest, HelperWaitsForTheRunningApplicationAndNullMeansNoRestart) {
  dir.Write("tmp/home/ZARUVAV.INI", "[Other]\r\nkeep=1\r\n[CONFIG]\r\nLOGFILENAME=old.log\r\n");
  Publish("--serve " + dir / "state");
  testing::ChildProcess app({dir / "app/demo-app", "--serve", dir / "state"}, dir / "app.out");
  ASSERT_TRUE(TempDir::WaitForText(dir / "state/demo-app.version", "2.4.2.0"));

  Cli cli(Args({"--yes", "--no-restart", "--wait-pid", std::to_string(app.Pid())}), dir / "tmp",
          dir / "out.txt");
  ASSERT_EQ(cli.ExitCode(), 3) << cli.Output();
  EXPECT_NE(LastLine(cli.Output())
                .find("will be installed once process " + std::to_string(app.Pid()) + " has ended"),
            std::string::npos)
      << cli.Output();
  const std::vector<std::string> fields = SpawnedFields();
  ASSERT_GE(fields.size(), 3u);
  EXPECT_EQ(fields[0], std::to_string(app.Pid()));
  EXPECT_EQ(fields[2], "null");

  // The helper is running, and past its start-up pause it would have acted had it not waited.
  const pid_t helper = FindProcess("wusetup.exe " + std::to_string(app.Pid()) + " L null");
  ASSERT_NE(helper, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(TempDir::Read(dir / "app/demo-app"), TempDir::Read(QUILVO_DEMO_APP_OLD));
  EXPECT_EQ(HelperMessages(TempDir::Read(Log())).size(), 0u);
  const std::string handOff = TempDir::Read(HandOffFile());
  EXPECT_NE(handOff.find("[Other]\r\nkeep=1\r\n"), std::string::npos) << handOff;
  EXPECT_NE(handOff.find("LOGFILENAME=" + Log() + "\r\n"), std::string::npos) << handOff;

  app.Stop();
  ASSERT_TRUE(WaitUntilGone(helper));
  EXPECT_EQ(TempDir::Read(dir / "app/demo-app"), TempDir::Read(dir / "server/demo-app_NEW"));
  EXPECT_FALSE(std::filesystem::exists(HandOffFile()));
  EXPECT_EQ(TempDir::Read(dir / "state/demo-app.version"), "stopped\n") << "nothing restarted";
  const std::string log = TempDir::Read(Log());
  EXPECT_NE(log.find("[000] Upd copying file : "), std::string::npos) << log;
  EXPECT_EQ(log.find("UPD restart"), std::string::npos) << log;
  EXPECT_EQ(log.find("UPD has EXE restarted"), std::string::npos) << log;
}

// Refusing the restart leaves the running program alone: nothing is written or started, and
// the components wait in their folder.
TEST_F(RestartHandOffTest, RefusedRestartChangesNothing) {
  Publish("--write " + dir / "state/version.txt");
  Cli cli(Args({}), dir / "tmp", dir / "out.txt");
  cli.Type("y\n");  // the update itself
  ASSERT_TRUE(cli.WaitForOutput("Encerre a Aplicação, para atualizar.")) << cli.Output();
  cli.Type("n\n");
  EXPECT_EQ(cli.ExitCode(), 1) << cli.Output();
  EXPECT_NE(
      LastLine(cli.Output()).find("wait for a restart of the application that did not happen"),
      std::string::npos)
      << cli.Output();
  EXPECT_FALSE(std::filesystem::exists(HandOffFile()));
  EXPECT_EQ(TempDir::Read(dir / "app/demo-app"), TempDir::Read(QUILVO_DEMO_APP_OLD));
  int helpers = 0, components = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "tmp")) {
    helpers += e.path().filename() == "wusetup.exe" || e.path().filename() == "wusetup.ex_";
    components += e.path().filename() == "demo-app_NEW";
  }
  EXPECT_EQ(helpers, 0);
  EXPECT_EQ(components, 1);
}

// All or nothing across the hand-off: the run's own file (notes.txt) is in place when the host
// ends; the helper copies the program, expands data.tx_, and then meets a cabinet that is
// not one. It puts back everything the update changed, the run's file included, and starts
// the old program.
TEST_F(RestartHandOffTest, AComponentThatFailsUndoesTheWholeUpdate) {
  dir.Write("app/notes.txt", "old notes\n");
  dir.Write("app/data.txt", "old data\n");
  dir.Write("server/notes.txt", "new notes\n");
  dir.Write("server/bad.cab", "MSCF but not a cabinet at all");
  dir.Write("src/data.txt", "new data, expanded by the helper\n");
  ASSERT_EQ(std::system(("mscompress '" + dir / "src/data.txt" + "'").c_str()), 0);
  std::string szdd = TempDir::Read(dir / "src/data.txt_");
  ASSERT_GT(szdd.size(), 14u);
  szdd[9] = 't';
  dir.Write("server/data.tx_", szdd);
  auto url = [&](const std::string& f) { return server->HttpUrl("/" + f); };
  dir.Write("server/quilvo.inf",
            "[update]\nsignature=DizUvoded\nnewversion=2.5.0.0\nlocalversion={APP}\\demo-app\n"
            "[application]\nappupdate=1\nappname=demo-app\nappparam=--write " +
                dir / "state/version.txt" +
                "\nappcomps=demo-app_NEW data.tx_ bad.cab\n"
                "[files]\ncount=4\n[file1]\nurl=" +
                url("notes.txt") + "\ntargetdir={APP}\n" + "[file2]\nurl=" + url("demo-app_NEW") +
                "\n[file3]\nurl=" + url("data.tx_") + "\n[file4]\nurl=" + url("bad.cab") + "\n");
  Cli cli(Args({"--yes", "--atomic"}), dir / "tmp", dir / "out.txt");
  ASSERT_EQ(cli.ExitCode(), 3) << cli.Output();
  ASSERT_TRUE(TempDir::WaitForText(Log(), "UPD has EXE restarted")) << TempDir::Read(Log());
  const std::string log = TempDir::Read(Log());
  EXPECT_NE(log.find("Upd lzexpand"), std::string::npos) << "the second component was expanded";
  EXPECT_NE(log.find("UPD update rolled back, the installation is as before: 1 component(s) "
                     "failed; 3 files put back"),
            std::string::npos)
      << log;
  EXPECT_EQ(TempDir::Read(dir / "app/demo-app"), TempDir::Read(QUILVO_DEMO_APP_OLD));
  EXPECT_EQ(TempDir::Read(dir / "app/data.txt"), "old data\n");
  EXPECT_EQ(TempDir::Read(dir / "app/notes.txt"), "old notes\n");
  EXPECT_TRUE(TempDir::WaitForText(dir / "state/version.txt", "2.4.2.0\n"));
}

// A helper killed in the middle of its components (here while it runs the third, a program
// that waits) leaves the installation half new. The next run (here a check) undoes the
// helper's part and the run it belonged to before anything else: the old program and the old
// data come back.
TEST_F(RestartHandOffTest, AKilledHelperIsUndoneByTheNextRun) {
  dir.Write("app/big.dat", "old big data\n");
  dir.Write("server/big.dat_NEW", std::string(1 << 20, 'n'));
  dir.Write("server/wait.EXE", "#!/bin/sh\ntouch '" + dir / "state/waiting" + "'\nsleep 60\n");
  auto url = [&](const std::string& f) { return server->HttpUrl("/" + f); };
  dir.Write("server/quilvo.inf",
            "[update]\nsignature=DizUvoded\nnewversion=2.5.0.0\nlocalversion={APP}\\demo-app\n"
            "[application]\nappupdate=1\nappname=demo-app\n"
            "appcomps=demo-app_NEW big.dat_NEW wait.EXE\n"
            "[files]\ncount=3\n[file1]\nurl=" +
                url("demo-app_NEW") + "\n[file2]\nurl=" + url("big.dat_NEW") +
                "\n[file3]\nurl=" + url("wait.EXE") + "\n");
  Cli cli(Args({"--yes", "--atomic"}), dir / "tmp", dir / "out.txt");
  ASSERT_EQ(cli.ExitCode(), 3) << cli.Output();
  for (int i = 0; i < 1500 && !std::filesystem::exists(dir / "state/waiting"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(std::filesystem::exists(dir / "state/waiting")) << TempDir::Read(Log());
  // This test's own helper and program (others may run at the same time): the helper's
  // command line names this installation's program, the program lies in this test's folder.
  const pid_t helper = FindProcess("wusetup.exe " + std::to_string(cli.Pid()) + " L ");
  ASSERT_NE(helper, 0);
  kill(helper, SIGKILL);
  ASSERT_TRUE(WaitUntilGone(helper));
  if (const pid_t waiting = FindProcess(dir / "tmp")) kill(waiting, SIGKILL);
  EXPECT_EQ(TempDir::Read(dir / "app/demo-app"), TempDir::Read(QUILVO_DEMO_APP_NEW));
  EXPECT_EQ(TempDir::Read(dir / "app/big.dat"), std::string(1 << 20, 'n'));

  Cli check(Args({"--check"}), dir / "tmp", dir / "check.txt");
  check.ExitCode();
  EXPECT_NE(check.Output().find("Interrupted update rolled back : 2 files put back"),
            std::string::npos)
      << check.Output();
  EXPECT_EQ(TempDir::Read(dir / "app/demo-app"), TempDir::Read(QUILVO_DEMO_APP_OLD));
  EXPECT_EQ(TempDir::Read(dir / "app/big.dat"), "old big data\n");
}

// The start check: the new program ends at once, with a failure status or by a signal. The
// helper puts the old one back and starts it, and says why.
TEST_F(RestartHandOffTest, AnUpdatedApplicationThatDoesNotStartIsPutBack) {
  struct Case {
    const char* name;
    const char* program;
    const char* how;
  } cases[] = {{"exits with status 1", "#!/bin/sh\nexit 1\n", "exit status 1"},
               {"killed by a signal", "#!/bin/sh\nkill -9 $$\n", "signal 9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Log());
    std::filesystem::remove(dir / "state/version.txt");
    dir.Write("server/demo-app_NEW", c.program);
    Publish("--write " + dir / "state/version.txt");
    Cli cli(Args({"--yes", "--atomic", "--start-check", "3000"}), dir / "tmp", dir / "out.txt");
    ASSERT_EQ(cli.ExitCode(), 3) << cli.Output();
    ASSERT_TRUE(TempDir::WaitForText(dir / "state/version.txt", "2.4.2.0\n"))
        << TempDir::Read(Log());
    ASSERT_TRUE(TempDir::WaitForText(Log(), "UPD has EXE restarted"));
    const std::string log = TempDir::Read(Log());
    EXPECT_NE(log.find(std::string("UPD the updated application did not start (") + c.how + ")"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("UPD update rolled back, the installation is as before: the updated "
                       "application did not start; 1 file put back"),
              std::string::npos)
        << log;
    EXPECT_EQ(TempDir::Read(dir / "app/demo-app"), TempDir::Read(QUILVO_DEMO_APP_OLD));
  }
}

}  // namespace
}  // namespace quilvo
