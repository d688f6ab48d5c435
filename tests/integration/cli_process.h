// quilvo-update in a child process, as a script or a person runs it, for the tests of the
// command-line front end and of the restart hand-off.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace quilvo::testing {

// quilvo-update started with TMPDIR set, its standard input a pipe, and its standard output
// and error in one file.
class Cli {
 public:
  Cli(const std::vector<std::string>& args, const std::string& tmpdir, const std::string& log)
      : m_log(log) {
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    m_pid = fork();
    if (m_pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(in[0], 0);
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(out, 1);
      dup2(out, 2);
      setenv("TMPDIR", tmpdir.c_str(), 1);
      // The restart hand-off leaves its file in the documents folder, and the helper its log.
      const std::string home = tmpdir + "/home";
      mkdir(home.c_str(), 0700);
      setenv("HOME", home.c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
      unsetenv("XDG_DOCUMENTS_DIR");
      unsetenv("XDG_RUNTIME_DIR");
      unsetenv("XDG_STATE_HOME");
      std::vector<std::string> argv{QUILVO_UPDATE_BIN};
      argv.insert(argv.end(), args.begin(), args.end());
      std::vector<char*> raw;
      for (auto& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      execv(raw[0], raw.data());
      _exit(127);
    }
    close(in[0]);
    m_stdin = in[1];
  }
  ~Cli() {
    if (m_stdin >= 0) close(m_stdin);
    if (m_pid > 0 && !m_status) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  void Type(const std::string& text) {
    EXPECT_EQ(write(m_stdin, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void Signal(int sig) { kill(m_pid, sig); }
  pid_t Pid() const { return m_pid; }
  // The wait status, or nothing when the program is still running after timeoutMs.
  std::optional<int> Wait(int timeoutMs = 60000) {
    if (m_stdin >= 0) {
      close(m_stdin);
      m_stdin = -1;
    }
    for (int waited = 0; !m_status && waited <= timeoutMs; waited += 10) {
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid)
        m_status = status;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_status;
  }
  int ExitCode(int timeoutMs = 60000) {
    const std::optional<int> s = Wait(timeoutMs);
    return s && WIFEXITED(*s) ? WEXITSTATUS(*s) : -1;
  }
  std::string Output() const { return TempDir::Read(m_log); }
  // Waits until the output holds text (at most timeoutMs).
  bool WaitForOutput(const std::string& text, int timeoutMs = 20000) {
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
      if (Output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  std::string m_log;
  pid_t m_pid = -1;
  int m_stdin = -1;
  std::optional<int> m_status;
};

}  // namespace quilvo::testing
