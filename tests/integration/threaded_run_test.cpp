// Threaded runs whose worker waits in the marshalling wrapper for the answer to the control
// file's query, while the UI thread, instead of answering, starts another run or destroys the
// engine. Each such call must return; a watchdog turns a hang into a failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/thread_marshal.h"
#include "event_loop.h"
#include "update_run_fixture.h"
#include "watchdog.h"

namespace quilvo {
namespace {

using testing::UpdateRunFixture;
using testing::Watchdog;

class ThreadedRunTest : public UpdateRunFixture {
 protected:
  // The wrapper, noting on the worker what its questions were answered.
  struct NotingMarshal : UiThreadMarshal {
    using UiThreadMarshal::UiThreadMarshal;
    std::vector<std::string> answers;
    std::function<void()> afterAnswer;
    bool AskYesNo(const QuestionRequest& q) override {
      const bool yes = UiThreadMarshal::AskYesNo(q);
      answers.push_back(q.text + (yes ? "=yes" : "=no"));
      if (afterAnswer) afterAnswer();
      return yes;
    }
  };

  void SetUp() override {
    UpdateRunFixture::SetUp();
    dir.Write("app/marker.dat", "old installation marker");
    dir.Write("server/a.txt", "a");
    Publish(
        "[update]\nsignature=DizUvoded\nnewsize=3\nlocalversion={APP}\\marker.dat\n"
        "[action]\nquery=Go on?\n"
        "[files]\ncount=1\n[file1]\nurl=$SRV/a.txt\ntargetdir={APP}\n");
    run = std::make_unique<TDizUvoded>();
    run->SetSystemEnv(&env);
    run->SetUiServices(&marshal);
    run->SetUiDispatcher(&marshal);
    run->SetUpdateType(fileUpdate);
    run->SetURL(dir / "server/quilvo.inf");
    run->SetUpdateUpdate(wuuPromptOnce);
    run->OnStatus = [this](TDizUvoded&, const std::string& text, int, int) {
      std::lock_guard<std::mutex> lock(mu);
      statuses.push_back(text);
    };
    run->OnSuccess = [this](TDizUvoded&) { ++successes; };
    run->OnThreadUpdateDone = [this](TDizUvoded&) { ++runsDone; };
  }

  // Starts a threaded run and returns once its worker waits for the UI thread to answer the
  // query, which this thread holds back as a busy UI thread would.
  void StartAndHoldTheQuery() {
    run->DoThreadUpdate();
    Watchdog watchdog("the worker's way to its query");
    busy.WaitForHeld();
  }
  // What the worker posted while the UI thread was busy; later posts go to the loop.
  std::deque<std::function<void()>> TakeHeld() { return busy.Release(); }
  int Count(const std::string& status) {
    std::lock_guard<std::mutex> lock(mu);
    return static_cast<int>(std::count(statuses.begin(), statuses.end(), status));
  }

