/*
 * CreateMessageDialog lays out a fixed-size dialog by hand: a style icon for every type but
 * mtCustom, a word-wrapped plain-text label, and a centred row of buttons in the order of their
 * enum values, each carrying its result code in a "modalResult" property. CreateMensagemDlg then
 * gives the buttons captions from the "MensagemDlg" catalogue, widens the "to all" buttons and the
 * dialog with them, sets the title and stay-on-top, and centres it. MensagemDlgTitulo restores and
 * raises the application's windows before exec(), and MensagemDlg adds the type's title. The
 * private MessageDialog sends Escape and the close box to the cancelling button's code.
 */
#include "ui_qt/message_dlg.h"
#include "ui_qt/widget_text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <array>

namespace quilvo::ui_qt {

namespace {

// The standard dialog's measurements, in pixels: margins, spacing and button size.
constexpr int kHorzMargin = 12;
constexpr int kVertMargin = 13;
constexpr int kHorzSpacing = 15;
constexpr int kVertSpacing = 16;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonSpacing = 6;
constexpr int kIconSize = 32;
// A "to all" button's width, and how much wider its caption makes the dialog.
constexpr int kWideButtonWidth = 100;
constexpr int kWidening = 37;

struct ButtonKind {
  const char* name;
  const char* caption;  // the standard dialog's
  int result;
};
// Looked up by the TMsgDlgBtn value, so the rows must stay in the enum's order: kButtons[mbNo] is
// the "No" row. The macros only mark the captions for extraction; they are translated where the
// buttons are built.
constexpr std::array<ButtonKind, 12> kButtons{{
    {"Yes", QT_TRANSLATE_NOOP("MessageDialog", "&Yes"), mrYes},
    {"No", QT_TRANSLATE_NOOP("MessageDialog", "&No"), mrNo},
    {"OK", QT_TRANSLATE_NOOP("MessageDialog", "OK"), mrOk},
    {"Cancel", QT_TRANSLATE_NOOP("MessageDialog", "Cancel"), mrCancel},
    {"Abort", QT_TRANSLATE_NOOP("MessageDialog", "&Abort"), mrAbort},
    {"Retry", QT_TRANSLATE_NOOP("MessageDialog", "&Retry"), mrRetry},
    {"Ignore", QT_TRANSLATE_NOOP("MessageDialog", "&Ignore"), mrIgnore},
    {"All", QT_TRANSLATE_NOOP("MessageDialog", "&All"), mrAll},
    {"NoToAll", QT_TRANSLATE_NOOP("MessageDialog", "N&o to All"), mrNoToAll},
    {"YesToAll", QT_TRANSLATE_NOOP("MessageDialog", "Yes to &All"), mrYesToAll},
    {"Help", QT_TRANSLATE_NOOP("MessageDialog", "&Help"), mrNone},
    {"Close", QT_TRANSLATE_NOOP("MessageDialog", "&Close"), mrClose},
}};

// A text of MensagemDlg's, in the installed catalogue's language.
QString Mensagem(const char* text) {
  // Translates in the "MensagemDlg" context; when the catalogue has no entry, Qt returns the text
  // passed in.
  return QCoreApplication::translate("MensagemDlg", text);
}

class MessageDialog : public QDialog {
 public:
  // Created without a parent, so it is a top-level window of its own.
  MessageDialog()
      : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {}
  // Set by CreateMessageDialog; stays null when none of Cancel, No or OK is among the buttons,
  // e.g. for {mbYes}.
  QPushButton* cancelButton = nullptr;

 protected:
  // A plain Escape never reaches QDialog's reject, which would end exec() with 0: it clicks the
  // cancelling button, so exec() returns that button's code, or does nothing when there is no such
  // button.
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
      if (cancelButton) cancelButton->click();
      return;
    }
    QDialog::keyPressEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    // A closed window answers as its cancelling button would; done() ends exec() with it.
    if (isVisible() && result() == 0) {
      e->ignore();
      // Example: with {mbYes, mbNo} the cancelling button is No, so the close box returns mrNo
      // (7); with {mbYes} alone it returns mrCancel.
      done(cancelButton ? cancelButton->property("modalResult").toInt() : mrCancel);
      return;
    }
    QDialog::closeEvent(e);
  }
};

}  // namespace

std::string MensagemTitulo(TMsgDlgType type) {
  switch (type) {
    case mtWarning:
      return Mensagem(QT_TRANSLATE_NOOP("MensagemDlg", "Warning")).toStdString();
    case mtError:
      return Mensagem(QT_TRANSLATE_NOOP("MensagemDlg", "Error")).toStdString();
    case mtInformation:
      return Mensagem(QT_TRANSLATE_NOOP("MensagemDlg", "Information")).toStdString();
    case mtConfirmation:
      return Mensagem(QT_TRANSLATE_NOOP("MensagemDlg", "Confirmation")).toStdString();
    case mtCustom:
      return Mensagem(QT_TRANSLATE_NOOP("MensagemDlg", "Custom")).toStdString();
  }
  // Reached only for a value outside the enum.
  return {};
}

