// The host's main window on a demo installation, off screen: its first timed run goes to the
// update server, and then the status panel is printed and both pages of the window are saved
// as pictures.
//
//   quilvo_host_snapshot INSTALL_FOLDER PICTURE_FOLDER
//
// INSTALL_FOLDER holds Quilvo2.exe; the window works there as the program itself would. The
// server comes from Quilvo2.conf or QUILVO_UPDATE_HOST, as for the program. Exit status 0 when
// the run ended and the pictures were written.
#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <cstdio>
#include <string>

#include "host/frm_principal.h"
#include "platform/system_env.h"
#include "ui_qt/translations.h"
#include "ui_qt/window_picture.h"

namespace {

class InstallationEnv : public quilvo::platform::PosixSystemEnv {
 public:
  explicit InstallationEnv(std::string folder) : m_folder(std::move(folder)) {}
  std::string ProgramPath() const override { return m_folder + "/Quilvo2.exe"; }
  // The demo's server is on this machine: no route to the Internet is needed to reach it,
  // and a machine without one still shows the run.
  bool HasInternetRoute() const override { return true; }

 private:
  std::string m_folder;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quilvo_host_snapshot INSTALL_FOLDER PICTURE_FOLDER\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The window in Portuguese, whose status panel is awaited below.
  (void)quilvo::ui_qt::InstallTranslations(quilvo::ui_qt::PortugueseBrazil());
  InstallationEnv env(argv[1]);
  quilvo::host::HostOptions options;
  options.env = &env;
  options.startNormal = true;
  quilvo::host::TfrmPrincipal window(options);
  window.show();

  auto* panel = window.findChild<QLabel*>("StatusPanel0");
  const bool ended =
      QTest::qWaitFor([&] { return panel->text().startsWith("Tempo para Sincronizar"); }, 120000);
  std::printf("Status panel: %s\n", qPrintable(panel->text()));

  auto* pages = window.findChild<QTabWidget*>("PageControl1");
  const QString folder = argv[2];
  bool saved = true;
  for (int page = 0; page < 2; ++page) {
    pages->setCurrentIndex(page);
    const QString path = folder + (page == 0 ? "/host-update.png" : "/host-log.png");
    saved = quilvo::ui_qt::WindowPicture(window, true).save(path, "PNG") && saved;
    std::printf("Picture: %s\n", qPrintable(path));
  }
  return ended && saved ? 0 : 1;
}
