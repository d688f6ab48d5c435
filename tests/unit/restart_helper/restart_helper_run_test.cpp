// The built wusetup.exe run as the host's engine runs it: a child process with one argument,
// in a working directory of its own, with the documents folder and the private temporary
// folder in test-owned folders. Hosts are real processes; cabinets come from gcab and SZDD
// files from the project's compressor and from mscompress.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "patcher/zstd_patch.h"
#include "platform/run_folder.h"
#include "platform/staged_file.h"
#include "restart_helper/host_wait.h"
#include "temp_dir.h"

extern char** environ;

namespace quilvo::restart_helper {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Clock = std::chrono::steady_clock;
using platform::ProcessStartTime;

constexpr auto kLimit = std::chrono::seconds(60);

std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

int RunShell(const std::string& command) {
  const int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

bool HaveTool(const std::string& name) {
  return RunShell("command -v " + name + " >/dev/null") == 0;
}

void WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  chmod(path.c_str(), mode);
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A process of our own, ended and reaped by pid.
class Child {
 public:
  Child() = default;
  explicit Child(pid_t pid) : m_pid(pid) {}
  Child(Child&& o) noexcept : m_pid(o.m_pid) { o.m_pid = -1; }
  Child& operator=(Child&& o) noexcept {
    Kill();
    m_pid = o.m_pid;
    o.m_pid = -1;
    return *this;
  }
  ~Child() { Kill(); }

  pid_t pid() const { return m_pid; }
  bool Running() const { return m_pid > 0; }

  void Kill(int sig = SIGKILL) {
    if (m_pid <= 0) return;
    kill(m_pid, sig);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
  // Waits for the child to exit, at most kLimit; false (and the child killed) after that.
  bool Wait() {
    const auto end = Clock::now() + kLimit;
    while (Clock::now() < end) {
      const pid_t r = waitpid(m_pid, nullptr, WNOHANG);
      if (r == m_pid || r < 0) {
        m_pid = -1;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Kill();
    return false;
  }
  bool Exited() {
    if (m_pid <= 0) return true;
    if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
      m_pid = -1;
      return true;
    }
    return false;
  }

 private:
  pid_t m_pid = -1;
};

Child Spawn(const std::vector<std::string>& argv, const std::string& cwd,
            const std::map<std::string, std::string>& env) {
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!env.count(entry.substr(0, entry.find('=')))) envStore.push_back(entry);
  }
  for (const auto& [k, v] : env) envStore.push_back(k + "=" + v);
  std::vector<char*> argvp, envp;
  std::vector<std::string> argvStore = argv;
  for (auto& a : argvStore) argvp.push_back(a.data());
  argvp.push_back(nullptr);
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    execve(argvp[0], argvp.data(), envp.data());
    _exit(127);
  }
  return Child(pid);
}

// A process id that no process has: a child that has exited and been reaped.
pid_t GonePid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// True while process pid is blocked in poll(), where the helper waits for its host.
bool BlockedInPoll(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string syscall = ReadFile(proc + "/syscall").value_or("");
  if (syscall.rfind("7 ", 0) == 0 || syscall.rfind("271 ", 0) == 0) return true;
  return ReadFile(proc + "/wchan").value_or("").find("poll") != std::string::npos;
}

class HelperRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_wd);
    fs::create_directories(m_docs);
    fs::create_directories(m_tmpBase);
    fs::create_directories(m_bin);
    fs::create_directories(m_temp);
    m_wdReal = fs::canonical(m_wd).string();
  }

  // Runs the helper with the whole line as one argument, as the host starts it.
  Child Start(const std::string& line) {
    return Spawn({QUILVO_WUSETUP, line}, m_wd,
                 {{"HOME", m_docs},
                  {"XDG_DOCUMENTS_DIR", m_docs},
                  {"XDG_CONFIG_HOME", m_dir / "config"},
                  {"TMPDIR", m_tmpBase},
                  {"PATH", m_bin + ":" + std::string(std::getenv("PATH"))}});
  }
  void Run(const std::string& line) {
    Child helper = Start(line);
    ASSERT_TRUE(helper.Wait()) << "the helper did not end";
  }
  // The line of a run whose host has gone: the components, no restart.
  std::string Line(const std::string& components, const std::string& logging = "L") {
    return std::to_string(GonePid()) + " " + logging + " null \" \" \"" + m_temp + "/\" " +
           components;
  }

  // The messages of the log's lines, checked for the line layout on the way.
  std::vector<std::string> Messages(const std::string& log) {
    std::vector<std::string> out;
    const std::string text = ReadFile(log).value_or("");
    static const std::regex kLine(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d : \[000\] (.*))");
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = text.find("\r\n", start);
      EXPECT_NE(end, std::string::npos) << "a line without CR LF";
      if (end == std::string::npos) break;
      const std::string line = text.substr(start, end - start);
      std::smatch m;
      EXPECT_TRUE(std::regex_match(line, m, kLine)) << line;
      out.push_back(m.size() > 1 ? m[1].str() : line);
      start = end + 2;
    }
    return out;
  }
  std::vector<std::string> Messages() { return Messages(m_docs + "/ZARUVAV.LOG"); }
  // The messages after the three start lines.
  std::vector<std::string> WorkMessages() {
    std::vector<std::string> all = Messages();
    EXPECT_GE(all.size(), 3u);
    if (all.size() >= 3) all.erase(all.begin(), all.begin() + 3);
    return all;
  }

  TempDir m_dir;
  std::string m_wd = m_dir / "app";
  std::string m_wdReal;
  std::string m_docs = m_dir / "docs";
  std::string m_tmpBase = m_dir / "tmp";
  std::string m_bin = m_dir / "bin";
  std::string m_temp = m_dir / "comps";
};