std::unique_ptr<QDialog> CreateMessageDialog(const std::string& msg, TMsgDlgType type,
                                             const TMsgDlgButtons& buttons) {
  auto dialog = std::make_unique<MessageDialog>();
  dialog->setObjectName("MessageDialog");
  QStyle* style = dialog->style();

  // The text starts at the left margin, or to the right of the icon and its spacing: 12 + 32 + 15
  // = 59.
  int textLeft = kHorzMargin;
  QStyle::StandardPixmap icon{};
  const bool hasIcon = type != mtCustom;
  switch (type) {
    case mtWarning:
      icon = QStyle::SP_MessageBoxWarning;
      break;
    case mtError:
      icon = QStyle::SP_MessageBoxCritical;
      break;
    case mtInformation:
      icon = QStyle::SP_MessageBoxInformation;
      break;
    case mtConfirmation:
      icon = QStyle::SP_MessageBoxQuestion;
      break;
    case mtCustom:
      break;
  }
  if (hasIcon) {
    auto* image = new QLabel(dialog.get());
    image->setObjectName("Image");
    // The dialog is passed so the style can pick the icon for this widget; the pixmap is 32 pixels
    // square.
    image->setPixmap(style->standardIcon(icon, nullptr, dialog.get()).pixmap(kIconSize));
    image->setGeometry(kHorzMargin, kVertMargin, kIconSize, kIconSize);
    textLeft += kIconSize + kHorzSpacing;
  }

  // The text wraps at half the screen's width, as wide as it needs below that.
  auto* text = new QLabel(FromUtf8(msg), dialog.get());
  text->setObjectName("Message");
  // Plain text, so any markup in msg is shown as typed.
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  QScreen* screen = QGuiApplication::primaryScreen();
  // Example: an available width of 1920 wraps at 960; with no primary screen the text wraps at
  // 640.
  const int maxTextWidth = screen ? screen->availableGeometry().width() / 2 : 640;
  // A zero height with TextWordWrap gives the size the wrapped text needs, no wider than
  // maxTextWidth; a short message gives a narrower rectangle.
  const QRect textRect = text->fontMetrics().boundingRect(
      QRect(0, 0, maxTextWidth, 0), Qt::AlignLeft | Qt::TextWordWrap, text->text());
  text->setGeometry(textLeft, kVertMargin, textRect.width(), textRect.height());

  // An empty set still gets a single OK button.
  const TMsgDlgButtons kinds = buttons.empty() ? TMsgDlgButtons{mbOK} : buttons;
  const int count = static_cast<int>(kinds.size());
  // Example: three buttons take 75 × 3 + 6 × 2 = 237.
  const int groupWidth = kButtonWidth * count + kButtonSpacing * (count - 1);
  // The icon-and-text block's width from the left margin; with an icon and 200-pixel text, 59 +
  // 200 - 12 = 247.
  const int iconTextWidth = textLeft + textRect.width() - kHorzMargin;
  const int iconTextHeight = std::max(hasIcon ? kIconSize : 0, textRect.height());
  // The wider of the block and the button row, plus both margins: max(247, 237) + 24 = 271.
  const int clientWidth = std::max(iconTextWidth, groupWidth) + 2 * kHorzMargin;
  // Example: one 16-pixel line beside an icon gives 32 + 23 + 16 + 26 = 97.
  const int clientHeight = iconTextHeight + kButtonHeight + kVertSpacing + 2 * kVertMargin;
  dialog->setFixedSize(clientWidth, clientHeight);

  // OK, else Yes, else the kind with the lowest enum value, which a std::set holds first.
  const TMsgDlgBtn defaultKind = kinds.count(mbOK)    ? mbOK
                                 : kinds.count(mbYes) ? mbYes
                                                      : *kinds.begin();
  // When the fallback mbOK is not among the kinds, no button matches and cancelButton stays null.
  const TMsgDlgBtn cancelKind = kinds.count(mbCancel) ? mbCancel : kinds.count(mbNo) ? mbNo : mbOK;
  // The row is centred: (271 - 237) / 2 = 17.
  int x = (clientWidth - groupWidth) / 2;
  const int y = iconTextHeight + kVertMargin + kVertSpacing;
  QPushButton* first = nullptr;
  for (TMsgDlgBtn kind : kinds) {
    const ButtonKind& k = kButtons[static_cast<size_t>(kind)];
    auto* button =
        new QPushButton(QCoreApplication::translate("MessageDialog", k.caption), dialog.get());
    button->setObjectName(k.name);
    button->setProperty("modalResult", k.result);
    button->setGeometry(x, y, kButtonWidth, kButtonHeight);
    // Without this a button that takes focus would become the default, and Enter would press it
    // rather than the chosen default.
    button->setAutoDefault(false);
    x += kButtonWidth + kButtonSpacing;
    if (!first) first = button;
    if (kind == defaultKind) {
      button->setDefault(true);
      button->setFocus();
    }
    if (kind == cancelKind) dialog->cancelButton = button;
    // The Help button has no result: it does not close the dialog.
    if (k.result != mrNone) {
      QDialog* d = dialog.get();
      const int result = k.result;
      // The result is captured by value; done() ends exec() with it.
      QObject::connect(button, &QPushButton::clicked, d, [d, result] { d->done(result); });
    }
  }
  return dialog;
}

