// Driving modal windows from a test: the test arranges what the user will do to a window before
// the call that shows it, and the action runs from the window's own event loop once it is the
// active modal window.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace quilvo::testing {

// Once the active modal widget is named name (checked every 10 ms, for at most 60 s), runs act
// on it, once.
inline void WhenModal(const QString& name, std::function<void(QWidget*)> act) {
  auto* timer = new QTimer(qApp);
  auto ticks = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, ticks, name, act] {
    QWidget* w = QApplication::activeModalWidget();
    if (w && w->isVisible() && w->objectName() == name) {
      timer->stop();
      timer->deleteLater();
      act(w);
    } else if (++*ticks > 6000) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(10);
}

// Clicks the button of that name in the window.
inline void ClickChild(QWidget* window, const QString& button) {
  if (auto* b = window->findChild<QAbstractButton*>(button)) b->click();
}

}  // namespace quilvo::testing
