// A minimal event loop for the test's own thread, playing the UI thread of a host: other
// threads Post functions, and Run executes them here until a condition holds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace quilvo::testing {

class EventLoop {
 public:
  void Post(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(m_mu);
    m_queue.push_back(std::move(fn));
    m_cv.notify_all();
  }
  // Runs posted functions until done() is true or timeoutMs passes; true when done.
  bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> lock(m_mu);
        if (!m_cv.wait_until(lock, deadline, [this] { return !m_queue.empty(); })) return done();
        fn = std::move(m_queue.front());
        m_queue.pop_front();
      }
      if (fn) fn();
    }
    return true;
  }

 private:
  std::mutex m_mu;
  std::condition_variable m_cv;
  std::deque<std::function<void()>> m_queue;
};

}  // namespace quilvo::testing