std::unique_ptr<QDialog> CreateMensagemDlg(const std::string& title, const std::string& msg,
                                           TMsgDlgType type, const TMsgDlgButtons& buttons) {
  std::unique_ptr<QDialog> dialog = CreateMessageDialog(msg, type, buttons);
  // Every button was made a child of the dialog, so this finds them all.
  const QList<QPushButton*> all = dialog->findChildren<QPushButton*>();
  for (QPushButton* button : all) {
    bool widen = false;
    switch (button->property("modalResult").toInt()) {
      case mrNone:
        button->setText(Mensagem(QT_TRANSLATE_NOOP("MensagemDlg", "None")));
        break;
      case mrOk:
        button->setText(Mensagem(QT_TRANSLATE_NOOP("MensagemDlg", "&OK")));
        break;
      case mrCancel:
        button->setText(Mensagem(QT_TRANSLATE_NOOP("MensagemDlg", "&Cancel")));
        break;
      case mrAbort:
        button->setText(Mensagem(QT_TRANSLATE_NOOP("MensagemDlg", "&Abort")));
        break;
      case mrRetry:
        button->setText(Mensagem(QT_TRANSLATE_NOOP("MensagemDlg", "&Retry")));
        break;
      case mrIgnore:
        button->setText(Mensagem(QT_TRANSLATE_NOOP("MensagemDlg", "&Ignore")));
        break;
      case mrYes:
        button->setText(Mensagem(QT_TRANSLATE_NOOP("MensagemDlg", "&Yes")));
        break;
      case mrNo:
        button->setText(Mensagem(QT_TRANSLATE_NOOP("MensagemDlg", "&No")));
        break;
      case mrAll:
        button->setText(Mensagem(QT_TRANSLATE_NOOP("MensagemDlg", "&All")));
        break;
      case mrNoToAll:
        button->setText(Mensagem(QT_TRANSLATE_NOOP("MensagemDlg", "N&o to All")));
        widen = true;
        break;
      case mrYesToAll:
        button->setText(Mensagem(QT_TRANSLATE_NOOP("MensagemDlg", "Yes to &All")));
        widen = true;
        break;
      default:
        break;
    }
    // Only No to All and Yes to All are widened; every other button keeps its size and place.
    if (!widen) continue;
    // The longer caption needs a wider button; the dialog grows by the difference, and the
    // buttons that the wider one now covers make room by moving right.
    const int left = button->x();
    button->resize(kWideButtonWidth, button->height());
    // The dialog grows by 37 each time, so both "to all" buttons add 74.
    dialog->setFixedSize(dialog->width() + kWidening, dialog->height());
    // Only buttons whose left edge lies in (left, left + 100] move right by 37.
    for (QPushButton* other : all) {
      if (other != button && other->x() > left && other->x() <= left + kWideButtonWidth)
        other->move(other->x() + kWidening, other->y());
    }
  }
  dialog->setWindowTitle(FromUtf8(title));
  dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // After the last resize, so the centring uses the final size.
  CentreWindow(*dialog);
  return dialog;
}

int MensagemDlgTitulo(const std::string& title, const std::string& msg, TMsgDlgType type,
                      const TMsgDlgButtons& buttons) {
  std::unique_ptr<QDialog> dialog = CreateMensagemDlg(title, msg, type, buttons);
  // A message must be seen: the application comes back from the task bar and to the front.
  QWidget* front = nullptr;
  // Skips windows that are neither visible nor minimized and restores minimized ones; front
  // becomes the active window when it is among them, else the first one met.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() && !w->isMinimized()) continue;
    if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    if (!front || w == QApplication::activeWindow()) front = w;
  }
  if (front) {
    front->raise();
    front->activateWindow();
  }
  // Once exec() has shown it (showing it before would keep it from being modal).
  QDialog* d = dialog.get();
  // Queued, so it runs once exec() has started its event loop and shown the dialog.
  QMetaObject::invokeMethod(
      d,
      [d] {
        d->raise();
        d->activateWindow();
      },
      Qt::QueuedConnection);
  // Returns the code passed to done() by the button pressed, Escape or the close box.
  return dialog->exec();
}

int MensagemDlg(const std::string& msg, TMsgDlgType type, const TMsgDlgButtons& buttons) {
  return MensagemDlgTitulo(MensagemTitulo(type), msg, type, buttons);
}

}  // namespace quilvo::ui_qt
