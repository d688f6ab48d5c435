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

// A UI thread that is busy: what other threads post is held back, untouched, until the test
// releases it; from then on posts go to the event loop.
class BusyUiThread {
 public:
  explicit BusyUiThread(EventLoop& loop) : m_loop(loop) {}
  void Post(std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> lock(m_mu);
      if (m_holding) {
        m_held.push_back(std::move(fn));
        m_posted.notify_all();
        return;
      }
    }
    m_loop.Post(std::move(fn));
  }
  // Waits until something is held (a Watchdog of the caller's bounds the wait).
  void WaitForHeld() {
    std::unique_lock<std::mutex> lock(m_mu);
    m_posted.wait(lock, [this] { return !m_held.empty(); });
  }
  // Stops holding and hands over what was held, in the order it was posted.
  std::deque<std::function<void()>> Release() {
    std::lock_guard<std::mutex> lock(m_mu);
    m_holding = false;
    return std::move(m_held);
  }

 private:
  EventLoop& m_loop;
  std::mutex m_mu;
  std::condition_variable m_posted;
  bool m_holding = true;
  std::deque<std::function<void()>> m_held;
};

}  // namespace quilvo::testing
