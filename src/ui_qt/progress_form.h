// The engine's download window: a caption, a line naming the file and a bar, shown while the
// listed files are fetched. It has no buttons and no border icons; cancelling is the host's
// business (OnProgressCancel), not this window's.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

namespace quilvo::ui_qt {

class TProgressForm : public QDialog {
 public:
  explicit TProgressForm(QWidget* parent = nullptr);

  QProgressBar* ProgressBar() const { return m_bar; }
  QLabel* FileLabel() const { return m_label; }

  // Puts the window in the middle of the screen it is on (the primary one before it is shown).
  void CentreOnScreen();

 private:
  QProgressBar* m_bar;
  QLabel* m_label;
};

}  // namespace quilvo::ui_qt
