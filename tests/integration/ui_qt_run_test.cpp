// A threaded update over HTTP in a Qt program: the worker's what's-new question is answered in
// the Qt dialog, on the UI thread, by a click; the run waits for the answer and then goes on.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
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
    // Journals and kept control files stay inside the test's folder.
    env.vars["XDG_STATE_HOME"] = dir / "state";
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

// A picture of a known size and a style sheet that paints text red, as files of this
// computer that a page may name.
struct LocalResources {
  std::string picture, styleSheet;
  explicit LocalResources(const TempDir& dir)
      : picture(dir / "big.png"), styleSheet(dir / "red.css") {
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::blue);
    image.save(QString::fromStdString(picture), "PNG");
    dir.Write("red.css", "p { color: #ff0000 }");
  }
};

// What the dialog's page shows of the picture and the style sheet once it is laid out.
struct Shown {
  qreal height = 0;
  bool red = false;
};
Shown ShownOf(QTextBrowser* browser) {
  Shown shown;
  (void)browser->document()->idealWidth();  // lays the whole page out
  shown.height = browser->document()->size().height();
  for (QTextBlock b = browser->document()->begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      if (it.fragment().charFormat().foreground().color() == QColor(Qt::red)) shown.red = true;
    }
  }
  return shown;
}

// A page from a server names files of this computer: a picture and a style sheet of the
// user's, /etc/hostname, and /dev/zero, which never ends. The dialog reads none of them (it
// would otherwise grow without bound on /dev/zero), and a link to a local file is refused.
TEST(QtHtmlDialogOverHttp, APageFromAServerLoadsNothingOfThisComputer) {
  // Should /dev/zero be read after all, the test fails on memory rather than the machine.
  rlimit limit{size_t{4} << 30, size_t{4} << 30};
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
  TempDir dir;
  const LocalResources local(dir);
  std::filesystem::create_directories(dir / "www");
  dir.Write(
      "www/page.html",
      "<html><head><title>Aviso</title><link rel=\"stylesheet\" type=\"text/css\" href=\"file://" +
          local.styleSheet +
          "\"></head><body><p>Texto</p>"
          "<img src=\"file:///etc/hostname\"><img src=\"file:///dev/zero\">"
          "<img src=\"file://" +
          local.picture + "\"><a href=\"file:///etc/hostname\">host</a></body></html>");
  NginxServer server(dir / "www", {});
  ui_qt::QtUiServices services;
  Shown shown{1e9, true};
  QString warning;
  WhenModal("HTMLDialog", [&](QWidget* w) {
    auto* browser = w->findChild<QTextBrowser*>("Browser");
    shown = ShownOf(browser);
    WhenModal("", [&](QWidget* box) {
      warning = box->findChild<QLabel*>("qt_msgbox_label")
                    ? box->findChild<QLabel*>("qt_msgbox_label")->text()
                    : QString();
      box->close();
    });
    emit browser->anchorClicked(QUrl("file:///etc/hostname"));
    EXPECT_EQ(browser->toPlainText().contains("host"), true) << "the page stays";
    w->close();
  });
  Watchdog watchdog("the dialog on a page from a server");
  services.ShowHTMLDialog(server.HttpUrl("/page.html"), DialogOwner::None);
  EXPECT_LT(shown.height, 200) << "the local picture was loaded";
  EXPECT_FALSE(shown.red) << "the local style sheet was loaded";
  EXPECT_TRUE(warning.contains("file:///etc/hostname")) << warning.toStdString();
}

}  // namespace
}  // namespace quilvo
