/*
 * QtUiDispatcher posts work through a plain QObject it creates, which belongs to the constructing
 * thread; queued calls run on that thread's event loop and are dropped if the object is gone.
 * ProcessEvents pumps only on that thread. RequestTerminate queues the application's quit, and
 * MakeQtUiThreadMarshal makes a UiThreadMarshal post through the dispatcher.
 */
#include "ui_qt/qt_dispatch.h"

#include <QCoreApplication>
#include <QThread>

namespace quilvo::ui_qt {

QtUiDispatcher::QtUiDispatcher() : m_receiver(std::make_unique<QObject>()) {}

QtUiDispatcher::~QtUiDispatcher() = default;

void QtUiDispatcher::RunOnUiThread(std::function<void()> fn) {
  QMetaObject::invokeMethod(m_receiver.get(), std::move(fn), Qt::QueuedConnection);
}

void QtUiDispatcher::ProcessEvents() {
  if (QThread::currentThread() == m_receiver->thread()) QCoreApplication::processEvents();
}

void QtAppLifecycle::RequestTerminate() {
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

std::unique_ptr<UiThreadMarshal> MakeQtUiThreadMarshal(UiServices& target,
                                                       QtUiDispatcher& dispatcher,
                                                       AppLifecycle* lifecycle) {
  return std::make_unique<UiThreadMarshal>(
      target, [d = &dispatcher](std::function<void()> fn) { d->RunOnUiThread(std::move(fn)); },
      &dispatcher, lifecycle);
}

}  // namespace quilvo::ui_qt
