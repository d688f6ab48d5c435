// The what's-new and licence dialogs: a text from the update server in a read-only pane, with
// captions from the control file.
//
// What's new: the accepting button (OK) and the declining one; the close box and Escape
// decline. Licence: a closing button and two choices, "not accept" chosen when the dialog
// opens; however the dialog is closed, only the accepting choice accepts. Both return 0 when
// accepted and -1 when not.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <string_view>

#include "engine/user_interaction.h"

class QAbstractButton;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QPlainTextEdit;
class QTextDocument;

namespace Ui {
class TextDialog;
}

namespace quilvo::ui_qt {

class TextDialog : public QDialog {
 public:
  enum class Kind { WhatsNew, EULA };
  TextDialog(Kind kind, const TextDialogRequest& request, QWidget* parent = nullptr);
  ~TextDialog() override;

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
  std::unique_ptr<Ui::TextDialog> m_form;
};

// The most of a what's-new or licence text that a pane shows. Texts are a few kilobytes; the
// rest of a larger one is left out, and a note after what is shown says so.
inline constexpr size_t kMaxShownTextBytes = size_t{4} << 20;

// A plain text as a pane shows it: at most kMaxShownTextBytes of it (cut where a character
// begins), decoded as PlainTextOf does, with a zero-width space in every run of 256
// characters without a blank (so that wrapping it is not quadratic), and the note when
// something was left out. The second form takes a text already decoded.
QString ShownPlainText(std::string_view bytes);
QString ShownPlainText(QString text);

// Fills document with an RTF text as a pane shows it: at most kMaxShownTextBytes of it, read
// by ReadRtf, and the note in a paragraph of its own when something was left out.
void ShowRtfText(std::string_view bytes, QTextDocument& document);

// The note put after a text that was cut.
QString TextCutNote();

// The bytes of a plain text as Unicode: a byte-order mark chooses UTF-8 or UTF-16; without
// one, UTF-8 when the bytes are valid UTF-8, else Windows-1252 (texts written on Windows).
QString PlainTextOf(const std::string& bytes);

}  // namespace quilvo::ui_qt
