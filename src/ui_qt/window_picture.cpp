/*
 * Shows a widget, runs pending events so it can lay itself out, and grabs its content. The content
 * is painted into a larger image under a drawn title bar with the caption, plus a close cross when
 * the flags ask for one. The widget is hidden again unless kept shown.
 */
#include "ui_qt/window_picture.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace quilvo::ui_qt {

namespace {
constexpr int kTitleHeight = 26;

}  // namespace

QImage WindowPicture(QWidget& w, bool keepShown) {
  w.show();
  QApplication::processEvents();
  const QPixmap content = w.grab();
  // The image adds a one-pixel border left, right and below, and kTitleHeight on top: a 400×300
  // grab gives a 402×327 image.
  QImage image(content.width() + 2, content.height() + kTitleHeight + 1, QImage::Format_RGB32);
  image.fill(QColor(60, 70, 90));
  QPainter p(&image);
  p.drawPixmap(1, kTitleHeight, content);
  p.setPen(Qt::white);
  QFont font = QApplication::font();
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRect(10, 0, image.width() - 40, kTitleHeight), Qt::AlignVCenter | Qt::AlignLeft,
             w.windowTitle());
  if (w.windowFlags() & Qt::WindowCloseButtonHint) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1.6));
    const int x = image.width() - 20, y = kTitleHeight / 2;
    p.drawLine(x - 5, y - 5, x + 5, y + 5);
    p.drawLine(x - 5, y + 5, x + 5, y - 5);
  }
  p.end();
  if (!keepShown) w.hide();
  return image;
}

}  // namespace quilvo::ui_qt
