// UiThreadMarshal: UI services that may be called from any thread, for threaded runs.
//
// A threaded update (DoThreadUpdate) asks its questions from the worker thread, but windows
// belong to the UI thread. This wrapper takes the host's real services and the host's way of
// getting a function run by its event loop. A call made on the UI thread goes straight
// through; a call from any other thread is posted to the UI thread and the caller waits until
// it has run there, with the answer (or the exception) coming back to it. RunOnUiThread only
// posts; ProcessEvents from a worker does nothing, since the UI thread keeps its own loop
// going.
//
// The UI thread is the thread that constructs the wrapper. It must keep running its event
// loop while a threaded run is going, or the worker waits for ever.
#pragma once

#include <functional>
#include <future>
#include <thread>
#include <type_traits>
#include <utility>

#include "engine/ui_services.h"

namespace quilvo {

class UiThreadMarshal : public UiServices {
 public:
  using Post = std::function<void(std::function<void()>)>;

  UiThreadMarshal(UiServices& target, Post post)
      : m_target(target), m_post(std::move(post)), m_uiThread(std::this_thread::get_id()) {}

  void ShowInformation(const std::string& text, const std::string& caption) override {
    Call([&] { m_target.ShowInformation(text, caption); });
  }
  bool AskYesNo(const std::string& text, const std::string& caption) override {
    return Call([&] { return m_target.AskYesNo(text, caption); });
  }
  void ShowError(const std::string& text, const std::string& caption) override {
    Call([&] { m_target.ShowError(text, caption); });
  }
  int ShowWhatsNew(const TextDialogRequest& request) override {
    return Call([&] { return m_target.ShowWhatsNew(request); });
  }
  int ShowEULA(const TextDialogRequest& request) override {
    return Call([&] { return m_target.ShowEULA(request); });
  }
  bool ShowLogin(const std::string& caption, std::string& user, std::string& password) override {
    return Call([&] { return m_target.ShowLogin(caption, user, password); });
  }
  void ProgressShow(const std::string& caption) override {
    Call([&] { m_target.ProgressShow(caption); });
  }
  void ProgressSet(int min, int max, int position, const std::string& label,
                   const std::string& caption) override {
    Call([&] { m_target.ProgressSet(min, max, position, label, caption); });
  }
  void ProgressHide() override {
    Call([&] { m_target.ProgressHide(); });
  }
  void ShowHTMLDialog(const std::string& url) override {
    Call([&] { m_target.ShowHTMLDialog(url); });
  }
  void ProcessEvents() override {
    if (OnUiThread()) m_target.ProcessEvents();
  }
  void RequestTerminate() override {
    Call([&] { m_target.RequestTerminate(); });
  }
  void RunOnUiThread(std::function<void()> fn) override { m_post(std::move(fn)); }

  bool OnUiThread() const { return std::this_thread::get_id() == m_uiThread; }

 private:
  // Runs f on the UI thread and returns what it returned, or rethrows what it threw.
  template <typename F>
  auto Call(F&& f) -> decltype(f()) {
    if (OnUiThread()) return f();
    using R = decltype(f());
    std::promise<R> done;
    std::future<R> result = done.get_future();
    m_post([&] {
      try {
        if constexpr (std::is_void_v<R>) {
          f();
          done.set_value();
        } else {
          done.set_value(f());
        }
      } catch (...) {
        done.set_exception(std::current_exception());
      }
    });
    return result.get();
  }

  UiServices& m_target;
  Post m_post;
  std::thread::id m_uiThread;
};

}  // namespace quilvo
