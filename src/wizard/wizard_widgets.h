// The wizard window's own widgets: the picture behind its pages, the outline of a window
// without a border, and the card the pages sit on. The window's form (wu_wiz_form.ui) places
// them.
#pragma once

#include <QImage>
#include <QPen>
#include <QStackedWidget>
#include <QWidget>

namespace quilvo {

namespace wizard {

// The picture behind the pages, drawn as asked: stretched over the whole area, centred, or
// from the top-left corner.
class BillboardView : public QWidget {
 public:
  explicit BillboardView(QWidget* parent);
  void SetPicture(const QImage& picture);
  const QImage& Picture() const { return m_picture; }
  bool Stretch() const { return m_stretch; }
  void SetStretch(bool v);
  bool Center() const { return m_center; }
  void SetCenter(bool v);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage m_picture;
  bool m_stretch = false;
  bool m_center = false;
};

// The wizard's own picture, painted for a client area of width x height.
QImage BuiltInBillboard(int width, int height);

// The page-control look: the pages sit on a white card through which the billboard shows only
// at the rounded edges.
class PageStack : public QStackedWidget {
 public:
  using QStackedWidget::QStackedWidget;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A rectangle outline; the wizard keeps it invisible unless the window has no border.
class ShapeFrame : public QWidget {
 public:
  explicit ShapeFrame(QWidget* parent);
  void SetPen(const QPen& pen);
  const QPen& Pen() const { return m_pen; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPen m_pen{Qt::black, 1};
};

}  // namespace wizard

}  // namespace quilvo