  std::mutex mu;
  std::vector<std::string> statuses;
  int runsDone = 0;
  testing::EventLoop loop;
  testing::BusyUiThread busy{loop};
  NotingMarshal marshal{ui, [this](std::function<void()> fn) { busy.Post(std::move(fn)); }};
  std::unique_ptr<TDizUvoded> run;  // after the wrapper it uses
};

// A second request while the worker waits for the UI thread returns at once and leaves the
// run alone; once that run is over, a new one starts.
TEST_F(ThreadedRunTest, AnotherUpdateDuringARunIsRefusedWithoutWaiting) {
  ui.yesNo = {true, true, true, true};
  StartAndHoldTheQuery();
  {
    Watchdog watchdog("DoThreadUpdate during a run");
    run->DoThreadUpdate();
  }
  EXPECT_EQ(Count("System error : An update is already running"), 1);

  for (auto& fn : TakeHeld()) loop.Post(std::move(fn));
  ASSERT_TRUE(loop.RunUntil([this] { return runsDone == 1; }, 30000));
  EXPECT_EQ(Count("Start update : Threaded update ---------------------------"), 1);
  EXPECT_EQ(successes, 1);
  EXPECT_EQ(testing::TempDir::Read(App("a.txt")), "a");
  ASSERT_EQ(marshal.answers.size(), 2u) << "the query and the download question";
  EXPECT_EQ(marshal.answers.front(), "Go on?=yes");

  {
    Watchdog watchdog("DoThreadUpdate after a run");
    run->DoThreadUpdate();
  }
  ASSERT_TRUE(loop.RunUntil([this] { return runsDone == 2; }, 30000));
  EXPECT_EQ(Count("Start update : Threaded update ---------------------------"), 2);
  EXPECT_EQ(Count("System error : An update is already running"), 1);
  EXPECT_EQ(successes, 2);
}

// The steps of a run that a window drives page by page: each runs on the worker and its
// continuation on the UI thread with what the step threw; no step is a whole threaded run (no
// completion, no 960), and a step asked for while one works is refused without waiting.
TEST_F(ThreadedRunTest, AWindowDrivesARunStepByStepOnTheWorker) {
  ui.yesNo = {true, true};
  const std::thread::id uiThread = std::this_thread::get_id();
  std::thread::id stepThread;
  std::vector<std::string> pages;
  auto files = [&] {
    return run->DoThreadStep(
        [](TDizUvoded& e) {
          e.GetFileDetails();
          e.ProcessFileDetails();
          e.GetFileUpdates();
          e.UpdateActions();
          throw std::runtime_error("after the files");
        },
        [&](std::exception_ptr failure) {
          pages.push_back(std::this_thread::get_id() == uiThread ? "files" : "files elsewhere");
          try {
            std::rethrow_exception(failure);
          } catch (const std::runtime_error& ex) {
            pages.push_back(ex.what());
          }
          run->EndRun();
        });
  };
  ASSERT_TRUE(run->DoThreadStep(
      [&](TDizUvoded& e) {
        stepThread = std::this_thread::get_id();
        if (!e.BeginRun()) throw std::runtime_error("no run");
        e.StartConnection();
        e.GetControlFile();
        e.DoVersionCheck();
        e.HandleActions();  // the query, answered on the UI thread
      },
      [&](std::exception_ptr failure) {
        pages.push_back(failure ? "version failed" : "version");
        EXPECT_TRUE(files());
      }));
  {
    Watchdog watchdog("the worker's way to its query");
    busy.WaitForHeld();
  }
  {
    Watchdog watchdog("DoThreadStep during a step");
    EXPECT_FALSE(run->DoThreadStep([](TDizUvoded&) {},
                                   [&](std::exception_ptr) { pages.push_back("second"); }));
  }
  for (auto& fn : TakeHeld()) loop.Post(std::move(fn));
  ASSERT_TRUE(loop.RunUntil([&] { return pages.size() >= 3; }, 30000));
  EXPECT_EQ(pages, (std::vector<std::string>{"version", "files", "after the files"}));
  EXPECT_NE(stepThread, uiThread);
  EXPECT_EQ(testing::TempDir::Read(App("a.txt")), "a");
  EXPECT_EQ(marshal.answers.front(), "Go on?=yes");
  EXPECT_EQ(Count("System error : An update is already running"), 1);
  EXPECT_EQ(Count("Threaded update execution done"), 0);
  EXPECT_EQ(runsDone, 0);
}

// Destroying the engine while its worker waits for the UI thread cancels the run, answers the
// question "No" without the UI thread, and returns; what the worker posted does nothing later.
TEST_F(ThreadedRunTest, DestroyingTheEngineDuringARunDeclinesItsQuestion) {
  ui.yesNo = {true, true};
  StartAndHoldTheQuery();
  TDizUvoded* engine = run.get();
  bool cancelledWhenAnswered = false;
  marshal.afterAnswer = [&] { cancelledWhenAnswered = engine->Cancelled(); };
  {
    Watchdog watchdog("destroying the engine during a run");
    run.reset();
  }
  EXPECT_EQ(marshal.answers, std::vector<std::string>{"Go on?=no"});
  EXPECT_TRUE(cancelledWhenAnswered);
  EXPECT_EQ(successes, 0);
  EXPECT_FALSE(std::filesystem::exists(App("a.txt")));

  // The held query and the completion reach the UI thread after the engine is gone.
  for (auto& fn : TakeHeld()) fn();
  EXPECT_TRUE(ui.Calls().empty()) << ui.Calls().front();
  EXPECT_EQ(runsDone, 0);
}

}  // namespace
}  // namespace quilvo
