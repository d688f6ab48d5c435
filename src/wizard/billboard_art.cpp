// The built-in billboard: a night-blue field with a soft light on the left, where the pages do
// not cover it, and in that light a parcel with a download arrow over rising rings: an update
// arriving. Painted rather than shipped, so it is sharp at any size.

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

#include "wizard/wizard_widgets.h"

namespace quilvo::wizard {

QImage BuiltInBillboard(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  QLinearGradient sky(0, 0, width * 0.35, height);
  sky.setColorAt(0, QColor(0x12, 0x2b, 0x4a));
  sky.setColorAt(0.6, QColor(0x16, 0x4e, 0x74));
  sky.setColorAt(1, QColor(0x17, 0x7c, 0x7e));
  p.fillRect(image.rect(), sky);

  // The light the parcel stands in.
  const QPointF centre(width * 0.158, height * 0.42);
  QRadialGradient glow(centre, height * 0.55);
  glow.setColorAt(0, QColor(0x6f, 0xd3, 0xc4, 150));
  glow.setColorAt(0.5, QColor(0x3a, 0x9b, 0xb5, 60));
  glow.setColorAt(1, QColor(0x3a, 0x9b, 0xb5, 0));
  p.fillRect(image.rect(), glow);

  // Rings spreading from under the parcel.
  for (int i = 0; i < 4; ++i) {
    const qreal r = height * (0.16 + 0.09 * i);
    p.setPen(QPen(QColor(255, 255, 255, 60 - 12 * i), 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(centre.x(), centre.y() + height * 0.12), r, r * 0.36);
  }

  // A scatter of small stars over the whole field.
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 40; ++i) {
    const qreal x = std::fmod(i * 73.7 + 11, width);
    const qreal y = std::fmod(i * 41.3 + 7, height * 0.9);
    p.setBrush(QColor(255, 255, 255, 40 + (i * 37) % 90));
    p.drawEllipse(QPointF(x, y), 0.6 + (i % 3) * 0.4, 0.6 + (i % 3) * 0.4);
  }

  // The parcel: a box seen from above the corner, its lid in a lighter face.
  const qreal s = height * 0.2;
  const QPointF top(centre.x(), centre.y() - s * 0.55);
  QPainterPath lid;
  lid.moveTo(top);
  lid.lineTo(top + QPointF(s, s * 0.45));
  lid.lineTo(top + QPointF(0, s * 0.9));
  lid.lineTo(top + QPointF(-s, s * 0.45));
  lid.closeSubpath();
  QPainterPath left;
  left.moveTo(top + QPointF(-s, s * 0.45));
  left.lineTo(top + QPointF(0, s * 0.9));
  left.lineTo(top + QPointF(0, s * 2.0));
  left.lineTo(top + QPointF(-s, s * 1.55));
  left.closeSubpath();
  QPainterPath right;
  right.moveTo(top + QPointF(s, s * 0.45));
  right.lineTo(top + QPointF(0, s * 0.9));
  right.lineTo(top + QPointF(0, s * 2.0));
  right.lineTo(top + QPointF(s, s * 1.55));
  right.closeSubpath();
  p.setPen(QPen(QColor(255, 255, 255, 200), 1.2));
  p.setBrush(QColor(0xf4, 0xc0, 0x5a));
  p.drawPath(lid);
  p.setBrush(QColor(0xd9, 0x8f, 0x2b));
  p.drawPath(left);
  p.setBrush(QColor(0xb8, 0x6d, 0x1d));
  p.drawPath(right);
  // The tape across the lid.
  p.setPen(QPen(QColor(255, 255, 255, 170), s * 0.12, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(top + QPointF(-s * 0.5, s * 0.225), top + QPointF(s * 0.5, s * 0.675));

  // The arrow coming down into it.
  const QPointF tip = top + QPointF(0, -s * 0.15);
  QPainterPath arrow;
  const qreal w = s * 0.22;
  arrow.moveTo(tip);
  arrow.lineTo(tip + QPointF(-w * 2, -w * 1.8));
  arrow.lineTo(tip + QPointF(-w * 0.8, -w * 1.8));
  arrow.lineTo(tip + QPointF(-w * 0.8, -w * 4.6));
  arrow.lineTo(tip + QPointF(w * 0.8, -w * 4.6));
  arrow.lineTo(tip + QPointF(w * 0.8, -w * 1.8));
  arrow.lineTo(tip + QPointF(w * 2, -w * 1.8));
  arrow.closeSubpath();
  QLinearGradient arrowFill(tip + QPointF(0, -w * 4.6), tip);
  arrowFill.setColorAt(0, QColor(0x9e, 0xf0, 0xd6));
  arrowFill.setColorAt(1, QColor(0xff, 0xff, 0xff));
  p.setPen(Qt::NoPen);
  p.setBrush(arrowFill);
  p.drawPath(arrow);

  // The product's name under it.
  QFont name("Verdana");
  name.setBold(true);
  name.setPixelSize(qRound(height * 0.085));
  p.setFont(name);
  p.setPen(Qt::white);
  const QRectF nameBox(0, centre.y() + s * 1.75, width * 0.316, height * 0.1);
  p.drawText(nameBox, Qt::AlignCenter, "Quilvo");
  QFont sub("Verdana");
  sub.setPixelSize(qRound(height * 0.036));
  sub.setLetterSpacing(QFont::AbsoluteSpacing, 2);
  p.setFont(sub);
  p.setPen(QColor(255, 255, 255, 190));
  p.drawText(nameBox.translated(0, height * 0.085), Qt::AlignCenter, "UPDATE");
  p.end();
  return image;
}

}  // namespace quilvo::wizard
