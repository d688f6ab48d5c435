/*
 * Builds the login dialog from its generated form, paints a banner into the picture label, widens
 * the two labels where their text needs more room, and wires the two buttons to accept and reject.
 * ShowLoginForm runs it modally and copies the two fields out only when it was accepted, so the
 * caller's strings keep their old values on any other ending.
 */
#include "ui_qt/login_form.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "ui_login_form.h"
#include "ui_qt/widget_text.h"

namespace quilvo::ui_qt {

namespace {

// The banner: two keys on a blue gradient.
QPixmap Banner(int width, int height) {
  QPixmap pixmap(width, height);
  QPainter p(&pixmap);
  // The gradient runs left to right across the full width: dark blue at x 0, light blue at x
  // width.
  QLinearGradient sky(0, 0, width, 0);
  sky.setColorAt(0, QColor(0, 32, 128));
  sky.setColorAt(1, QColor(96, 160, 240));
  p.fillRect(pixmap.rect(), sky);
  p.setRenderHint(QPainter::Antialiasing);
  // Each key is drawn in its own frame, moved to at and turned by angle degrees, so the shape's
  // coordinates are relative to the centre of the bow; save and restore keep one key's transform
  // from shifting the next.
  auto key = [&p](QPointF at, double angle, QColor colour) {
    p.save();
    p.translate(at);
    p.rotate(angle);
    QPainterPath shape;
    shape.addEllipse(QPointF(0, 0), 11, 11);
    shape.addRect(9, -3, 38, 6);
    shape.addRect(36, 3, 4, 7);
    shape.addRect(43, 3, 4, 5);
    QPainterPath hole;
    hole.addEllipse(QPointF(-3, 0), 4, 4);
    p.setPen(QPen(colour.darker(160), 1));
    p.setBrush(colour);
    // Subtracting the hole cuts it out of the bow, so the gradient shows through it.
    p.drawPath(shape.subtracted(hole));
    p.restore();
  };
  key(QPointF(24, 24), 20, QColor(230, 190, 60));
  key(QPointF(40, 42), -15, QColor(200, 200, 210));
  return pixmap;
}

}  // namespace

TWuLoginForm::TWuLoginForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_ui(std::make_unique<Ui::TWuLoginForm>()) {
  m_ui->setupUi(this);
  // Called after setupUi, so the banner takes the label's size from the form.
  m_ui->Image1->setPixmap(Banner(m_ui->Image1->width(), m_ui->Image1->height()));
  // The labels keep their places; where this system's font is wider than the one the form was
  // drawn with, they grow to the right (there is room up to the fields) rather than cut text.
  for (QLabel* label : {m_ui->Label1, m_ui->Label2}) {
    // The size hint is the width the label's text needs in the current font.
    const int needed = label->sizeHint().width();
    if (needed > label->width())
      label->resize(needed, std::max(label->height(), label->sizeHint().height()));
  }
  connect(m_ui->Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_ui->Button2, &QPushButton::clicked, this, &QDialog::reject);
  m_ui->Edit1->setFocus();
  CentreWindow(*this);
}

TWuLoginForm::~TWuLoginForm() = default;

QString TWuLoginForm::UserName() const {
  return m_ui->Edit1->text();
}
QString TWuLoginForm::Password() const {
  return m_ui->Edit2->text();
}

bool ShowLoginForm(const std::string& caption, std::string& user, std::string& password,
                   QWidget* parent) {
  TWuLoginForm form(parent);
  form.setWindowTitle(FromUtf8(caption));
  // Any ending other than Accepted returns here, before user and password are touched.
  if (form.exec() != QDialog::Accepted) return false;
  user = form.UserName().toStdString();
  password = form.Password().toStdString();
  return true;
}

}  // namespace quilvo::ui_qt
