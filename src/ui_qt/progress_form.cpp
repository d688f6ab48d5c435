#include "ui_qt/progress_form.h"

#include <QLabel>
#include <QProgressBar>

#include "ui_progress_form.h"
#include "ui_qt/widget_text.h"

namespace quilvo::ui_qt {

TProgressForm::TProgressForm(QWidget* parent)
    // A fixed dialog frame with a title and nothing to click in it.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_form(std::make_unique<Ui::TProgressForm>()) {
  m_form->setupUi(this);
  setFixedSize(size());
  // The heights are the style's own for one line of text and for a bar.
  FileLabel()->resize(FileLabel()->width(), FileLabel()->sizeHint().height());
  ProgressBar()->resize(ProgressBar()->width(), ProgressBar()->sizeHint().height());
  CentreOnScreen();
}

TProgressForm::~TProgressForm() = default;

QProgressBar* TProgressForm::ProgressBar() const {
  return m_form->ProgressBar;
}

QLabel* TProgressForm::FileLabel() const {
  return m_form->FileLabel;
}

void TProgressForm::CentreOnScreen() {
  CentreWindow(*this);
}

}  // namespace quilvo::ui_qt
