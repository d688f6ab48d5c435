#include "update/quilvo_host.h"

#include <QApplication>
#include <memory>
#include <optional>

#include "ui_qt/message_dlg.h"
#include "update/single_instance.h"

namespace quilvo::host {

int RunQuilvo(int argc, char** argv, HostOptions options) {
  std::unique_ptr<QApplication> own;
  if (!QApplication::instance()) own = std::make_unique<QApplication>(argc, argv);
  platform::SystemEnv& env = options.env ? *options.env : platform::DefaultSystemEnv();

  bool anotherCopy = false;
  std::string error;
  // Held until the process ends. A lock file that cannot be made leaves the guard out rather
  // than the program.
  const std::unique_ptr<platform::FileLock> instance =
      AcquireSingleInstance(env, &anotherCopy, &error);
  if (anotherCopy) {
    ui_qt::MensagemDlg(kAnotherCopyText, ui_qt::mtInformation, {ui_qt::mbOK});
    return kExitAnotherCopyRuns;
  }

  if (!options.startNormal) options.startNormal = env.GetEnv("QUILVO_JANELA_NORMAL") == "1";
  TfrmPrincipal window(options);
  window.show();
  return QApplication::exec();
}

}  // namespace quilvo::host
