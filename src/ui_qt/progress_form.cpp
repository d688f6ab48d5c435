#include "ui_qt/progress_form.h"

#include "ui_qt/widget_text.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

namespace quilvo::ui_qt {

namespace {
constexpr int kWidth = 300;
constexpr int kHeight = 110;
constexpr int kMargin = 10;
constexpr int kBarTop = 40;
constexpr int kBarWidth = 264;
}  // namespace

TProgressForm::TProgressForm(QWidget* parent)
    // A fixed dialog frame with a title and nothing to click in it.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_bar(new QProgressBar(this)),
      m_label(new QLabel(this)) {
  setObjectName("TProgressForm");
  m_bar->setObjectName("ProgressBar");
  m_label->setObjectName("FileLabel");
  setWindowTitle(QCoreApplication::translate("TProgressForm", "Downloading..."));
  setFixedSize(kWidth, kHeight);
  // The label spans the window less its margins; a long name is cut, not wrapped.
  m_label->setGeometry(kMargin, kMargin, kWidth - 2 * kMargin, m_label->sizeHint().height());
  m_bar->setGeometry(kMargin, kBarTop, kBarWidth, m_bar->sizeHint().height());
  m_bar->setRange(0, 100);
  m_bar->setValue(0);
  m_bar->setTextVisible(true);
  CentreOnScreen();
}

void TProgressForm::CentreOnScreen() {
  CentreWindow(*this);
}

}  // namespace quilvo::ui_qt
