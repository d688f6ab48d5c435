// The engine's dispatcher and lifecycle on Qt's event loop, and the marshalling wrapper that
// lets a threaded run's worker use the Qt windows: its calls run on the UI thread while it
// waits for the answer.
#pragma once

#include <QObject>
#include <memory>

#include "engine/thread_marshal.h"
#include "engine/user_interaction.h"

namespace quilvo::ui_qt {

// Construct on the UI thread (the thread of the QApplication's event loop).
class QtUiDispatcher : public UiDispatcher {
 public:
  QtUiDispatcher();
  ~QtUiDispatcher() override;

  // Queued to the UI thread's event loop; a call still queued when the dispatcher goes is
  // dropped.
  void RunOnUiThread(std::function<void()> fn) override;
  // Handles pending events when called on the UI thread; elsewhere nothing.
  void ProcessEvents() override;

 private:
  std::unique_ptr<QObject> m_receiver;  // lives on the UI thread; posted calls run in its name
};

class QtAppLifecycle : public AppLifecycle {
 public:
  // The application's event loop ends once it gets to it.
  void RequestTerminate() override;
};

// A wrapper around target for threaded runs, posting through dispatcher; it is the engine's
// UI services, dispatcher and (when lifecycle is given) lifecycle at once. Construct it on the
// UI thread.
std::unique_ptr<UiThreadMarshal> MakeQtUiThreadMarshal(UiServices& target,
                                                       QtUiDispatcher& dispatcher,
                                                       AppLifecycle* lifecycle = nullptr);

}  // namespace quilvo::ui_qt
