// The dispatcher and lifecycle on Qt's event loop, and the marshalling wrapper wired to them:
// a worker's question is answered by a real Qt window on the UI thread.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

#include "modal.h"
#include "ui_qt/qt_dispatch.h"
#include "ui_qt/qt_ui_services.h"
#include "watchdog.h"

namespace quilvo::ui_qt {
namespace {

using testing::Watchdog;
using testing::WhenModal;

TEST(QtDispatch, RunsPostedWorkLaterOnTheUiThread) {
  QtUiDispatcher dispatcher;
  std::atomic<bool> ran{false};
  QThread* ranOn = nullptr;
  bool inline_ = false;
  std::thread worker([&] {
    dispatcher.RunOnUiThread([&] {
      ranOn = QThread::currentThread();
      ran = true;
    });
    // From a worker, processing events is not this thread's business.
    dispatcher.ProcessEvents();
  });
  worker.join();
  dispatcher.RunOnUiThread([&] { inline_ = !ran; });
  EXPECT_FALSE(ran) << "not before the event loop gets to it";
  QEventLoop loop;
  QTimer::singleShot(0, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_TRUE(ran);
  EXPECT_EQ(ranOn, qApp->thread());
  EXPECT_FALSE(inline_);
}

TEST(QtDispatch, TerminateEndsTheEventLoop) {
  QtAppLifecycle lifecycle;
  lifecycle.RequestTerminate();
  Watchdog watchdog("the application's event loop after RequestTerminate");
  EXPECT_EQ(QApplication::exec(), 0);
}

TEST(QtDispatch, AWorkersQuestionIsAnsweredByAQtBoxOnTheUiThread) {
  QtUiServices services;
  QtUiDispatcher dispatcher;
  auto marshal = MakeQtUiThreadMarshal(services, dispatcher);
  QThread* boxThread = nullptr;
  WhenModal("MessageBox", [&](QWidget* w) {
    boxThread = QThread::currentThread();
    static_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click();
  });
  std::atomic<int> answer{-1};
  std::thread worker([&] {
    answer = marshal->AskYesNo({"go?", "q", MessageIcon::Confirmation}) ? 1 : 0;
  });
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (answer >= 0) loop.quit();
  });
  poll.start(10);
  {
    Watchdog watchdog("the worker's question");
    loop.exec();
  }
  worker.join();
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(boxThread, qApp->thread());
}

}  // namespace
}  // namespace quilvo::ui_qt
