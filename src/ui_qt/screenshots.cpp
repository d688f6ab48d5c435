// Renders every window of ui_qt into PNG files, off screen, for the README:
//   quilvo_screenshots OUTPUT_FOLDER RTF_FIXTURE_FOLDER
// Each window is shown, filled as it would be during an update, and grabbed with a plain title
// bar drawn above it (an off-screen window has no frame of its own), so the caption and the
// border icons the window asks for are visible.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/status_messages.h"
#include "ui_qt/html_dialog.h"
#include "ui_qt/login_form.h"
#include "ui_qt/message_dlg.h"
#include "ui_qt/progress_form.h"
#include "ui_qt/text_dialogs.h"
#include "ui_qt/translations.h"
#include "ui_qt/window_picture.h"

namespace {

using namespace quilvo;
using namespace quilvo::ui_qt;

// Writes the window's picture from WindowPicture to folder/name as PNG. On success it prints the
// path to stdout; on failure it prints the path to stderr and returns false, so main can go on to
// the next window.
bool Save(QWidget& w, const QString& folder, const char* name) {
  const QString path = folder + "/" + name;
  if (!WindowPicture(w).save(path, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

// The whole file as bytes, or an empty string when it cannot be opened. Main counts an empty
// fixture as a failed picture, so a missing file and an empty one are treated alike.
std::string ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform is set only when the caller named none. It has to be set before
  // QApplication is built, because the platform is picked in its constructor.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The pictures show the windows as the host shows them without a catalogue of the
  // system's language.
  (void)quilvo::ui_qt::InstallTranslations(quilvo::ui_qt::PortugueseBrazil());
  // The count is checked after QApplication exists, because its constructor takes Qt's own options
  // out of argc and argv, so only the two folders should be left.
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER RTF_FIXTURE_FOLDER\n", argv[0]);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  const QString rtf = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(out);
  // Each Save is folded in with &=, so one failed window does not stop the others. The exit code
  // is 1 when any of them failed and 2 on wrong usage.
  bool ok = true;

  {
    TProgressForm form;
    form.setWindowTitle(QString::fromUtf8(StatusMessageText(978)));
    // A range of 0 to 1048576 with the value 655360 draws the bar 62.5% full.
    form.ProgressBar()->setRange(0, 1048576);
    form.ProgressBar()->setValue(655360);
    std::string label(StatusMessageText(977));
    // Puts a file name in place of the first "%s" of the status text, as the label would read
    // during a download.
    label.replace(label.find("%s"), 2, "reports.cab");
    form.FileLabel()->setText(QString::fromStdString(label));
    ok &= Save(form, out, "download.png");
  }
  {
    TextDialogRequest r;
    r.caption = "What's new";
    r.okCaption = "Ok";
    r.cancelCaption = "Cancel";
    r.content =
        "Version 2.5.0.0\r\n\r\n"
        "- Monthly reports open twice as fast.\r\n"
        "- New layouts for the sales summary.\r\n"
        "- The customer list keeps its sort order between sessions.\r\n"
        "- Fixed: a printer without paper no longer stops the export.\r\n";
    TextDialog d(TextDialog::Kind::WhatsNew, r);
    ok &= Save(d, out, "whatsnew-plain.png");
  }
  {
    TextDialogRequest r;
    r.caption = "Novidades";
    r.okCaption = "Continuar";
    r.cancelCaption = "Cancelar";
    r.rtf = true;
    r.content = ReadFile(rtf + "/release-notes-pandoc.rtf");
    TextDialog d(TextDialog::Kind::WhatsNew, r);
    // With an empty fixture the && skips Save, so no picture is written for it, yet the dialog is
    // still built and the run fails.
    ok &= !r.content.empty() && Save(d, out, "whatsnew-rtf.png");
  }
  {
    TextDialogRequest r;
    r.caption = "Contrato de licença";
    r.okCaption = "Ok";
    r.acceptCaption = "Aceito";
    r.notAcceptCaption = "Não aceito";
    r.rtf = true;
    r.content = ReadFile(rtf + "/licenca-wordpad.rtf");
    TextDialog d(TextDialog::Kind::EULA, r);
    ok &= !r.content.empty() && Save(d, out, "licence.png");
  }
  {
    TWuLoginForm form;
    form.setWindowTitle("Connect to updates.example.com");
    ok &= Save(form, out, "login.png");
  }
  {
    // The page lives in a temporary folder that is removed when dir leaves scope at the end of the
    // block, which is after the picture has been taken.
    QTemporaryDir dir;
    const QString page = dir.path() + "/notice.html";
    QFile f(page);
    if (f.open(QIODevice::WriteOnly)) {
      f.write(
          "<html><head><meta charset=\"utf-8\"><title>Aviso de manutenção</title></head><body>"
          "<h2>Manutenção programada</h2>"
          "<p>O servidor de atualizações estará fora do ar no <b>sábado</b>, das 22h às 23h.</p>"
          "<ul><li>As atualizações já baixadas continuam válidas.</li>"
          "<li>Nenhuma ação é necessária.</li></ul>"
          "<p><a href=\"https://updates.example.com/\">updates.example.com</a></p>"
          "</body></html>");
      f.close();
    }
    // The dialog is given the page as a file URL built from its local path.
    const std::string url = QUrl::fromLocalFile(page).toString().toStdString();
    HtmlDialog d(FetchPage(url, {}), url, {}, nullptr);
    // The size is set before Save, because WindowPicture grabs the window at whatever size it has
    // then.
    d.resize(480, 300);
    ok &= Save(d, out, "html.png");
  }
  {
    auto d = CreateMensagemDlg("Confirmação", "Substituir o arquivo relatorio.rpt?", mtConfirmation,
                               {mbYes, mbNo, mbNoToAll});
    ok &= Save(*d, out, "mensagem.png");
  }
  // 0 only when every picture was written.
  return ok ? 0 : 1;
}
