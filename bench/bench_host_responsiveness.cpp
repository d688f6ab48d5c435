// How late the host's event loop gets while a check waits on a server that accepts the
// connection and then says nothing until the receive time-out. A timer on the UI thread ticks
// every 10 ms and records how late each tick fires. Reference: the same check called on the UI
// thread, as a host that does not use the engine's worker would call it. Measured: the host's
// own command, whose run goes to the engine's worker. The goal is a 99th percentile under
// 50 ms during the whole run.
//
//   bench_host_responsiveness [RECEIVE_TIMEOUT_MS]     (default: 3000)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/frm_principal.h"

namespace {

// Accepts connections on a loopback port and never answers; closes them when it goes.
class SilentServer {
 public:
  SilentServer() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(m_fd, 16) != 0) {
      std::perror("silent server");
      std::exit(1);
    }
    socklen_t len = sizeof a;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] {
      while (!m_stop) {
        const int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) m_held.push_back(c);
      }
    });
  }
  ~SilentServer() {
    m_stop = true;
    shutdown(m_fd, SHUT_RDWR);
    m_thread.join();
    for (int c : m_held) close(c);
    close(m_fd);
  }
  int Port() const { return m_port; }

 private:
  int m_fd = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::vector<int> m_held;
  std::thread m_thread;
};

class BenchEnv : public quilvo::platform::PosixSystemEnv {
 public:
  explicit BenchEnv(std::string program) : m_program(std::move(program)) {}
  bool HasInternetRoute() const override { return true; }
  std::string ProgramPath() const override { return m_program; }

 private:
  std::string m_program;
};

struct Lateness {
  double p99 = 0;
  double max = 0;
};

// Runs start, then the event loop until done() holds, with a 10 ms timer recording how late
// each of its ticks comes.
Lateness Measure(const std::function<void()>& start, const std::function<bool()>& done) {
  constexpr int kTickMs = 10;
  std::vector<double> late;
  QElapsedTimer clock;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  qint64 last = 0;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    late.push_back(std::max<double>(0, static_cast<double>(now - last - kTickMs)));
    last = now;
  });
  clock.start();
  ticker.start(kTickMs);
  QTimer::singleShot(0, [&] { start(); });
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  poll.start(5);
  loop.exec();
  // The tick that was held up by the last of the run.
  const qint64 now = clock.elapsed();
  late.push_back(std::max<double>(0, static_cast<double>(now - last - kTickMs)));
  std::sort(late.begin(), late.end());
  Lateness out;
  out.max = late.back();
  out.p99 = late[std::min(late.size() - 1, late.size() * 99 / 100)];
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int timeoutMs = argc > 1 ? std::atoi(argv[1]) : 3000;
  char templ[] = "/tmp/quilvo-bench-XXXXXX";
  const std::string dir = mkdtemp(templ);
  for (const char* d : {"/app", "/home/.config", "/run", "/state"})
    std::filesystem::create_directories(dir + d);
  std::filesystem::permissions(dir + "/run", std::filesystem::perms::owner_all);
  setenv("HOME", (dir + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir + "/home/.config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
  setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
  setenv("TMPDIR", (dir + "/run").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::filesystem::copy_file("/proc/self/exe", dir + "/app/Quilvo2.exe");

  SilentServer server;
  // The host asks for its control file on its server: the silent one.
  setenv("QUILVO_UPDATE_HOST", ("127.0.0.1:" + std::to_string(server.Port())).c_str(), 1);
  QApplication app(argc, argv);
  BenchEnv env(dir + "/app/Quilvo2.exe");
  quilvo::host::HostOptions options;
  options.env = &env;
  options.autostart = {dir + "/home/.config/autostart", dir + "/machine/autostart"};
  options.startNormal = true;
  quilvo::host::TfrmPrincipal window(options);
  window.show();
  window.Timer1()->stop();
  quilvo::TDizUvoded& engine = window.DizUvoded1();
  engine.SetReceiveTimeOut(timeoutMs);
  engine.SetTimeOut(timeoutMs);

  // Reference: the check called where the window's events are handled.
  engine.SetURL("http://127.0.0.1:" + std::to_string(server.Port()) + "/xml/quilvo.inf");
  bool referenceDone = false;
  const Lateness reference = Measure(
      [&] {
        try {
          (void)engine.NewVersionAvailable(false);
        } catch (...) {
        }
        referenceDone = true;
      },
      [&] { return referenceDone; });

  // The host's own command: its run goes to the engine's worker.
  bool started = false;
  const Lateness host = Measure(
      [&] {
        window.btnChecaVersaoClick();
        started = true;
      },
      [&] { return started && !window.RunInProgress(); });

  std::printf(
      "a check against a silent server (receive time-out %d ms); lateness of a 10 ms "
      "tick on the UI thread\n",
      timeoutMs);
  std::printf("  check on the UI thread (reference): p99 %8.1f ms  max %8.1f ms\n", reference.p99,
              reference.max);
  std::printf("  host's check on the worker:         p99 %8.1f ms  max %8.1f ms\n", host.p99,
              host.max);
  std::printf("  ratio of the 99th percentiles: %.3f (goal: host p99 under 50 ms: %s)\n",
              reference.p99 > 0 ? host.p99 / reference.p99 : 0.0,
              host.p99 < 50 ? "met" : "NOT met");
  std::filesystem::remove_all(dir);
  return 0;
}
