// The scripted user: answers the engine's questions from queues set up by the test and records
// every call, so a test can assert what the user was asked and in which order. It is also the
// UI thread's dispatcher, which only queues: the test's own thread plays the UI thread and runs
// the queue with RunQueued, as an event loop would.
//
// An exhausted queue answers "no" (false, a non-zero dialog result, a cancelled login) and is
// recorded as "unscripted", so a test that forgot an answer sees it in Calls().
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/user_interaction.h"

namespace quilvo::testing {

class ScriptedUi : public UiServices, public UiDispatcher, public AppLifecycle {
 public:
  struct Login {
    bool ok;
    std::string user, password;
  };

  std::deque<bool> yesNo;
  std::deque<int> whatsNewResults;
  std::deque<int> eulaResults;
  std::deque<Login> logins;
  // Called on every ProcessEvents; a test can cancel a run from here.
  std::function<void()> onProcessEvents;
  // Thrown (as std::runtime_error) by ShowHTMLDialog when not empty.
  std::string htmlDialogFailure;

  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_calls;
  }
  // The last what's-new or licence request, to check captions and content.
  TextDialogRequest lastWhatsNew, lastEula;
  // Every question asked, to check icons and default buttons.
  std::vector<QuestionRequest> Questions() const {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_questions;
  }
  int processEventsCount = 0;

  void ShowInformation(const std::string& text, const std::string& caption) override {
    Record("ShowInformation(" + text + "|" + caption + ")");
  }
  bool AskYesNo(const QuestionRequest& q) override {
    const bool answer = Take(yesNo, false, "AskYesNo");
    {
      std::lock_guard<std::mutex> lock(m_mu);
      m_questions.push_back(q);
    }
    Record("AskYesNo(" + q.text + "|" + q.caption + ")=" + (answer ? "yes" : "no"));
    return answer;
  }
  void ShowError(const std::string& text, const std::string& caption) override {
    Record("ShowError(" + text + "|" + caption + ")");
  }
  int ShowWhatsNew(const TextDialogRequest& r) override {
    lastWhatsNew = r;
    const int res = Take(whatsNewResults, 1, "ShowWhatsNew");
    Record("ShowWhatsNew(" + r.caption + ")=" + std::to_string(res));
    return res;
  }
  int ShowEULA(const TextDialogRequest& r) override {
    lastEula = r;
    const int res = Take(eulaResults, 1, "ShowEULA");
    Record("ShowEULA(" + r.caption + ")=" + std::to_string(res));
    return res;
  }
  bool ShowLogin(const std::string& caption, std::string& user, std::string& password) override {
    const Login l = Take(logins, Login{false, "", ""}, "ShowLogin");
    Record("ShowLogin(" + caption + "|" + user + ")=" + (l.ok ? "ok" : "cancel"));
    if (l.ok) {
      user = l.user;
      password = l.password;
    }
    return l.ok;
  }
  void ProgressShow(const std::string& caption) override {
    Record("ProgressShow(" + caption + ")");
  }
  void ProgressSet(int min, int max, int pos, const std::string& label,
                   const std::string& caption) override {
    Record("ProgressSet(" + std::to_string(min) + "," + std::to_string(max) + "," +
           std::to_string(pos) + "|" + label + "|" + caption + ")");
  }
  void ProgressHide() override { Record("ProgressHide"); }
  void ShowHTMLDialog(const std::string& url, DialogOwner owner) override {
    Record("ShowHTMLDialog(" + url + (owner == DialogOwner::None ? "|no owner)" : "|owned)"));
    if (!htmlDialogFailure.empty()) throw std::runtime_error(htmlDialogFailure);
  }
  void ProcessEvents() override {
    ++processEventsCount;
    if (onProcessEvents) onProcessEvents();
  }
  void RequestTerminate() override { Record("RequestTerminate"); }
  void RunOnUiThread(std::function<void()> fn) override {
    Record("RunOnUiThread");
    std::lock_guard<std::mutex> lock(m_mu);
    m_queue.push_back(std::move(fn));
    m_queued.notify_all();
  }
  // Waits (at most timeoutMs) for something queued and runs everything queued; the number run.
  int RunQueued(int timeoutMs) {
    std::deque<std::function<void()>> work;
    {
      std::unique_lock<std::mutex> lock(m_mu);
      m_queued.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [this] { return !m_queue.empty(); });
      work.swap(m_queue);
    }
    for (auto& fn : work) {
      if (fn) fn();
    }
    return static_cast<int>(work.size());
  }

 private:
  template <typename T>
  T Take(std::deque<T>& q, T fallback, const char* what) {
    std::lock_guard<std::mutex> lock(m_mu);
    if (q.empty()) {
      m_calls.push_back(std::string("unscripted:") + what);
      return fallback;
    }
    T v = q.front();
    q.pop_front();
    return v;
  }
  void Record(std::string s) {
    std::lock_guard<std::mutex> lock(m_mu);
    m_calls.push_back(std::move(s));
  }
  mutable std::mutex m_mu;
  std::condition_variable m_queued;
  std::deque<std::function<void()>> m_queue;
  std::vector<std::string> m_calls;
  std::vector<QuestionRequest> m_questions;
};

}  // namespace quilvo::testing
