#include "ui_qt/text_dialogs.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

#include "platform/text_codec.h"
#include "ui_qt/rtf/rtf_reader.h"
#include "ui_qt/widget_text.h"

namespace quilvo::ui_qt {

namespace {
constexpr int kFormSize = 400;
constexpr int kMargin = 10;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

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
      m_kind(kind) {
  setObjectName(kind == Kind::WhatsNew ? "WhatsNewDialog" : "EULADialog");
  setWindowTitle(FromUtf8(request.caption));
  setFixedSize(kFormSize, kFormSize);

  const QRect paneRect(kMargin, kMargin, width() - 2 * kMargin, height() - 6 * kMargin);
  if (request.rtf) {
    auto* rich = new QTextEdit(this);
    rich->setReadOnly(true);
    rich->setLineWrapMode(QTextEdit::WidgetWidth);
    rich->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ShowRtfText(request.content, *rich->document());
    m_pane = rich;
  } else {
    auto* plain = new QPlainTextEdit(this);
    plain->setReadOnly(true);
    plain->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    plain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    plain->setPlainText(ShownPlainText(std::string_view(request.content)));
    m_pane = plain;
  }
  m_pane->setObjectName("TextPane");
  m_pane->setGeometry(paneRect);
  const int top = paneRect.bottom() + 1 + kMargin;
  const int right = paneRect.right() + 1;

  m_ok = new QPushButton(FromUtf8(request.okCaption), this);
  m_ok->setObjectName("OkButton");
  m_ok->setDefault(true);
  if (kind == Kind::WhatsNew) {
    m_ok->setGeometry(right - 2 * kButtonWidth - kMargin, top, kButtonWidth, kButtonHeight);
    m_cancel = new QPushButton(FromUtf8(request.cancelCaption), this);
    m_cancel->setObjectName("CancelButton");
    m_cancel->setGeometry(right - kButtonWidth, top, kButtonWidth, kButtonHeight);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    setTabOrder(m_ok, m_cancel);
  } else {
    m_ok->setGeometry(right - kButtonWidth, top, kButtonWidth, kButtonHeight);
    m_accept = new QRadioButton(FromUtf8(request.acceptCaption), this);
    m_accept->setObjectName("AcceptRadio");
    m_accept->adjustSize();
    m_accept->move(kMargin, top + (kButtonHeight - m_accept->height()) / 2);
    m_notAccept = new QRadioButton(FromUtf8(request.notAcceptCaption), this);
    m_notAccept->setObjectName("NotAcceptRadio");
    m_notAccept->adjustSize();
    m_notAccept->move(m_accept->width() + 2 * kMargin, m_accept->y());
    m_notAccept->setChecked(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    setTabOrder(m_ok, m_accept);
    setTabOrder(m_accept, m_notAccept);
  }
  setTabOrder(m_pane, m_ok);
  m_ok->setFocus();

  CentreWindow(*this);
}

int TextDialog::Result() const {
  if (m_kind == Kind::EULA) return m_accept->isChecked() ? 0 : -1;
  return result() == QDialog::Accepted ? 0 : -1;
}

int TextDialog::Run() {
  exec();
  return Result();
}

}  // namespace quilvo::ui_qt
