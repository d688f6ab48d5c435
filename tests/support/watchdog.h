// Turns a hang into a failure: while a Watchdog lives, a second thread waits for it to be
// destroyed, and if that has not happened after the limit, it names what did not return and
// ends the test program with a failing exit status. A call that returns disarms it at once,
// so a passing test never waits for the limit.
#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace quilvo::testing {

class Watchdog {
 public:
  explicit Watchdog(std::string what, std::chrono::seconds limit = std::chrono::seconds(30))
      : m_what(std::move(what)), m_thread([this, limit] {
          std::unique_lock<std::mutex> lock(m_mu);
          if (m_cv.wait_for(lock, limit, [this] { return m_disarmed; })) return;
          std::fprintf(stderr, "FAILED: %s did not return within %lld s\n", m_what.c_str(),
                       static_cast<long long>(limit.count()));
          std::fflush(stderr);
          _exit(1);
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_mu);
      m_disarmed = true;
    }
    m_cv.notify_all();
    m_thread.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::string m_what;
  std::mutex m_mu;
  std::condition_variable m_cv;
  bool m_disarmed = false;
  std::thread m_thread;  // last: it uses the members above
};

}  // namespace quilvo::testing
