#include "ui_qt/text_dialogs.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <utility>

#include "platform/text_codec.h"
#include "ui_qt/rtf/rtf_reader.h"
#include "ui_qt/widget_text.h"
#include "ui_text_dialog.h"

namespace quilvo::ui_qt {

namespace {
constexpr int kMargin = 10;

// See kMaxUnbrokenRun in the RTF reader: the same bound for plain text.
constexpr qsizetype kMaxUnbrokenRun = 256;

// The first kMaxShownTextBytes of a plain text, ending before a character rather than inside
// one: UTF-16 (after its mark) keeps whole code units, anything else ends before a byte that
// can start a UTF-8 sequence, so that a cut text that was UTF-8 still reads as UTF-8.
std::string_view PlainPrefix(std::string_view bytes) {
  if (bytes.size() <= kMaxShownTextBytes) return bytes;
  size_t n = kMaxShownTextBytes;
  const bool utf16 = bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF";
  if (utf16) {
    n &= ~size_t{1};
  } else {
    for (int back = 0; back < 3 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80; ++back)
      --n;
  }
  return bytes.substr(0, n);
}

// text with a zero-width space in every run of kMaxUnbrokenRun characters that holds no blank.
QString WithBreaks(QString text) {
  qsizetype run = 0;
  qsizetype longest = 0;
  for (const QChar c : text) {
    run = c.isSpace() || c.unicode() == 0x200B ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  if (longest <= kMaxUnbrokenRun) return text;
  QString out;
  out.reserve(text.size() + text.size() / kMaxUnbrokenRun + 1);
  run = 0;
  for (const QChar c : text) {
    if (c.isSpace() || c.unicode() == 0x200B) {
      run = 0;
    } else if (++run > kMaxUnbrokenRun && !c.isLowSurrogate()) {
      out += QChar(0x200B);
      run = 1;
    }
    out += c;
  }
  return out;
}

}  // namespace

QString PlainTextOf(const std::string& bytes) {
  return FromUtf8(platform::DecodeText(bytes));
}

QString TextCutNote() {
  return QCoreApplication::translate("quilvo::ui_qt::TextDialog",
                                     "[The text is longer than %1 MiB. Only its beginning is "
                                     "shown here.]")
      .arg(kMaxShownTextBytes >> 20);
}

QString ShownPlainText(std::string_view bytes) {
  const std::string_view shown = PlainPrefix(bytes);
  QString text = WithBreaks(PlainTextOf(std::string(shown)));
  if (shown.size() < bytes.size()) text += "\n\n" + TextCutNote();
  return text;
}

QString ShownPlainText(QString text) {
  // A decoded text holds at most one character per byte it came from.
  const auto cap = static_cast<qsizetype>(kMaxShownTextBytes);
  const bool cut = text.size() > cap;
  if (cut) {
    text.truncate(text.at(cap - 1).isHighSurrogate() ? cap - 1 : cap);
  }
  text = WithBreaks(std::move(text));
  if (cut) text += "\n\n" + TextCutNote();
  return text;
}

void ShowRtfText(std::string_view bytes, QTextDocument& document) {
  const bool cut = bytes.size() > kMaxShownTextBytes;
  // What cannot be read is still shown as far as it goes; the user gets what is there. A text
  // cut short is such a text.
  (void)ReadRtf(bytes.substr(0, kMaxShownTextBytes), document);
  if (!cut) return;
  QTextCursor cursor(&document);
  cursor.movePosition(QTextCursor::End);
  cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
  cursor.insertText(TextCutNote());
}

TextDialog::TextDialog(Kind kind, const TextDialogRequest& request, QWidget* parent)
    // A fixed dialog frame whose only border icon is the close box.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_kind(kind),
      m_form(std::make_unique<Ui::TextDialog>()) {
  m_form->setupUi(this);
  setObjectName(kind == Kind::WhatsNew ? "WhatsNewDialog" : "EULADialog");
  setWindowTitle(FromUtf8(request.caption));
  setFixedSize(size());

  // One pane shows the text, as rich text or as plain text; the other goes.
  if (request.rtf) {
    delete std::exchange(m_form->PlainPane, nullptr);
    ShowRtfText(request.content, *m_form->RichPane->document());
    m_pane = m_form->RichPane;
  } else {
    delete std::exchange(m_form->RichPane, nullptr);
    m_form->PlainPane->setPlainText(ShownPlainText(std::string_view(request.content)));
    m_pane = m_form->PlainPane;
  }
  m_pane->setObjectName("TextPane");

  m_ok = m_form->OkButton;
  m_ok->setText(FromUtf8(request.okCaption));
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  if (kind == Kind::WhatsNew) {
    delete std::exchange(m_form->AcceptRadio, nullptr);
    delete std::exchange(m_form->NotAcceptRadio, nullptr);
    m_cancel = m_form->CancelButton;
    m_cancel->setText(FromUtf8(request.cancelCaption));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  } else {
    // The licence's one button takes the place of the declining one; the choices sit left of
    // it, each as wide as its caption.
    m_ok->setGeometry(m_form->CancelButton->geometry());
    delete std::exchange(m_form->CancelButton, nullptr);
    m_accept = m_form->AcceptRadio;
    m_accept->setText(FromUtf8(request.acceptCaption));
    m_accept->adjustSize();
    m_accept->move(kMargin, m_ok->y() + (m_ok->height() - m_accept->height()) / 2);
    m_notAccept = m_form->NotAcceptRadio;
    m_notAccept->setText(FromUtf8(request.notAcceptCaption));
    m_notAccept->adjustSize();
    m_notAccept->move(m_accept->width() + 2 * kMargin, m_accept->y());
  }
  m_ok->setFocus();

  CentreWindow(*this);
}

TextDialog::~TextDialog() = default;

int TextDialog::Result() const {
  if (m_kind == Kind::EULA) return m_accept->isChecked() ? 0 : -1;
  return result() == QDialog::Accepted ? 0 : -1;
}

int TextDialog::Run() {
  exec();
  return Result();
}

}  // namespace quilvo::ui_qt
