#include "engine/thread_marshal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "event_loop.h"
#include "scripted_ui.h"
#include "watchdog.h"

namespace quilvo {
namespace {

// Scripted windows that also note the thread each call ran on.
struct ThreadNotingUi : testing::ScriptedUi {
  std::mutex mu;
  std::vector<std::thread::id> threads;
  void Note() {
    std::lock_guard<std::mutex> lock(mu);
    threads.push_back(std::this_thread::get_id());
  }
  void ShowInformation(const std::string& text, const std::string& caption) override {
    Note();
    ScriptedUi::ShowInformation(text, caption);
  }
  bool AskYesNo(const QuestionRequest& q) override {
    Note();
    return ScriptedUi::AskYesNo(q);
  }
  bool ShowLogin(const std::string& caption, std::string& user, std::string& password) override {
    Note();
    return ScriptedUi::ShowLogin(caption, user, password);
  }
  void ShowHTMLDialog(const std::string& url, DialogOwner owner) override {
    Note();
    ScriptedUi::ShowHTMLDialog(url, owner);
  }
  void RequestTerminate() override {
    Note();
    ScriptedUi::RequestTerminate();
  }
};

TEST(UiThreadMarshalTest, WorkerCallsRunOnTheUiThreadWithTheirAnswersAndErrors) {
  ThreadNotingUi windows;
  windows.yesNo = {true};
  windows.logins = {{true, "ana", "pw"}};
  windows.htmlDialogFailure = "no HTML service";
  testing::EventLoop loop;
  UiThreadMarshal marshal(
      windows, [&loop](std::function<void()> fn) { loop.Post(std::move(fn)); }, &windows, &windows);

  // On the UI thread itself a call goes straight through, without the loop.
  marshal.ShowInformation("direct", "");
  EXPECT_EQ(windows.Calls().back(), "ShowInformation(direct|)");
  marshal.ProcessEvents();
  EXPECT_EQ(windows.processEventsCount, 1);

  bool finished = false;  // set by the loop
  bool answer = false;
  std::string user = "x", password, error;
  std::thread worker([&] {
    answer = marshal.AskYesNo({"Go?", "", MessageIcon::Warning, QuestionButton::No});
    marshal.ShowLogin("Connect to h", user, password);
    try {
      marshal.ShowHTMLDialog("http://h/page.html", DialogOwner::None);
    } catch (const std::runtime_error& ex) {
      error = ex.what();
    }
    marshal.RequestTerminate();
    marshal.ProcessEvents();  // nothing to do from a worker
    loop.Post([&] { finished = true; });
  });
  ASSERT_TRUE(loop.RunUntil([&] { return finished; }, 30000));
  worker.join();
  EXPECT_TRUE(answer);
  EXPECT_EQ(user, "ana");
  EXPECT_EQ(password, "pw");
  EXPECT_EQ(error, "no HTML service");
  EXPECT_EQ(windows.processEventsCount, 1) << "only the UI thread's own call";
  // The question's icon and default button and the dialog's owner arrive as they were sent.
  ASSERT_EQ(windows.Questions().size(), 1u);
  EXPECT_EQ(windows.Questions()[0].icon, MessageIcon::Warning);
  EXPECT_EQ(windows.Questions()[0].defaultButton, QuestionButton::No);
  const auto calls = windows.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "ShowHTMLDialog(http://h/page.html|no owner)"),
            calls.end());
  EXPECT_EQ(calls.back(), "RequestTerminate");
  ASSERT_EQ(windows.threads.size(), 5u);
  for (const auto& id : windows.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// The UI thread stops serving a worker that waits for it: the waiting call and every later one
// get their declined answers without the UI thread, the waiting call's late turn in the loop
// shows nothing, and once the UI thread accepts the thread's calls again they are served.
TEST(UiThreadMarshalTest, DeclinedCallsAnswerAtOnceWithoutTheUiThread) {
  ThreadNotingUi windows;
  windows.yesNo = {true, true};
  windows.logins = {{true, "ana", "pw"}};
  windows.whatsNewResults = {0};
  windows.htmlDialogFailure = "no HTML service";
  testing::EventLoop loop;
  testing::BusyUiThread busy(loop);  // posted calls wait until it is released
  UiThreadMarshal marshal(
      windows, [&](std::function<void()> fn) { busy.Post(std::move(fn)); }, &windows, &windows);

  struct Answers {
    bool yes = true, login = true;
    int whatsNew = 0, eula = 0;
    std::string user = "u", password = "p", error;
  } first;
  bool again = false, finished = false;
  std::promise<void> declinedDone, resume;
  std::thread worker([&] {
    first.yes = marshal.AskYesNo({"Go?", ""});
    first.whatsNew = marshal.ShowWhatsNew({});
    first.eula = marshal.ShowEULA({});
    first.login = marshal.ShowLogin("Connect to h", first.user, first.password);
    try {
      marshal.ShowInformation("info", "");
      marshal.ShowError("error", "");
      marshal.ProgressShow("p");
      marshal.ProgressSet(0, 1, 0, "l", "p");
      marshal.ProgressHide();
      marshal.ShowHTMLDialog("http://h/page.html", DialogOwner::HostWindow);
      marshal.RequestTerminate();
    } catch (const std::runtime_error& ex) {
      first.error = ex.what();
    }
    declinedDone.set_value();
    resume.get_future().wait();
    again = marshal.AskYesNo({"Again?", ""});
    loop.Post([&] { finished = true; });
  });
  {
    testing::Watchdog watchdog("the worker's first question");
    busy.WaitForHeld();
  }
  marshal.DeclineCallsFrom(worker.get_id());
  {
    testing::Watchdog watchdog("the declined calls");
    declinedDone.get_future().wait();
  }
  EXPECT_FALSE(first.yes);
  EXPECT_NE(first.whatsNew, 0);
  EXPECT_NE(first.eula, 0);
  EXPECT_FALSE(first.login);
  EXPECT_EQ(first.user, "u");
  EXPECT_EQ(first.password, "p");
  EXPECT_EQ(first.error, "");
  const auto held = busy.Release();
  ASSERT_EQ(held.size(), 1u) << "declined calls are not posted";
  held.front()();
  EXPECT_TRUE(windows.Calls().empty()) << windows.Calls().front();

  marshal.AcceptCallsFrom(worker.get_id());
  resume.set_value();
  ASSERT_TRUE(loop.RunUntil([&] { return finished; }, 30000));
  worker.join();
  EXPECT_TRUE(again);
  EXPECT_EQ(windows.Calls(), std::vector<std::string>{"AskYesNo(Again?|)=yes"});
  ASSERT_EQ(windows.threads.size(), 1u);
  EXPECT_EQ(windows.threads.front(), std::this_thread::get_id());
}

// A login form may store what was typed into its strings before the user cancels. The caller's
// strings stay as they were all the same, on the UI thread and from a worker.
TEST(UiThreadMarshalTest, CancelledLoginLeavesTheCallersStringsAlone) {
  struct TypedThenCancelled : testing::ScriptedUi {
    bool ShowLogin(const std::string&, std::string& user, std::string& password) override {
      user = "typed";
      password = "half a password";
      return false;
    }
  } form;
  testing::EventLoop loop;
  UiThreadMarshal marshal(form, [&loop](std::function<void()> fn) { loop.Post(std::move(fn)); });

  std::string user = "ana", password = "pw";
  EXPECT_FALSE(marshal.ShowLogin("Connect to h", user, password));
  EXPECT_EQ(user, "ana");
  EXPECT_EQ(password, "pw");

  bool finished = false, ok = true;
  std::thread worker([&] {
    ok = marshal.ShowLogin("Connect to h", user, password);
    loop.Post([&] { finished = true; });
  });
  ASSERT_TRUE(loop.RunUntil([&] { return finished; }, 30000));
  worker.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(user, "ana");
  EXPECT_EQ(password, "pw");
}

}  // namespace
}  // namespace quilvo
