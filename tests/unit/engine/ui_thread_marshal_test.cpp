/*
 * Checks that UiThreadMarshal, given a function that posts work to a test event loop, runs a call
 * made on the UI thread at once and sends a worker's calls through the loop, handing back their
 * answers, filled strings and thrown errors to the worker.
 */
#include "engine/ui_thread_marshal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "event_loop.h"
#include "scripted_ui.h"

namespace quilvo {
namespace {

TEST(UiThreadMarshalTest, WorkerCallsRunOnTheUiThreadWithTheirAnswersAndErrors) {
  testing::ScriptedUi windows;
  windows.yesNo = {true};
  windows.logins = {{true, "ana", "pw"}};
  windows.htmlDialogFailure = "no HTML service";
  testing::EventLoop loop;
  UiThreadMarshal marshal(windows, [&loop](std::function<void()> fn) { loop.Post(std::move(fn)); });

  // On the UI thread itself a call goes straight through, without the loop.
  marshal.ShowInformation("direct", "");
  EXPECT_EQ(windows.Calls().back(), "ShowInformation(direct|)");

  // Atomic because the worker writes it while the loop's predicate reads it on this thread.
  std::atomic<bool> finished{false};
  bool answer = false;
  std::string user = "x", password, error;
  std::thread worker([&] {
    answer = marshal.AskYesNo("Go?", "");
    marshal.ShowLogin("Connect to h", user, password);
    try {
      marshal.ShowHTMLDialog("http://h/page.html");
    } catch (const std::runtime_error& ex) {
      error = ex.what();
    }
    marshal.ProcessEvents();  // nothing to do from a worker
    finished = true;
  });
  // RunUntil runs the posted calls until the flag is set; the assertion fails if the limit passes
  // first.
  ASSERT_TRUE(loop.RunUntil([&] { return finished.load(); }, 10000));
  worker.join();
  EXPECT_TRUE(answer);
  EXPECT_EQ(user, "ana");
  EXPECT_EQ(password, "pw");
  EXPECT_EQ(error, "no HTML service");
  // A worker's ProcessEvents does not reach the windows, so the count stays at zero.
  EXPECT_EQ(windows.processEventsCount, 0);
}

}  // namespace
}  // namespace quilvo
