/*
 * Centres a window's frame on its owner's frame, or else on its screen's available area. The
 * window is moved only when that area is valid.
 */
#include "ui_qt/widget_text.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace quilvo::ui_qt {

void CentreWindow(QWidget& window, const QWidget* owner) {
  QRect area;
  if (owner) {
    area = owner->frameGeometry();
  } else if (QScreen* screen =
                 window.screen() ? window.screen() : QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  }
  if (!area.isValid()) return;
  QRect r = window.frameGeometry();
  r.moveCenter(area.center());
  window.move(r.topLeft());
}

}  // namespace quilvo::ui_qt
