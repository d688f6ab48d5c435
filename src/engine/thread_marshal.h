// UiThreadMarshal: UI services, dispatcher and lifecycle that may be called from any thread,
// for threaded runs.
//
// A threaded update (DoThreadUpdate) asks its questions from the worker thread, but windows
// belong to the UI thread. This wrapper takes the host's real services and the host's way of
// getting a function run by its event loop, and optionally the host's dispatcher (for
// ProcessEvents) and lifecycle. A call made on the UI thread goes straight through; a call
// from any other thread is posted to the UI thread and the caller waits until it has run
// there, with the answer (or the exception) coming back to it. RunOnUiThread only posts;
// ProcessEvents from a worker does nothing, since the UI thread keeps its own loop going.
// RequestTerminate is marshalled like a question.
//
// The UI thread is the thread that constructs the wrapper. It must keep running its event
// loop while a threaded run is going, or the worker waits, unless the UI thread declines the
// worker's calls (DeclineCallsFrom): an engine destroyed during its run does that before it
// waits for its worker. A declined call returns its declined answer at once: No, a cancelled
// login with the fields unchanged, a non-zero dialog result, nothing shown. A posted call that
// reaches the loop after its caller was answered so does nothing. A posted call owns copies of
// its arguments, so one the UI thread is still running (a modal dialog's own loop) when its
// caller is answered touches nothing of the caller's.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "engine/user_interaction.h"

namespace quilvo {

class UiThreadMarshal : public UiServices, public UiDispatcher, public AppLifecycle {
 public:
  using Post = std::function<void(std::function<void()>)>;

  // events and lifecycle may be null: ProcessEvents then does nothing, and neither does
  // RequestTerminate. All three targets must outlive the wrapper.
  UiThreadMarshal(UiServices& target, Post post, UiDispatcher* events = nullptr,
                  AppLifecycle* lifecycle = nullptr)
      : m_target(target),
        m_post(std::move(post)),
        m_events(events),
        m_lifecycle(lifecycle),
        m_uiThread(std::this_thread::get_id()) {}

  void ShowInformation(const std::string& text, const std::string& caption) override {
    CallVoid([t = &m_target, text, caption] { t->ShowInformation(text, caption); });
  }
  bool AskYesNo(const QuestionRequest& request) override {
    return Call([t = &m_target, request] { return t->AskYesNo(request); }, false);
  }
  void ShowError(const std::string& text, const std::string& caption) override {
    CallVoid([t = &m_target, text, caption] { t->ShowError(text, caption); });
  }
  int ShowWhatsNew(const TextDialogRequest& request) override {
    return Call([t = &m_target, request] { return t->ShowWhatsNew(request); }, kDeclinedDialog);
  }
  int ShowEULA(const TextDialogRequest& request) override {
    return Call([t = &m_target, request] { return t->ShowEULA(request); }, kDeclinedDialog);
  }
  bool ShowLogin(const std::string& caption, std::string& user, std::string& password) override {
    struct Login {
      bool ok;
      std::string user, password;
    };
    Login l = Call(
        [t = &m_target, caption, l = Login{false, user, password}]() mutable {
          l.ok = t->ShowLogin(caption, l.user, l.password);
          return l;
        },
        Login{false, {}, {}});
    // Whatever the form did with its copies, a cancelled login changes nothing.
    if (!l.ok) return false;
    user = std::move(l.user);
    password = std::move(l.password);
    return true;
  }
  void ProgressShow(const std::string& caption) override {
    CallVoid([t = &m_target, caption] { t->ProgressShow(caption); });
  }
  void ProgressSet(int min, int max, int position, const std::string& label,
                   const std::string& caption) override {
    CallVoid([t = &m_target, min, max, position, label, caption] {
      t->ProgressSet(min, max, position, label, caption);
    });
  }
  void ProgressHide() override {
    CallVoid([t = &m_target] { t->ProgressHide(); });
  }
  void ShowHTMLDialog(const std::string& url, DialogOwner owner) override {
    CallVoid([t = &m_target, url, owner] { t->ShowHTMLDialog(url, owner); });
  }
  void ProcessEvents() override {
    if (m_events && OnUiThread()) m_events->ProcessEvents();
  }
  void RequestTerminate() override {
    if (m_lifecycle) CallVoid([l = m_lifecycle] { l->RequestTerminate(); });
  }
  void RunOnUiThread(std::function<void()> fn) override { m_post(std::move(fn)); }

  void DeclineCallsFrom(std::thread::id caller) override {
    {
      std::lock_guard<std::mutex> lock(m_shared->mu);
      m_shared->declined.insert(caller);
    }
    m_shared->answered.notify_all();
  }
  void AcceptCallsFrom(std::thread::id caller) override {
    std::lock_guard<std::mutex> lock(m_shared->mu);
    m_shared->declined.erase(caller);
  }

  bool OnUiThread() const { return std::this_thread::get_id() == m_uiThread; }

 private:
  // What a refused what's-new or licence dialog returns.
  static constexpr int kDeclinedDialog = 1;

  // What callers and posted calls share. Posted calls hold it, so one that reaches the loop
  // after the wrapper is gone still finds it.
  struct Shared {
    std::mutex mu;
    std::condition_variable answered;
    std::set<std::thread::id> declined;
  };
  // One posted call; guarded by Shared::mu.
  template <typename R>
  struct Pending {
    std::optional<R> value;
    std::exception_ptr error;
    bool done = false;
    bool abandoned = false;  // its caller got the declined answer
  };

  // Runs f on the UI thread and returns what it returned, or rethrows what it threw; declined
  // when the UI thread declines this thread's calls before f has run to its end.
  template <typename F, typename R>
  R Call(F f, R declined) {
    if (OnUiThread()) return f();
    const std::thread::id self = std::this_thread::get_id();
    auto call = std::make_shared<Pending<R>>();
    {
      std::lock_guard<std::mutex> lock(m_shared->mu);
      if (m_shared->declined.count(self)) return declined;
    }
    m_post([shared = m_shared, call, f = std::move(f)]() mutable {
      {
        std::lock_guard<std::mutex> lock(shared->mu);
        if (call->abandoned) return;
      }
      std::optional<R> value;
      std::exception_ptr error;
      try {
        value.emplace(f());
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(shared->mu);
        call->value = std::move(value);
        call->error = error;
        call->done = true;
      }
      shared->answered.notify_all();
    });
    std::unique_lock<std::mutex> lock(m_shared->mu);
    m_shared->answered.wait(lock, [&] { return call->done || m_shared->declined.count(self) > 0; });
    if (!call->done) {
      call->abandoned = true;
      return declined;
    }
    if (call->error) std::rethrow_exception(call->error);
    return std::move(*call->value);
  }
  template <typename F>
  void CallVoid(F f) {
    Call(
        [f = std::move(f)]() mutable {
          f();
          return true;
        },
        false);
  }

  UiServices& m_target;
  Post m_post;
  UiDispatcher* m_events;
  AppLifecycle* m_lifecycle;
  std::thread::id m_uiThread;
  std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

}  // namespace quilvo
