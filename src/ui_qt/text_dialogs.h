// The what's-new and licence dialogs: a text from the update server in a read-only pane, with
// captions from the control file.
//
// What's new: the accepting button (OK) and the declining one; the close box and Escape
// decline. Licence: a closing button and two choices, "not accept" chosen when the dialog
// opens; however the dialog is closed, only the accepting choice accepts. Both return 0 when
// accepted and -1 when not.
#pragma once

#include <QDialog>

#include "engine/ui_services.h"

class QAbstractButton;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QPlainTextEdit;

namespace quilvo::ui_qt {

class TextDialog : public QDialog {
 public:
  enum class Kind { WhatsNew, EULA };
  TextDialog(Kind kind, const TextDialogRequest& request, QWidget* parent = nullptr);

  // Shows the dialog modally; 0 when accepted, -1 otherwise.
  int Run();
  // The result the dialog gives as it stands (after it has closed, or never shown).
  int Result() const;

  QWidget* Pane() const { return m_pane; }

 private:
  Kind m_kind;
  QWidget* m_pane = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
  QRadioButton* m_accept = nullptr;
  QRadioButton* m_notAccept = nullptr;
};

// The bytes of a plain text as Unicode: a byte-order mark chooses UTF-8 or UTF-16; without
// one, UTF-8 when the bytes are valid UTF-8, else Windows-1252 (texts written on Windows).
QString PlainTextOf(const std::string& bytes);

}  // namespace quilvo::ui_qt
