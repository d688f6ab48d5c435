// A threaded update over HTTP in a Qt program: the worker's what's-new question is answered in
// the Qt dialog, on the UI thread, by a click; the run waits for the answer and then goes on.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <filesystem>

#include "engine/dizuvoded.h"
#include "fake_env.h"
#include "modal.h"
#include "servers.h"
#include "temp_dir.h"
#include "ui_qt/qt_dispatch.h"
#include "ui_qt/qt_ui_services.h"
#include "watchdog.h"

namespace quilvo {
namespace {

using testing::NginxServer;
using testing::TempDir;
using testing::Watchdog;
using testing::WhenModal;

// The Qt services, noting the thread the what's-new dialog ran on.
struct NotingServices : ui_qt::QtUiServices {
  QThread* whatsNewThread = nullptr;
  int ShowWhatsNew(const TextDialogRequest& request) override {
    whatsNewThread = QThread::currentThread();
    return QtUiServices::ShowWhatsNew(request);
  }
};

TEST(QtThreadedRun, WhatsNewIsAnsweredInTheQtDialogAndTheRunGoesOn) {
  struct Case {
    const char* button;
    bool installed;
  };
  for (const Case& c : {Case{"OkButton", true}, Case{"CancelButton", false}}) {
    SCOPED_TRACE(c.button);
    TempDir dir;
    for (const char* d : {"app", "tmp", "server"}) std::filesystem::create_directories(dir / d);
    chmod((dir / "tmp").c_str(), 0700);
    testing::FakeSystemEnv env;
    env.programPath = dir / "app/Quilvo2.exe";
    env.temp = dir / "tmp/";
    env.internetRoute = true;
    NginxServer server(dir / "server", {});
    dir.Write("app/marker.dat", "old installation marker");
    dir.Write("server/a.txt", "a");
    dir.Write("server/news.txt", "Transfer\xc3\xaancias mais r\xc3\xa1pidas");
    const std::string base = server.HttpUrl("/");
    dir.Write("server/quilvo.inf",
              "[update]\nsignature=DizUvoded\nnewsize=3\nlocalversion={APP}\\marker.dat\n"
              "[whatsnew]\nfile=" +
                  base +
                  "news.txt\ncaption=Novidades\nokbtn=Continuar\n"
                  "cancelbtn=Parar\n"
                  "[files]\ncount=1\n[file1]\nurl=" +
                  base + "a.txt\ntargetdir={APP}\n");

    NotingServices services;
    ui_qt::QtUiDispatcher dispatcher;
    auto marshal = ui_qt::MakeQtUiThreadMarshal(services, dispatcher);
    TDizUvoded engine;
    engine.SetSystemEnv(&env);
    engine.SetUiServices(marshal.get());
    engine.SetUiDispatcher(marshal.get());
    engine.SetUpdateType(httpUpdate);
    engine.SetURL(base + "quilvo.inf");
    engine.SetUpdateUpdate(wuuSilent);
    std::atomic<bool> done{false};
    int successes = 0;
    engine.OnThreadUpdateDone = [&](TDizUvoded&) { done = true; };
    engine.OnSuccess = [&](TDizUvoded&) { ++successes; };

    QString caption, text;
    bool installedBeforeAnswer = true;
    WhenModal("WhatsNewDialog", [&](QWidget* w) {
      caption = w->windowTitle();
      text = w->findChild<QPlainTextEdit*>("TextPane")->toPlainText();
      installedBeforeAnswer = std::filesystem::exists(dir / "app/a.txt");
      testing::ClickChild(w, c.button);
    });
    engine.DoThreadUpdate();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (done) loop.quit();
    });
    poll.start(10);
    {
      Watchdog watchdog("the threaded run");
      loop.exec();
    }

    EXPECT_EQ(services.whatsNewThread, qApp->thread()) << "the dialog ran on the UI thread";
    EXPECT_EQ(caption, "Novidades");
    EXPECT_EQ(text, QString::fromUtf8("Transferências mais rápidas"));
    EXPECT_FALSE(installedBeforeAnswer) << "the worker waited for the answer";
    EXPECT_EQ(std::filesystem::exists(dir / "app/a.txt"), c.installed);
    EXPECT_EQ(successes, c.installed ? 1 : 0);
  }
}

// The HTML dialog fetches its page through the engine's transfer layer: over HTTP from a real
// server, and a page the server does not have is an error, not an empty window.
TEST(QtHtmlDialogOverHttp, FetchesThePageOrThrows) {
  TempDir dir;
  std::filesystem::create_directories(dir / "www");
  dir.Write("www/info.html",
            "<html><head><title>Aviso</title></head><body><p>Manuten\xc3\xa7\xc3\xa3o hoje</p>"
            "</body></html>");
  NginxServer server(dir / "www", {});
  TDizUvoded engine;
  ui_qt::QtUiServices services;
  services.FetchPagesLike(engine);
  QString title, text;
  WhenModal("HTMLDialog", [&](QWidget* w) {
    title = w->windowTitle();
    text = w->findChild<QTextBrowser*>("Browser")->toPlainText();
    w->close();
  });
  services.ShowHTMLDialog(server.HttpUrl("/info.html"), DialogOwner::None);
  EXPECT_EQ(title, "Aviso");
  EXPECT_TRUE(text.contains(QString::fromUtf8("Manutenção hoje"))) << text.toStdString();

  EXPECT_THROW(services.ShowHTMLDialog(server.HttpUrl("/missing.html"), DialogOwner::None),
               std::runtime_error);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace quilvo