TEST_F(HelperRun, FirstFieldNotANumberDoesNothing) {
  const std::string handOff = "[CONFIG]\r\nLOGFILENAME=x.log\r\n";
  for (const std::string& line : {std::string("abc L null \" \" \"" + m_temp + "/\" a.txt_NEW"),
                                  std::string("12x L null"), std::string("")}) {
    SCOPED_TRACE(line);
    WriteFile(m_docs + "/ZARUVAV.INI", handOff);
    WriteFile(m_temp + "/a.txt_NEW", "new");
    WriteFile(m_wd + "/a.txt", "old");
    Run(line);
    EXPECT_EQ(ReadFile(m_docs + "/ZARUVAV.INI"), handOff);
    EXPECT_EQ(ReadFile(m_wd + "/a.txt"), "old");
    EXPECT_FALSE(fs::exists(m_docs + "/x.log"));
    EXPECT_FALSE(fs::exists(m_docs + "/ZARUVAV.LOG"));
  }
}

TEST_F(HelperRun, HandOffFileNamesTheLogAndIsDeleted) {
  struct Case {
    const char* name;
    std::optional<std::string> handOff;
    std::string log;
  } cases[] = {
      {"no hand-off file", std::nullopt, m_docs + "/ZARUVAV.LOG"},
      {"no key", "[OTHER]\r\nA=1\r\n", m_docs + "/ZARUVAV.LOG"},
      {"bare name", "[OTHER]\r\nA=1\r\n[CONFIG]\r\nLOGFILENAME=upd.log\r\n", m_docs + "/upd.log"},
      {"relative path", "[config]\nlogfilename=logs\\upd.log\n", m_wd + "/logs/upd.log"},
      {"{APP}", "[CONFIG]\nLOGFILENAME={APP}\\engine.log\n", m_wd + "/engine.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.handOff) WriteFile(m_docs + "/ZARUVAV.INI", *c.handOff);
    Run(Line(""));
    EXPECT_FALSE(fs::exists(m_docs + "/ZARUVAV.INI"));
    const std::vector<std::string> lines = Messages(c.log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "UPD v2.0.4.0 started");
    EXPECT_EQ(lines[1], "UPD current directory: " + m_wdReal);
    EXPECT_TRUE(std::regex_match(
        lines[2], std::regex(R"(UPD waited from \d\d/\d\d/\d{4} \d\d:\d\d:\d\d:\d{3} to )"
                             R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d:\d{3} for application close)")))
        << lines[2];
    fs::remove(c.log);
  }
}

// A hand-off file that someone else could have written may name any file as the log: it is
// neither read nor deleted, and the helper says so in the default log, whatever the switch.
TEST_F(HelperRun, HandOffFileOthersControlIsIgnored) {
  struct Case {
    const char* name;
    mode_t mode;
    bool otherOwner;
  } cases[] = {
      {"writable by others", 0666, false},
      {"another user's", 0644, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherOwner && geteuid() != 0) continue;  // only root can give a file away
    const std::string ini = m_docs + "/ZARUVAV.INI";
    WriteFile(ini, "[CONFIG]\nLOGFILENAME=" + m_dir / "victim.log" + "\n", c.mode);
    chmod(ini.c_str(), c.mode);  // whatever the umask
    if (c.otherOwner) {
      ASSERT_EQ(chown(ini.c_str(), 65534, 65534), 0);
    }
    fs::remove(m_docs + "/ZARUVAV.LOG");
    Run(Line("", "X"));
    EXPECT_FALSE(fs::exists(m_dir / "victim.log"));
    EXPECT_TRUE(fs::exists(ini)) << "not ours to delete";
    const std::vector<std::string> lines = Messages();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("UPD hand-off file ignored: " + ini + ": ", 0), 0u) << lines[0];
    fs::remove(ini);
  }
}

TEST_F(HelperRun, HandOffFileThatIsALinkIsRemovedNotFollowed) {
  const std::string elsewhere = m_dir / "elsewhere.ini";
  WriteFile(elsewhere, "[CONFIG]\nLOGFILENAME=stolen.log\n");
  fs::create_symlink(elsewhere, m_docs + "/ZARUVAV.INI");
  Run(Line(""));
  EXPECT_FALSE(fs::is_symlink(m_docs + "/ZARUVAV.INI"));
  EXPECT_TRUE(fs::exists(elsewhere));
  EXPECT_FALSE(fs::exists(m_docs + "/stolen.log"));
  EXPECT_EQ(Messages().size(), 3u);
}

TEST_F(HelperRun, WaitsForTheHostBeforeTouchingAnything) {
  WriteFile(m_docs + "/ZARUVAV.INI", "[CONFIG]\nLOGFILENAME=ZARUVAV.LOG\n");
  WriteFile(m_temp + "/app.bin_NEW", "new");
  WriteFile(m_wd + "/app.bin", "old");
  Child host = Spawn({"/bin/sleep", "1000"}, m_wd, {});
  Child helper =
      Start(std::to_string(host.pid()) + " L null \" \" \"" + m_temp + "/\" app.bin_NEW");
  const auto end = Clock::now() + kLimit;
  while (!BlockedInPoll(helper.pid()) && !helper.Exited() && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(BlockedInPoll(helper.pid())) << "the helper did not wait for its host";
  EXPECT_EQ(ReadFile(m_wd + "/app.bin"), "old");
  EXPECT_TRUE(fs::exists(m_docs + "/ZARUVAV.INI"));
  EXPECT_FALSE(fs::exists(m_docs + "/ZARUVAV.LOG"));

  host.Kill();
  ASSERT_TRUE(helper.Wait());
  EXPECT_EQ(ReadFile(m_wd + "/app.bin"), "new");
  EXPECT_FALSE(fs::exists(m_docs + "/ZARUVAV.INI"));
}

// A process of another user (for root, one that has dropped to nobody), kept until the
// object goes.
Child OtherUsersProcess() {
  if (geteuid() != 0) return Child();  // pid 1 serves
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    pause();
    _exit(0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return Child(pid);
}

// The helper waits only for the program that handed over: not for another user's process
// (it would wait for as long as that runs), and not for one that took over the host's id
// before the helper started (the hand-off gives the host's start time).
TEST_F(HelperRun, WaitsOnlyForTheHostThatHandedOver) {
  Child sleeper = Spawn({"/bin/sleep", "1000"}, m_wd, {});
  Child other = OtherUsersProcess();
  const pid_t otherPid = other.Running() ? other.pid() : 1;
  const std::optional<unsigned long long> sleeperStart = ProcessStartTime(sleeper.pid());
  ASSERT_TRUE(sleeperStart);
  struct Case {
    const char* name;
    pid_t pid;
    std::string hostStart;
    std::string why;
  } cases[] = {
      {"another user's", otherPid, "", "it is another user's"},
      {"another start time", sleeper.pid(), std::to_string(*sleeperStart + 1),
       "it is not the program that handed over"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(m_docs + "/ZARUVAV.INI",
              "[CONFIG]\r\nLOGFILENAME=ZARUVAV.LOG\r\n" +
                  (c.hostStart.empty() ? std::string() : "HOSTSTART=" + c.hostStart + "\r\n"));
    fs::remove(m_docs + "/ZARUVAV.LOG");
    Child helper = Start(std::to_string(c.pid) + " X null \" \" \"" + m_temp + "/\"");
    ASSERT_TRUE(helper.Wait()) << "the helper waited";
    EXPECT_FALSE(fs::exists(m_docs + "/ZARUVAV.INI"));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"UPD process " + std::to_string(c.pid) +
                                                    " not waited for: " + c.why}));
  }
  EXPECT_FALSE(sleeper.Exited());
}

TEST_F(HelperRun, HostThatStartedAfterTheHelperIsNotWaitedFor) {
  // The waiter plays the helper: it starts first and learns the id of a process that started
  // after it, as a host's id taken over by a newer process would be.
  int toWaiter[2];
  ASSERT_EQ(pipe(toWaiter), 0);
  const pid_t waiterPid = fork();
  if (waiterPid == 0) {
    close(toWaiter[1]);
    pid_t pid = 0;
    if (read(toWaiter[0], &pid, sizeof pid) != sizeof pid) _exit(2);
    WaitForHost(pid);
    _exit(0);
  }
  Child waiter(waiterPid);
  close(toWaiter[0]);
  // Start times count in clock ticks: the newer process must start in a later one.
  const std::optional<unsigned long long> waiterStart = ProcessStartTime(waiter.pid());
  ASSERT_TRUE(waiterStart);
  Child newer;
  while (true) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    newer = Spawn({"/bin/sleep", "1000"}, m_wd, {});
    const std::optional<unsigned long long> start = ProcessStartTime(newer.pid());
    ASSERT_TRUE(start);
    if (*start > *waiterStart) break;
    newer.Kill();
  }
  const pid_t pid = newer.pid();
  ASSERT_EQ(write(toWaiter[1], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
  close(toWaiter[1]);
  EXPECT_TRUE(waiter.Wait()) << "waited for a process that started after the waiter";
  EXPECT_FALSE(newer.Exited());
}

TEST_F(HelperRun, EachComponentKindOnce) {
  ASSERT_TRUE(HaveTool("gcab") && HaveTool("mscompress")) << "gcab and mscompress are needed";
  const std::string T = m_temp + "/";
  const std::string D = m_wdReal + "/";
  // Replacement copy, named in another case than the file; the replaced file's mode stays.
  WriteFile(T + "app.exe_NEW", "new program");
  WriteFile(m_wd + "/app.exe", "old program", 0750);
  // Cabinet with a nested entry.
  WriteFile(m_dir / "cabsrc/a.txt", "cab a");
  WriteFile(m_dir / "cabsrc/sub/b.txt", "cab b");
  ASSERT_EQ(RunShell("cd " + Quote(m_dir / "cabsrc") + " && gcab -c " + Quote(T + "bundle.cab") +
                     " a.txt sub/b.txt"),
            0);
  // SZDD from the project's compressor (stored character 't') and from mscompress (none).
  WriteFile(m_dir / "lz/data.txt", std::string(5000, 'd') + "end");
  ASSERT_EQ(RunShell(Quote(QUILVO_SZDD_COMPRESS) + " " + Quote(m_dir / "lz/data.txt") + " " +
                     Quote(T + "data.tx_")),
            0);
  // mscompress mangles inputs of a few bytes (msexpand reads them back wrong too).
  const std::string notes = "notes from mscompress, long enough for its encoder\n";
  WriteFile(m_dir / "lz/notes.txt", notes);
  ASSERT_EQ(RunShell("cd " + Quote(m_dir / "lz") + " && mscompress notes.txt && mv notes.txt_ " +
                     Quote(T)),
            0);
  // Not compressed at all: copied, its source kept.
  WriteFile(T + "plain.md", "plain");
  // A program that leaves a marker in the working directory; written without the exec bit.
  WriteFile(T + "setup.EXE", "#!/bin/sh\necho \"ran with $# arguments\" > marker\n", 0644);
  // A patch, applied by the patch tool found on PATH, which records its arguments.
  WriteFile(T + "app.PAT", "patch bytes");
  WriteFile(m_bin + "/patcher.exe",
            "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$PWD/patcher-args\"\n", 0755);

  Run(Line("app.exe_new bundle.cab data.tx_ notes.txt_ plain.md setup.EXE app.PAT"));

  EXPECT_EQ(ReadFile(m_wd + "/app.exe"), "new program");
  EXPECT_EQ(fs::status(m_wd + "/app.exe").permissions() & fs::perms::all,
            static_cast<fs::perms>(0750));
  EXPECT_TRUE(fs::exists(T + "app.exe_NEW"));
  EXPECT_EQ(ReadFile(m_wd + "/a.txt"), "cab a");
  EXPECT_EQ(ReadFile(m_wd + "/sub/b.txt"), "cab b");
  EXPECT_FALSE(fs::exists(T + "bundle.cab"));
  EXPECT_EQ(ReadFile(m_wd + "/data.txt"), std::string(5000, 'd') + "end");
  EXPECT_TRUE(fs::exists(T + "data.tx_"));
  EXPECT_EQ(ReadFile(m_wd + "/notes.txt"), notes);
  EXPECT_EQ(ReadFile(m_wd + "/plain.md"), "plain");
  EXPECT_EQ(ReadFile(T + "plain.md"), "plain");
  EXPECT_EQ(ReadFile(m_wd + "/marker"), "ran with 0 arguments\n");
  EXPECT_FALSE(fs::exists(T + "setup.EXE"));
  EXPECT_EQ(ReadFile(m_wd + "/patcher-args"), "-v\n" + T + "app.PAT\napp.EXE\n>>ZARUVAVLOG\n");
  EXPECT_FALSE(fs::exists(T + "app.PAT"));

  EXPECT_EQ(WorkMessages(), (std::vector<std::string>{
                                "Upd copying file : " + T + "app.exe_NEW to " + D + "app.exe",
                                "Upd cab extract bundle.cab " + D,
                                "Upd lzexpand data.tx_ " + D,
                                "Upd lzexpand dest. filename data.txt",
                                "Upd lzexpand notes.txt_ " + D,
                                "Upd lzexpand dest. filename notes.txt",
                                "Upd lzexpand plain.md " + D,
                                "Upd lzexpand dest. filename plain.md",
                                "Upd execute setup.EXE " + D,
                            }));
}

TEST_F(HelperRun, ProgramsReplacedFromArchivesStayExecutable) {
  ASSERT_TRUE(HaveTool("gcab")) << "gcab is needed";
  const std::string T = m_temp + "/";
  // The installed programs, and what replaces them: an LZ component and a cabinet entry. A
  // file that replaces nothing gets the usual bits of a new file, not a program's.
  WriteFile(m_wd + "/run.sh", "#!/bin/sh\necho old\n", 0755);
  WriteFile(m_wd + "/bin/tool.sh", "#!/bin/sh\necho old tool\n", 0750);
  WriteFile(m_dir / "lz/run.sh", "#!/bin/sh\necho new\n");
  ASSERT_EQ(RunShell(Quote(QUILVO_SZDD_COMPRESS) + " " + Quote(m_dir / "lz/run.sh") + " " +
                     Quote(T + "run.s_")),
            0);
  WriteFile(m_dir / "cabsrc/bin/tool.sh", "#!/bin/sh\necho new tool\n");
  WriteFile(m_dir / "cabsrc/bin/fresh.txt", "fresh");
  ASSERT_EQ(RunShell("cd " + Quote(m_dir / "cabsrc") + " && gcab -c " + Quote(T + "tools.cab") +
                     " bin/tool.sh bin/fresh.txt"),
            0);

  Run(Line("run.s_ tools.cab"));

  struct Case {
    const char* file;
    std::string contents;
    fs::perms mode;
  } cases[] = {
      {"run.sh", "#!/bin/sh\necho new\n", static_cast<fs::perms>(0755)},
      {"bin/tool.sh", "#!/bin/sh\necho new tool\n", static_cast<fs::perms>(0750)},
      {"bin/fresh.txt", "fresh", static_cast<fs::perms>(0666 & ~CurrentUmask())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(ReadFile(m_wd + "/" + c.file), c.contents);
    EXPECT_EQ(fs::status(m_wd + "/" + c.file).permissions() & fs::perms::all, c.mode);
  }
}

TEST_F(HelperRun, ApplicationThatCannotStartIsLoggedAsAFailure) {
  WriteFile(m_wd + "/noexec.sh", "#!/bin/sh\ntouch started\n", 0644);
  struct Case {
    const char* name;
    std::string app;
    std::string reason;
  } cases[] = {
      {"missing", m_wd + "/gone.sh", "No such file or directory"},
      {"no exec bit", m_wd + "/noexec.sh", "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(m_docs + "/ZARUVAV.LOG");
    // Logging off: the outcome of the restart is written all the same.
    Run(std::to_string(GonePid()) + " X \"" + c.app + "\" \" \" \"" + m_temp + "/\"");
    const std::vector<std::string> lines = Messages();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("UPD could not restart EXE: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.app), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    EXPECT_FALSE(fs::exists(m_wd + "/started"));
  }
}

// An update run of the installation holds its lock: the helper waits for it before it
// touches anything, and holds the lock itself while it installs. Before it starts, what a
// killed writer left beside the targets goes; a live writer's file stays.
TEST_F(HelperRun, WaitsForTheInstallationsRunLockAndSweepsOnlyDeadLeftovers) {
  const std::string locks = m_tmpBase + "/quilvo-" + std::to_string(geteuid()) + "/";
  fs::create_directories(locks);
  fs::permissions(locks, fs::perms::owner_all);
  bool busy = false;
  std::string error;
  std::unique_ptr<platform::FileLock> run =
      platform::FileLock::TryAcquire(platform::InstallationLockPath(locks, m_wd), &busy, &error);
  ASSERT_TRUE(run) << error;
  WriteFile(m_temp + "/app.bin_NEW", "new");
  WriteFile(m_wd + "/app.bin", "old");
  WriteFile(m_wd + "/WUPDdead01.tmp", "left by a killed writer");
  platform::StagedFile live;
  ASSERT_TRUE(live.Create(m_wd, &error)) << error;

  Child helper = Start(Line("app.bin_NEW"));
  // Blocked in flock() (syscall 73), waiting for the run.
  const auto end = Clock::now() + kLimit;
  while (
      ReadFile("/proc/" + std::to_string(helper.pid()) + "/syscall").value_or("").rfind("73 ", 0) !=
          0 &&
      !helper.Exited() && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(helper.Exited()) << "the helper did not wait for the run";
  EXPECT_EQ(ReadFile(m_wd + "/app.bin"), "old");
  // While it waits, a second run is still kept out; once the first ends, the helper has it.
  run.reset();
  ASSERT_TRUE(helper.Wait());
  EXPECT_EQ(ReadFile(m_wd + "/app.bin"), "new");
  EXPECT_FALSE(fs::exists(m_wd + "/WUPDdead01.tmp"));
  EXPECT_TRUE(fs::exists(live.Path()));
  const std::vector<std::string> lines = WorkMessages();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Upd waited for another update of this installation to end");
}

// A component that does not unpack leaves the installed file as it was and no temporary file
// beside it; the log says what happened; the package stays in the temporary folder, where
// the next hand-off (or a person) finds it.
TEST_F(HelperRun, ComponentsThatDoNotUnpackAreLoggedAndKept) {
  ASSERT_TRUE(HaveTool("gcab")) << "gcab is needed";
  const std::string T = m_temp + "/";
  const std::string D = m_wdReal + "/";
  WriteFile(m_dir / "lz/data.txt", std::string(20000, 'd'));
  ASSERT_EQ(RunShell(Quote(QUILVO_SZDD_COMPRESS) + " " + Quote(m_dir / "lz/data.txt") + " " +
                     Quote(m_dir / "lz/data.tx_")),
            0);
  const std::string szdd = *ReadFile(m_dir / "lz/data.tx_");
  WriteFile(m_dir / "cabsrc/a.txt", std::string(30000, 'a'));
  ASSERT_EQ(RunShell("cd " + Quote(m_dir / "cabsrc") + " && gcab -c " +
                     Quote(m_dir / "cabsrc/good.cab") + " a.txt"),
            0);
  const std::string cab = *ReadFile(m_dir / "cabsrc/good.cab");
  struct Case {
    const char* name;
    std::string component;
    std::string bytes;
    std::string target;
    std::vector<std::string> log;
  } cases[] = {
      {"truncated SZDD",
       "data.tx_",
       szdd.substr(0, szdd.size() / 2),
       "data.txt",
       {"Upd lzexpand data.tx_ " + D, "Upd lzexpand dest. filename data.txt",
        "Upd lzexpand failed: "}},
      {"SZDD with a damaged header",
       "data.tx_",
       "SZDD\x88\xF0\x27\x33\x41\x74\xFF\xFF\xFF\x7F",
       "data.txt",
       {"Upd lzexpand data.tx_ " + D, "Upd lzexpand dest. filename data.txt",
        "Upd lzexpand failed: "}},
      {"truncated cabinet",
       "bundle.cab",
       cab.substr(0, cab.size() - 5000),
       "a.txt",
       {"Upd cab extract bundle.cab " + D, "Upd cabextract failed"}},
      {"not a cabinet",
       "bundle.cab",
       "MSCF but nothing more",
       "a.txt",
       {"Upd cab extract bundle.cab " + D, "Upd cabextract failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(m_docs + "/ZARUVAV.LOG");
    WriteFile(T + c.component, c.bytes);
    WriteFile(m_wd + "/" + c.target, "the installed file");
    Run(Line(c.component));
    EXPECT_EQ(ReadFile(m_wd + "/" + c.target), "the installed file");
    EXPECT_EQ(ReadFile(T + c.component), c.bytes) << "the package stays";
    for (const auto& e : fs::directory_iterator(m_wd))
      EXPECT_NE(e.path().filename().string().rfind("WUPD", 0), 0u) << e.path();
    const std::vector<std::string> lines = WorkMessages();
    ASSERT_EQ(lines.size(), c.log.size());
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].rfind(c.log[i], 0), 0u) << lines[i];
    fs::remove(T + c.component);
  }
}

TEST_F(HelperRun, PatchWithoutLoggingGetsNoSwitch) {
  WriteFile(m_temp + "/lib.pat", "patch bytes");
  WriteFile(m_bin + "/patcher.exe",
            "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$PWD/patcher-args\"\n", 0755);
  Run(Line("lib.pat", "X"));
  EXPECT_EQ(ReadFile(m_wd + "/patcher-args"), m_temp + "/lib.pat\nlib.EXE\n");
}

// With no patch tool on PATH, the helper applies a patch with the real tool the engine writes
// beside it; a patch for another version leaves the program as it was.
TEST_F(HelperRun, APatchIsAppliedByTheToolBesideTheHelper) {
  const std::string helperDir = m_dir / "helper";
  fs::create_directories(helperDir);
  fs::copy_file(QUILVO_WUSETUP, helperDir + "/wusetup.exe");
  fs::copy_file(QUILVO_PATCHER, helperDir + "/patcher.exe");
  const std::string old = std::string(20000, 'o') + "version 2.4";
  const std::string now = std::string(20000, 'o') + "version 2.5 with more";
  std::string error;
  const std::optional<std::string> patch = patch::MakePatch(old, now, 3, &error);
  ASSERT_TRUE(patch) << error;
  struct Case {
    const char* name;
    std::string installed;
    std::string after;
  } cases[] = {{"the version the patch was made from", old, now},
               {"another version", "something else", "something else"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(m_wd + "/app.EXE", c.installed, 0755);
    WriteFile(m_temp + "/app.PAT", *patch);
    Child helper = Spawn({helperDir + "/wusetup.exe", Line("app.PAT", "X")}, m_wd,
                         {{"HOME", m_docs},
                          {"XDG_DOCUMENTS_DIR", m_docs},
                          {"XDG_CONFIG_HOME", m_dir / "config"},
                          {"TMPDIR", m_tmpBase},
                          {"PATH", "/usr/bin:/bin"}});
    ASSERT_TRUE(helper.Wait()) << "the helper did not end";
    EXPECT_TRUE(ReadFile(m_wd + "/app.EXE") == c.after);
    EXPECT_FALSE(fs::exists(m_temp + "/app.PAT"));
  }
}

TEST_F(HelperRun, UncompressedComponentInItsOwnPlaceSurvives) {
  // The temporary folder is the working directory: the file is its own expanded file.
  WriteFile(m_wd + "/readme.txt", "keep me");
  Run(std::to_string(GonePid()) + " L null \" \" \"" + m_wd + "/\" readme.txt");
  EXPECT_EQ(ReadFile(m_wd + "/readme.txt"), "keep me");
}

TEST_F(HelperRun, ComponentsComeOnlyFromTheTemporaryFolderAndNeverThroughALink) {
  WriteFile(m_dir / "secret.txt", "secret");
  fs::create_symlink(m_dir / "secret.txt", m_temp + "/linked.txt_NEW");
  fs::create_symlink(m_dir / "secret.txt", m_temp + "/linked.dat");
  WriteFile(m_dir / "outside.txt_NEW", "outside");
  Run(Line("linked.txt_NEW linked.dat ../outside.txt_NEW"));
  EXPECT_FALSE(fs::exists(m_wd + "/linked.txt"));
  EXPECT_FALSE(fs::exists(m_wd + "/linked.dat"));
  EXPECT_FALSE(fs::exists(m_wd + "/outside.txt"));
  EXPECT_FALSE(fs::exists(m_dir / "outside.txt"));
  const std::vector<std::string> lines = WorkMessages();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Upd component name refused: ../outside.txt_NEW");
}

TEST_F(HelperRun, NestedPackageListsWithACycleAreHandledOnce) {
  const std::string T = m_temp + "/";
  fs::create_directories(m_wd + "/lib");
  WriteFile(T + "outer.inf",
            "[FILES]\r\nCOUNT=2147483647\r\nFILE1=inner.INF\r\nTARGET1=\r\n"
            "FILE2=one.txt_NEW\r\nTARGET2={APP}\\lib\r\nFILE3=evil.txt_NEW\r\n"
            "TARGET3={APP}\\..\\x\r\n");
  WriteFile(T + "inner.INF",
            "[FILES]\nCOUNT=2\nFILE1=outer.inf\nTARGET1=\nFILE2=two.txt_NEW\nTARGET2={app}\n");
  WriteFile(T + "one.txt_NEW", "one");
  WriteFile(T + "two.txt_NEW", "two");
  WriteFile(T + "evil.txt_NEW", "evil");
  Run(Line("outer.inf"));
  EXPECT_EQ(ReadFile(m_wd + "/lib/one.txt"), "one");
  EXPECT_EQ(ReadFile(m_wd + "/two.txt"), "two");
  EXPECT_FALSE(fs::exists(m_dir / "x/evil.txt"));
  const std::string D = m_wdReal + "/";
  EXPECT_EQ(WorkMessages(), (std::vector<std::string>{
                                "Upd inf file: " + T + "outer.inf",
                                "upd inf 1 : inner.INF ",
                                "Upd inf file: " + T + "inner.INF",
                                "upd inf 1 : outer.inf ",
                                "Upd inf file: " + T + "outer.inf",
                                "Upd inf file already open, skipped: " + T + "outer.inf",
                                "upd inf 2 : two.txt_NEW {app}",
                                "Upd copying file : " + T + "two.txt_NEW to " + D + "two.txt",
                                "upd inf 2 : one.txt_NEW {APP}\\lib",
                                "Upd copying file : " + T + "one.txt_NEW to " + D + "lib/one.txt",
                                "upd inf 3 : evil.txt_NEW {APP}\\..\\x",
                                "Upd inf 3 target refused (..): {APP}\\..\\x",
                            }));
}

// Twelve lists, each naming the next ten times: read again at every mention they would ask
// for ten thousand million entries. Each is read once, and the mentions after the first are
// logged as skipped.
TEST_F(HelperRun, ListsThatFanOutAreEachReadOnce) {
  const std::string T = m_temp + "/";
  constexpr int kLists = 12;
  for (int i = 0; i < kLists; ++i) {
    std::string list = "[FILES]\r\nCOUNT=10\r\n";
    const std::string next =
        i + 1 < kLists ? "list" + std::to_string(i + 1) + ".inf" : std::string("leaf.txt_NEW");
    for (int n = 1; n <= 10; ++n)
      list += "FILE" + std::to_string(n) + "=" + next + "\r\nTARGET" + std::to_string(n) + "=\r\n";
    WriteFile(T + "list" + std::to_string(i) + ".inf", list);
  }
  WriteFile(T + "leaf.txt_NEW", "leaf");
  Run(Line("list0.inf"));
  EXPECT_EQ(ReadFile(m_wd + "/leaf.txt"), "leaf");
  std::map<std::string, int> count;
  for (const std::string& m : WorkMessages()) {
    if (m.rfind("Upd inf file: ", 0) == 0) ++count["read"];
    if (m.rfind("Upd inf file already handled, skipped: ", 0) == 0) ++count["skipped"];
    if (m.rfind("Upd copying file : ", 0) == 0) ++count["copied"];
  }
  // Every mention logs its list line; all but the first of each list are skipped.
  EXPECT_EQ(count["read"], 1 + (kLists - 1) * 10);
  EXPECT_EQ(count["skipped"], (kLists - 1) * 9);
  EXPECT_EQ(count["copied"], 10);
}

// However the components are spread over lists, one hand-off does a bounded amount of work,
// and says what it left out.
TEST_F(HelperRun, ComponentsOverTheLimitAreSkippedAndCounted) {
  const std::string T = m_temp + "/";
  std::string list = "[FILES]\r\nCOUNT=5000\r\n";
  for (int n = 1; n <= 5000; ++n)
    list += "FILE" + std::to_string(n) + "=absent" + std::to_string(n) + ".txt_NEW\r\n";
  WriteFile(T + "many.inf", list);
  WriteFile(T + "late.txt_NEW", "late");
  Run(Line("many.inf late.txt_NEW"));
  EXPECT_FALSE(fs::exists(m_wd + "/late.txt")) << "handled past the limit";
  const std::vector<std::string> lines = WorkMessages();
  ASSERT_GE(lines.size(), 2u);
  // The list itself counts as one: its entries from 4096 on are over the limit.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Upd more than 4096 components, skipped from: absent4096.txt_NEW"),
            lines.end());
  EXPECT_EQ(lines.back(), "Upd components skipped: 906");
}

TEST_F(HelperRun, FailedCopyIsLoggedAndTheNextComponentIsHandled) {
  const std::string T = m_temp + "/";
  const std::string ro = m_wd + "/ro";
  fs::create_directories(ro);
  WriteFile(ro + "/x.txt", "old x");
  // Root writes through permission bits: a read-only mount stops it (this case runs in a mount
  // namespace of its own).
  if (geteuid() == 0) {
    if (mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      GTEST_SKIP() << "cannot make a read-only mount here";
  } else {
    chmod(ro.c_str(), 0555);
  }
  WriteFile(
      T + "list.inf",
      "[FILES]\nCOUNT=2\nFILE1=x.txt_NEW\nTARGET1={APP}\\ro\nFILE2=y.txt_NEW\nTARGET2={APP}\n");
  WriteFile(T + "x.txt_NEW", "new x");
  WriteFile(T + "y.txt_NEW", "new y");
  Run(Line("list.inf"));
  if (geteuid() == 0) umount2(ro.c_str(), MNT_DETACH);
  EXPECT_EQ(ReadFile(ro + "/x.txt"), "old x");
  EXPECT_EQ(ReadFile(m_wd + "/y.txt"), "new y");
  const std::string D = m_wdReal + "/";
  EXPECT_EQ(WorkMessages(), (std::vector<std::string>{
                                "Upd inf file: " + T + "list.inf",
                                "upd inf 1 : x.txt_NEW {APP}\\ro",
                                "Upd copying file : " + T + "x.txt_NEW to " + D + "ro/x.txt",
                                "Upd copy error " + T + "x.txt_NEW to " + D + "ro/x.txt",
                                "upd inf 2 : y.txt_NEW {APP}",
                                "Upd copying file : " + T + "y.txt_NEW to " + D + "y.txt",
                            }));
}

TEST_F(HelperRun, RestartsTheApplicationWithItsParameters) {
  // The application records its arguments, and renames the record into place when complete.
  const std::string app = m_wd + "/my app.sh";
  WriteFile(app,
            "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; "
            "done; } > argv.part && mv argv.part argv.txt\n",
            0755);
  struct Case {
    const char* name;
    std::string logging;
    std::string params;  // field 4 as it travels
    std::string argv;    // what the application records
    bool logged;
  } cases[] = {
      {"parameters", "L", "\"--mode fast\"", "2\n--mode\nfast\n", true},
      {"one word", "L", "-q", "1\n-q\n", true},
      {"one blank", "L", "\" \"", "0\n", true},
      {"lower-case l", "l", "\" \"", "0\n", false},
      {"X", "X", "-q", "1\n-q\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(m_wd + "/argv.txt");
    fs::remove(m_docs + "/ZARUVAV.LOG");
    Run(std::to_string(GonePid()) + " " + c.logging + " \"" + app + "\" " + c.params + " \"" +
        m_temp + "/\"");
    const auto end = Clock::now() + kLimit;
    while (!fs::exists(m_wd + "/argv.txt") && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ReadFile(m_wd + "/argv.txt"), c.argv);
    const std::vector<std::string> lines = Messages();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "UPD has EXE restarted");
    if (c.logged) {
      ASSERT_EQ(lines.size(), 5u);
      EXPECT_EQ(lines[3].rfind("UPD restart " + app + " ", 0), 0u) << lines[3];
    } else {
      EXPECT_EQ(lines.size(), 1u);
    }
  }
}

TEST_F(HelperRun, NullMeansNoRestart) {
  Run(Line(""));
  const std::vector<std::string> lines = Messages();
  EXPECT_EQ(lines.size(), 3u);
  for (const std::string& l : lines) EXPECT_EQ(l.find("restart"), std::string::npos) << l;
}

TEST_F(HelperRun, KilledDuringALargeReplacementLeavesTheTargetWhole) {
  constexpr size_t kSize = 128u << 20;
  const std::string oldBytes(kSize, 'o');
  const std::string newBytes(kSize, 'n');
  WriteFile(m_wd + "/big.bin", oldBytes);
  WriteFile(m_temp + "/big.bin_NEW", newBytes);
  struct stat before {};
  ASSERT_EQ(stat((m_wd + "/big.bin").c_str(), &before), 0);
  Child helper = Start(Line("big.bin_NEW"));
  // Catch it while the new file is being written: beside the target under a staged name, or,
  // were it written in place, in the target itself.
  auto writing = [&] {
    struct stat now {};
    if (stat((m_wd + "/big.bin").c_str(), &now) == 0 && now.st_ino == before.st_ino &&
        (now.st_size != before.st_size || now.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
         now.st_mtim.tv_sec != before.st_mtim.tv_sec))
      return true;
    for (const auto& e : fs::directory_iterator(m_wd)) {
      const std::string name = e.path().filename().string();
      std::error_code ec;
      if (name.rfind("WUPD", 0) == 0 && name.size() > 4 &&
          name.compare(name.size() - 4, 4, ".tmp") == 0 && e.file_size(ec) > 0)
        return true;
    }
    return false;
  };
  bool caught = false;
  const auto end = Clock::now() + kLimit;
  while (!caught && !helper.Exited() && Clock::now() < end) caught = writing();
  helper.Kill();
  const std::optional<std::string> after = ReadFile(m_wd + "/big.bin");
  ASSERT_TRUE(after);
  EXPECT_TRUE(*after == oldBytes || *after == newBytes)
      << "the target is neither old nor new (" << after->size() << " bytes)";
  if (!caught) GTEST_SKIP() << "the copy finished before it could be interrupted";
}

}  // namespace
}  // namespace quilvo::restart_helper
