/*
 * QtUiServices answers the engine's UI requests with modal Qt windows owned by the window Host()
 * returns: message boxes for information, errors and yes/no questions, TextDialog for what's-new
 * and licence texts, the login form, the HTML dialog, and one progress form held in m_progress
 * between ProgressShow and ProgressHide. Text arrives as UTF-8; an empty caption becomes the
 * application's display name.
 */
#include "ui_qt/qt_ui_services.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>

#include "ui_qt/login_form.h"
#include "ui_qt/text_dialogs.h"

namespace quilvo::ui_qt {

namespace {

// Message texts break lines with carriage returns; a label breaks them at '\n'.
QString MessageText(const std::string& text) {
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Pairs are replaced first; replacing lone '\r' first would turn "a\r\nb" into two breaks.
  s.replace("\r\n", "\n");
  s.replace('\r', '\n');
  return s;
}

QString Caption(const std::string& caption) {
  if (caption.empty()) return QApplication::applicationDisplayName();
  return QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
}

QMessageBox::Icon IconOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Confirmation:
      return QMessageBox::Question;
    case MessageIcon::Warning:
      return QMessageBox::Warning;
    case MessageIcon::Error:
      return QMessageBox::Critical;
  }
  // Reached only for a value outside the enum.
  return QMessageBox::NoIcon;
}

void ShowOk(QWidget* parent, QMessageBox::Icon icon, const std::string& text,
            const std::string& caption) {
  QMessageBox box(icon, Caption(caption), MessageText(text), QMessageBox::Ok, parent);
  box.setObjectName("MessageBox");
  box.exec();
}

}  // namespace

QtUiServices::QtUiServices(QWidget* hostWindow) : m_host(hostWindow) {}

QtUiServices::~QtUiServices() = default;

void QtUiServices::ShowInformation(const std::string& text, const std::string& caption) {
  ShowOk(Host(), QMessageBox::Information, text, caption);
}

void QtUiServices::ShowError(const std::string& text, const std::string& caption) {
  ShowOk(Host(), QMessageBox::Critical, text, caption);
}

bool QtUiServices::AskYesNo(const QuestionRequest& request) {
  QMessageBox box(IconOf(request.icon), Caption(request.caption), MessageText(request.text),
                  QMessageBox::Yes | QMessageBox::No, Host());
  box.setObjectName("MessageBox");
  box.setDefaultButton(request.defaultButton == QuestionButton::Yes ? QMessageBox::Yes
                                                                    : QMessageBox::No);
  // Escape and the close box answer No, whatever the default.
  box.setEscapeButton(QMessageBox::No);
  box.exec();
  // Only a click on Yes gives true; Escape and the close box count as No.
  return box.clickedButton() == box.button(QMessageBox::Yes);
}

int QtUiServices::ShowWhatsNew(const TextDialogRequest& request) {
  TextDialog dialog(TextDialog::Kind::WhatsNew, request, Host());
  return dialog.Run();
}

int QtUiServices::ShowEULA(const TextDialogRequest& request) {
  TextDialog dialog(TextDialog::Kind::EULA, request, Host());
  return dialog.Run();
}

bool QtUiServices::ShowLogin(const std::string& caption, std::string& user, std::string& password) {
  return ShowLoginForm(caption, user, password, Host());
}

void QtUiServices::ProgressShow(const std::string& caption) {
  // The form is built once and kept; later calls only retitle and show it.
  if (!m_progress) m_progress = std::make_unique<TProgressForm>(Host());
  m_progress->setWindowTitle(Caption(caption));
  m_progress->show();
}

void QtUiServices::ProgressSet(int min, int max, int position, const std::string& label,
                               const std::string& caption) {
  // Ignored before ProgressShow and after ProgressHide.
  if (!m_progress) return;
  m_progress->ProgressBar()->setRange(min, max);
  m_progress->ProgressBar()->setValue(position);
  m_progress->FileLabel()->setText(
      QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
  m_progress->setWindowTitle(Caption(caption));
}

void QtUiServices::ProgressHide() {
  // Destroying the form takes it off the screen; the next ProgressShow builds a new one.
  m_progress.reset();
}

void QtUiServices::ShowHTMLDialog(const std::string& url, DialogOwner owner) {
  // With no m_fetch an empty PageFetcher is passed, which FetchPage takes as an engine's defaults;
  // without the host as owner, the dialog is centred on the screen.
  ShowHtmlDialog(url, m_fetch ? m_fetch() : PageFetcher{},
                 owner == DialogOwner::HostWindow ? Host() : nullptr);
}

}  // namespace quilvo::ui_qt
