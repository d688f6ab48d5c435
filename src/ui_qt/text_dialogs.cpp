#include "ui_qt/text_dialogs.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QTextEdit>

#include "platform/text_codec.h"
#include "ui_qt/rtf/rtf_reader.h"
#include "ui_qt/widget_text.h"

namespace quilvo::ui_qt {

namespace {
constexpr int kFormSize = 400;
constexpr int kMargin = 10;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

}  // namespace

QString PlainTextOf(const std::string& bytes) {
  return FromUtf8(platform::DecodeText(bytes));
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
    // What cannot be read is still shown as far as it goes; the user gets what is there.
    (void)ReadRtf(request.content, *rich->document());
    m_pane = rich;
  } else {
    auto* plain = new QPlainTextEdit(this);
    plain->setReadOnly(true);
    plain->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    plain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    plain->setPlainText(PlainTextOf(request.content));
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
