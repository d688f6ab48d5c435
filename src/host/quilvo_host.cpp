#include "host/quilvo_host.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <memory>
#include <optional>

#include "host/single_instance.h"
#include "ui_qt/message_dlg.h"
#include "ui_qt/translations.h"

namespace quilvo::host {

namespace {

constexpr char kRestoreRequest[] = "restaurar\n";

QString SocketPath(const platform::SystemEnv& env) {
  std::string path = InstanceLockPath(env);
  if (path.empty()) return {};
  path.replace(path.size() - 5, 5, ".sock");  // beside "<mutex>.lock"
  return QString::fromStdString(path);
}

}  // namespace

struct InstanceRegistry::Impl {
  QLocalServer server;
  int notices = 0;
};

InstanceRegistry::InstanceRegistry(const platform::SystemEnv& env, TfrmPrincipal& window)
    : m_impl(std::make_unique<Impl>()) {
  // The lock is ours, so a socket left under the name is a dead copy's.
  const QString path = SocketPath(env);
  QLocalServer::removeServer(path);
  m_impl->server.setSocketOptions(QLocalServer::UserAccessOption);
  if (!m_impl->server.listen(path)) return;
  QObject::connect(&m_impl->server, &QLocalServer::newConnection, &window, [this, &window] {
    while (QLocalSocket* socket = m_impl->server.nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, &window, [this, &window, socket] {
        if (!socket->readAll().contains("restaurar")) return;
        window.Abrir1Click();
        window.JvAppInstances1UserNotify(++m_impl->notices);
      });
    }
  });
}

InstanceRegistry::~InstanceRegistry() = default;

bool NotifyRunningCopy(const platform::SystemEnv& env) {
  QLocalSocket socket;
  socket.connectToServer(SocketPath(env));
  if (!socket.waitForConnected(2000)) return false;
  socket.write(kRestoreRequest);
  const bool sent = socket.waitForBytesWritten(2000);
  socket.disconnectFromServer();
  return sent;
}

int RunQuilvo(int argc, char** argv, HostOptions options) {
  std::unique_ptr<QApplication> own;
  if (!QApplication::instance()) {
    own = std::make_unique<QApplication>(argc, argv);
    // The windows speak the system's language where there is a catalogue for it, else the
    // Portuguese they always spoke. An application that exists already chose its own.
    (void)ui_qt::InstallTranslationsOrPortuguese(QLocale::system());
  }
  platform::SystemEnv& env = options.env ? *options.env : platform::DefaultSystemEnv();

  bool anotherCopy = false;
  std::string error;
  // Held until the process ends. A lock file that cannot be made leaves the guard out rather
  // than the program.
  const std::unique_ptr<platform::FileLock> instance =
      AcquireSingleInstance(env, &anotherCopy, &error);
  if (anotherCopy) {
    NotifyRunningCopy(env);
    ui_qt::MensagemDlg(QCoreApplication::translate(
                           "RunQuilvo", "Another copy of the application is already running.")
                           .toStdString(),
                       ui_qt::mtInformation, {ui_qt::mbOK});
    return kExitAnotherCopyRuns;
  }

  if (!options.startNormal) options.startNormal = env.GetEnv("QUILVO_JANELA_NORMAL") == "1";
  TfrmPrincipal window(options);
  const InstanceRegistry registry(env, window);
  window.show();
  return QApplication::exec();
}

}  // namespace quilvo::host
