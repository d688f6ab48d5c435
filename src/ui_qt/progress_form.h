// The engine's download window: a caption, a line naming the file and a bar, shown while the
// listed files are fetched. It has no buttons and no border icons; cancelling is the host's
// business (OnProgressCancel), not this window's.
#pragma once

#include <QDialog>
#include <memory>

class QLabel;
class QProgressBar;

namespace Ui {
class TProgressForm;
}

namespace quilvo::ui_qt {

class TProgressForm : public QDialog {
 public:
  // The form is progress_form.ui.
  explicit TProgressForm(QWidget* parent = nullptr);
  ~TProgressForm() override;

  QProgressBar* ProgressBar() const;
  QLabel* FileLabel() const;

  // Puts the window in the middle of the screen it is on (the primary one before it is shown).
  void CentreOnScreen();

 private:
  std::unique_ptr<Ui::TProgressForm> m_form;
};

}  // namespace quilvo::ui_qt
