// Quilvo2.exe, the host: its window driven in-process off screen, its timed update against
// nginx, a second copy refused while a real first copy runs, and the self-update, in which the
// host process really ends, the restart helper replaces the program and the new version of
// the real program starts again.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fake_env.h"
#include "host/host_functions.h"
#include "host/quilvo_host.h"
#include "modal.h"
#include "servers.h"
#include "temp_dir.h"
#include "watchdog.h"
#include "wizard/wu_wiz_form.h"

namespace quilvo::host {
namespace {

using testing::TempDir;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (m_old)
      setenv(m_name, m_old->c_str(), 1);
    else
      unsetenv(m_name);
  }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

// The pid of a running process whose program is path, or 0.
pid_t FindProgram(const std::string& path) {
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    const std::string exe = std::filesystem::read_symlink(e.path() / "exe", ec).string();
    if (!ec && exe == path) return std::stoi(name);
  }
  return 0;
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"app", "run", "home/.config", "server/xml"})
      std::filesystem::create_directories(dir / d);
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    std::filesystem::copy_file(QUILVO_HOST_PROGRAM, dir / "app/Quilvo2.exe");
    env.programPath = dir / "app/Quilvo2.exe";
    env.temp = dir / "run/";
    env.vars["XDG_RUNTIME_DIR"] = dir / "run";
    env.vars["XDG_CONFIG_HOME"] = dir / "home/.config";
    env.internetRoute = true;
    options.env = &env;
    options.autostart = {dir / "home/.config/autostart", dir / "machine/autostart"};
    options.startNormal = true;
  }
  std::unique_ptr<TfrmPrincipal> Start() {
    auto w = std::make_unique<TfrmPrincipal>(options);
    w->show();
    return w;
  }
  template <typename T>
  static T* Child(QWidget* w, const char* name) {
    return w->findChild<T*>(name);
  }
  static std::string Panel(QWidget* w, int i) {
    return Child<QLabel>(w, QString("StatusPanel%1").arg(i).toUtf8())->text().toStdString();
  }
  std::string Log() const { return TempDir::Read(dir / "app/LOG/logupdate.txt"); }
  pid_t SelfUpdate(const std::string& newProgram);

  TempDir dir;
  testing::FakeSystemEnv env;
  HostOptions options;
};

// The first start writes the settings and the autostart entry; a save with autostart off
// writes all four keys and removes the entry.
TEST_F(HostTest, FirstStartAndSavingTheSettings) {
  auto w = Start();
  ASSERT_TRUE(w->StartupCompleted());
  EXPECT_EQ(TempDir::Read(dir / "app/MORVANE.ini"),
            "[ATUALIZA]\r\nEXE_AUTO=1\r\nINICIAR_WINDOWS=1\r\nUSAR_FPT=0\r\n");
  EXPECT_TRUE(Child<QCheckBox>(w.get(), "chec_HTPS")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(w.get(), "cAUTO_WINDOWS")->isChecked());
  EXPECT_EQ(Child<QComboBox>(w.get(), "cMORVANE")->currentIndex(), 1);
  const std::string entry = TempDir::Read(dir / "home/.config/autostart/QUILVO.desktop");
  EXPECT_NE(entry.find("Exec=\"" + dir / "app/Quilvo2.exe\""), std::string::npos) << entry;
  EXPECT_EQ(w->windowTitle().toStdString(), "Quilvo - Versão " + std::string(QUILVO_VERSION));
  EXPECT_EQ(Panel(w.get(), 1), QUILVO_VERSION);
  EXPECT_EQ(Child<QTabWidget>(w.get(), "PageControl1")->currentWidget()->objectName(), "TabSheet1");
  EXPECT_EQ(Child<QTabWidget>(w.get(), "PageControl2")->currentWidget()->objectName(), "TabSheet3");
  for (const char* sub : {"TMP", "LOG", "BACKUP"})
    EXPECT_TRUE(std::filesystem::is_directory(dir / ("app/" + std::string(sub))));
  EXPECT_FALSE(w->DizUvoded1().UseWinTempDir());
  EXPECT_EQ(w->DizUvoded1().TempDirectory(), dir / "app/TMP");
  EXPECT_EQ(w->size(), QSize(766, 426));
  EXPECT_FALSE(Child<QPushButton>(w.get(), "Button4")->isVisible());
  EXPECT_FALSE(Child<QPushButton>(w.get(), "Button1")->isVisible());

  Child<QCheckBox>(w.get(), "cAUTO_WINDOWS")->setChecked(false);
  Child<QComboBox>(w.get(), "cMORVANE")->setCurrentIndex(2);
  Child<QPushButton>(w.get(), "Button2")->click();
  EXPECT_EQ(TempDir::Read(dir / "app/MORVANE.ini"),
            "[ATUALIZA]\r\nEXE_AUTO=2\r\nINICIAR_WINDOWS=0\r\nUSAR_FPT=0\r\nUSAR_HTTPS=1\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "home/.config/autostart/QUILVO.desktop"));

  // The next start adds nothing, and keeps the https choice it reads.
  dir.Write("app/MORVANE.ini", "[ATUALIZA]\r\nINICIAR_WINDOWS=0\r\nUSAR_HTTPS=0\r\n");
  w = Start();
  EXPECT_FALSE(std::filesystem::exists(dir / "home/.config/autostart/QUILVO.desktop"));
  EXPECT_FALSE(Child<QCheckBox>(w.get(), "chec_HTPS")->isChecked());
}

// A settings file that cannot be written stops the start-up with the message, before the
// folders and the timer.
TEST_F(HostTest, UnwritableSettingsStopTheStartUp) {
  std::filesystem::create_directory(dir / "app/MORVANE.ini");  // a folder in the file's place
  std::string shown;
  testing::WhenModal("MensagemSimples", [&](QWidget* box) {
    shown = box->findChild<QLabel*>("qt_msgbox_label")->text().toStdString();
    testing::ClickChild(box, "");
    box->close();
  });
  auto w = Start();
  EXPECT_FALSE(w->StartupCompleted());
  EXPECT_EQ(shown, "Unable to write to " + dir / "app/MORVANE.ini");
  EXPECT_FALSE(std::filesystem::exists(dir / "app/LOG"));
  EXPECT_FALSE(w->Timer1()->isActive());
}

// Settings that cannot be read stop the start-up with the true reason, not a write error.
TEST_F(HostTest, SettingsTooLargeToReadStopTheStartUpSayingSo) {
  dir.Write("app/MORVANE.ini", "[ATUALIZA]\r\nEXE_AUTO=2\r\n" + std::string(1 << 20, ';'));
  std::string shown;
  testing::WhenModal("MensagemSimples", [&](QWidget* box) {
    shown = box->findChild<QLabel*>("qt_msgbox_label")->text().toStdString();
    box->close();
  });
  auto w = Start();
  EXPECT_FALSE(w->StartupCompleted());
  EXPECT_EQ(shown, "Unable to read " + dir / "app/MORVANE.ini" + ": File too large");
}

// A server configuration that is there but cannot be read: no request goes out, to the build's
// default server or any other, and the reason is shown and logged.
TEST_F(HostTest, AnUnreadableServerConfigurationStopsTheRunsAndSaysWhy) {
  env.vars["QUILVO_UPDATE_HOST"] = std::nullopt;
  env.vars["QUILVO_FTP_HOST"] = std::nullopt;
  dir.Write("app/Quilvo2.conf", "[servidor]\nhost=127.0.0.1:9\n" + std::string(64 * 1024, '#'));
  auto w = Start();
  ASSERT_TRUE(w->StartupCompleted());
  const std::string why =
      "Unable to read " + dir / "app/Quilvo2.conf" + ": File too large; no update server is used";
  EXPECT_EQ(Panel(w.get(), 0), why);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->Timer1()->isActive(); }, 10000));
  EXPECT_EQ(Panel(w.get(), 0), why);
  const std::string info = Child<QPlainTextEdit>(w.get(), "mInfo")->toPlainText().toStdString();
  EXPECT_NE(info.find(why), std::string::npos) << info;
  EXPECT_NE(Log().find(why + "\r\n"), std::string::npos) << Log();
  EXPECT_EQ(w->DizUvoded1().URL().find("quilvo.com.br"), std::string::npos)
      << w->DizUvoded1().URL();
  EXPECT_EQ(Child<QPlainTextEdit>(w.get(), "mArquivos")->toPlainText().indexOf("Checando"), -1);
}

// The engine's reports: download texts are logged with date and time and counted, failures
// get their second line, a found update its own line, and everything else goes to
// "Informações". The file list loses the entries named QUILVO and QUILVO2 only.
TEST_F(HostTest, ReportsAreShownLoggedAndCounted) {
  auto w = Start();
  w->bMostraTempo = true;
  w->DizUvoded1Status("Download : quilvo.inf", 3, 0);
  w->DizUvoded1Status("Cannot download update file : x.cab", 3, 0);
  w->DizUvoded1Status("Update available", 5, 0);
  w->DizUvoded1Status("Control file not found", 2, 0);
  EXPECT_EQ(w->iNoArqAtualizados, 1);
  EXPECT_EQ(Panel(w.get(), 0), "Control file not found");
  const std::string log = Log();
  ASSERT_GE(log.size(), 22u);
  EXPECT_EQ(log.substr(10, 3), " - ");
  EXPECT_EQ(log.substr(21),
            " Download : quilvo.inf\r\nNova Vers\xE3o Disponivel\r\n"
            "Control file not found\rAtualiza\xE7\xE3o discontinuada\r\n");
  const std::string info = Child<QPlainTextEdit>(w.get(), "mInfo")->toPlainText().toStdString();
  EXPECT_EQ(info, "Cannot download update file : x.cab\nUpdate available\nControl file not found");

  TStringList list({"QUILVO", "QUILVO2", "quilvo", "Quilvo Reports"});
  w->DizUvoded1GetFileList(list);
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list[0], "");
  EXPECT_EQ(list[1], "");
  EXPECT_EQ(list[2], "quilvo");
  EXPECT_EQ(list[3], "Quilvo Reports");

  auto* bar = Child<QProgressBar>(w.get(), "ProgressBar1");
  bar->setVisible(true);
  w->DizUvoded1FileProgress("x", 8, 500);
  EXPECT_EQ(bar->maximum(), 500);
  EXPECT_NE(bar->value(), 8) << "positions up to 10 leave the bar";
  w->DizUvoded1FileProgress("x", 300, 500);
  EXPECT_EQ(bar->value(), 300);
}

// The first timed run, against nginx: the control file, the file list without the entries the
// host blanks, the log with its end block in Windows-1252 and CR LF, the panel, and Morvane
// started with "AUTO" by a real script.
TEST_F(HostTest, TimedRunUpdatesLogsAndStartsMorvane) {
  dir.Write("server/xml/data.txt", "new data");
  dir.Write("server/xml/other.txt", "not wanted");
  dir.Write("app/marker.dat", "the installed marker");
  dir.Write("app/MORVANE.ini", "[ATUALIZA]\r\nUSAR_HTTPS=0\r\n");
  dir.Write("app/MORVANE.EXE", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/morvane-args.txt\"\n");
  std::filesystem::permissions(dir / "app/MORVANE.EXE", std::filesystem::perms(0755));
  testing::NginxServer server(dir / "server", {});
  const std::string base = server.HttpUrl("/xml/");
  dir.Write("server/xml/quilvo.inf",
            "[update]\nsignature=DizUvoded\nnewsize=3\nlocalversion={APP}\\marker.dat\n"
            "[files]\ncount=3\n"
            "[file1]\nurl=" +
                base +
                "data.txt\ntargetdir={APP}\ndescr=quilvo\n"
                "[file2]\nurl=" +
                base +
                "other.txt\ntargetdir={APP}\ndescr=QUILVO\n"
                "[file3]\nurl=" +
                base + "other.txt\ntargetdir={APP}\\sub\ndescr=QUILVO2\n");
  env.vars["QUILVO_UPDATE_HOST"] = "127.0.0.1:" + std::to_string(server.HttpPort());

  auto w = Start();
  ASSERT_TRUE(w->Timer1()->isActive());
  EXPECT_EQ(w->Timer1()->interval(), 1000);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Panel(w.get(), 0) == "Tempo para Sincronizar: 60 minutos"; }, 30000))
      << Panel(w.get(), 0);
  EXPECT_EQ(w->Timer1()->interval(), 3600000);
  EXPECT_TRUE(w->Timer1()->isActive());
  EXPECT_EQ(TempDir::Read(dir / "app/data.txt"), "new data");
  EXPECT_FALSE(std::filesystem::exists(dir / "app/other.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "app/sub/other.txt"));

  const std::string log = Log();
  EXPECT_NE(log.find(" Download : quilvo.inf\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" Download : data.txt\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Nova Vers\xE3o Disponivel\r\n"), std::string::npos) << log;
  const std::string end = "\r\n - - - - - - - - - - - - - - - - - - - - - - -\r\n";
  ASSERT_GE(log.size(), end.size());
  EXPECT_EQ(log.substr(log.size() - end.size()), end);
  EXPECT_NE(log.find("\r\n\r\nTempo Total Download:00:00:"), std::string::npos) << log;
  const std::string arquivos =
      Child<QPlainTextEdit>(w.get(), "mArquivos")->toPlainText().toStdString();
  EXPECT_EQ(arquivos.rfind("Checando " + ("http://127.0.0.1:" + std::to_string(server.HttpPort()) +
                                          "/xml/quilvo.inf")
                                             .substr(0, 26),
                           0),
            0u)
      << arquivos;
  EXPECT_TRUE(TempDir::WaitForText(dir / "app/morvane-args.txt", "AUTO\n"));
}

// The tray's menu and the window's states. Off screen there is no tray: minimising then keeps
// the window where the user can find it instead of hiding it.
TEST_F(HostTest, MenuAndWindowStates) {
  auto w = Start();
  std::vector<std::string> items;
  for (QAction* a : w->PopupMenu1()->actions())
    items.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  EXPECT_EQ(items, (std::vector<std::string>{"Abrir", "-", "Checar Atualização",
                                             "Remover do Iniciar do Windows", "Minimizar", "-",
                                             "Fechar"}));
  auto action = [&](const char* name) { return w->PopupMenu1()->findChild<QAction*>(name); };
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());

  action("Minimizar1")->trigger();
  EXPECT_TRUE(w->windowState() & Qt::WindowMinimized);
  QTest::qWait(20);
  EXPECT_TRUE(w->isVisible()) << "no tray to come back from";
  action("Abrir1")->trigger();
  EXPECT_FALSE(w->windowState() & Qt::WindowMinimized);
  EXPECT_TRUE(w->isVisible());

  ASSERT_TRUE(std::filesystem::exists(dir / "home/.config/autostart/QUILVO.desktop"));
  action("RemoverdoIniciardoWindows1")->trigger();
  EXPECT_FALSE(std::filesystem::exists(dir / "home/.config/autostart/QUILVO.desktop"));

  action("Fechar1")->trigger();
  EXPECT_FALSE(w->isVisible());
}

TEST_F(HostTest, TheWindowOpensInTheMiddleOfItsScreen) {
  auto w = Start();
  const QRect screen = w->screen()->availableGeometry();
  EXPECT_LE((w->geometry().center() - screen.center()).manhattanLength(), 8)
      << w->geometry().x() << "," << w->geometry().y() << " on " << screen.width() << "x"
      << screen.height();
}

// "Checar Atualização" while a run is going starts nothing: the command is ignored.
TEST_F(HostTest, ACommandDuringARunIsIgnored) {
  dir.Write("server/xml/data.txt", "new data");
  dir.Write("app/marker.dat", "the installed marker");
  dir.Write("app/MORVANE.ini", "[ATUALIZA]\r\nEXE_AUTO=0\r\nUSAR_HTTPS=0\r\n");
  testing::NginxServer server(dir / "server", {});
  dir.Write("server/xml/quilvo.inf",
            "[update]\nsignature=DizUvoded\nnewsize=3\nlocalversion={APP}\\marker.dat\n"
            "[files]\ncount=1\n[file1]\nurl=" +
                server.HttpUrl("/xml/data.txt") + "\ntargetdir={APP}\ndescr=dados\n");
  env.vars["QUILVO_UPDATE_HOST"] = "127.0.0.1:" + std::to_string(server.HttpPort());
  auto w = Start();
  w->Timer1()->stop();
  bool runningThen = false;
  // The run goes on on the engine's worker: the window handles its events, and the menu
  // command comes meanwhile.
  QTimer::singleShot(0, w.get(), [&] {
    runningThen = w->RunInProgress();
    w->PopupMenu1()->findChild<QAction*>("ChecarAtualizao1")->trigger();
  });
  w->btnChecaVersaoClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->RunInProgress(); }, 30000));
  EXPECT_TRUE(runningThen);
  EXPECT_EQ(TempDir::Read(dir / "app/data.txt"), "new data");
  const std::string arquivos =
      Child<QPlainTextEdit>(w.get(), "mArquivos")->toPlainText().toStdString();
  size_t checks = 0;
  for (size_t at = 0; (at = arquivos.find("Checando ", at)) != std::string::npos; ++at) ++checks;
  EXPECT_EQ(checks, 1u) << arquivos;
  EXPECT_TRUE(w->Timer1()->isActive());
  EXPECT_EQ(w->Timer1()->interval(), 3600000);
}

// The hourly check waits a random while, at most what Quilvo2.conf allows; the first check
// after start-up and the user's own command do not wait.
TEST_F(HostTest, AnHourlyCheckComesARandomWhileLate) {
  testing::NginxServer server(dir / "server", {});
  dir.Write("server/xml/quilvo.inf", "[update]\nsignature=DizUvoded\n");
  dir.Write("app/MORVANE.ini", "[ATUALIZA]\r\nEXE_AUTO=0\r\nUSAR_HTTPS=0\r\n");
  dir.Write("app/Quilvo2.conf", "[atualizacao]\nespalhamento=2\n");
  env.vars["QUILVO_UPDATE_HOST"] = "127.0.0.1:" + std::to_string(server.HttpPort());
  auto w = Start();
  auto* spread = w->findChild<QTimer*>("SpreadTimer");
  ASSERT_NE(spread, nullptr);
  // The first check, a second after start-up, comes at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->Timer1()->interval() == 3600000; }, 30000));
  EXPECT_FALSE(spread->isActive());

  w->TimerTick();  // the hour is up
  EXPECT_FALSE(w->RunInProgress());
  ASSERT_TRUE(spread->isActive());
  EXPECT_LE(spread->interval(), 2000);
  EXPECT_FALSE(w->Timer1()->isActive());
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->RunInProgress(); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->RunInProgress(); }, 30000));
  EXPECT_TRUE(w->Timer1()->isActive());

  // The tray's "Checar Atualização" does not wait.
  bool ranAtOnce = false;
  QTimer::singleShot(0, w.get(), [&] {
    w->PopupMenu1()->findChild<QAction*>("ChecarAtualizao1")->trigger();
    ranAtOnce = w->RunInProgress();
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ranAtOnce; }, 5000));
  EXPECT_FALSE(spread->isActive());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->RunInProgress(); }, 30000));
}

// A check against a server that takes the request and never answers. The run is on the
// engine's worker: the command returns at once, a click on the "Log" tab and the tray menu
// are handled by the event loop meanwhile, and closing the host cancels the run and ends.
TEST_F(HostTest, AStalledServerNeverHoldsTheWindow) {
  testing::FaultServer stall;
  dir.Write("app/MORVANE.ini", "[ATUALIZA]\r\nUSAR_HTTPS=0\r\n");
  // The host asks for /xml/quilvo.inf on its server: here the query of the silent path.
  env.vars["QUILVO_UPDATE_HOST"] = "127.0.0.1:" + std::to_string(stall.Port()) + "/silent?";
  auto w = Start();
  w->Timer1()->stop();
  w->btnChecaVersaoClick();
  ASSERT_TRUE(w->RunInProgress());
  ASSERT_TRUE(QTest::qWaitFor([&] { return Panel(w.get(), 0).rfind("Download", 0) == 0; }, 10000))
      << Panel(w.get(), 0);

  auto* pages = Child<QTabWidget>(w.get(), "PageControl1");
  const int log = pages->count() - 1;
  QTimer::singleShot(0, w.get(), [&] { pages->setCurrentIndex(log); });
  EXPECT_TRUE(QTest::qWaitFor([&] { return pages->currentIndex() == log; }, 2000));
  QTimer::singleShot(0, w.get(), [&] { w->PopupMenu1()->popup(QPoint(20, 20)); });
  EXPECT_TRUE(QTest::qWaitFor([&] { return w->PopupMenu1()->isVisible(); }, 2000));
  w->PopupMenu1()->hide();
  EXPECT_TRUE(w->RunInProgress()) << "the server still has not answered";

  testing::Watchdog watchdog("closing the host during a stalled run");
  w.reset();
}

// A second copy, while a real first copy runs, tells the user and ends; the first goes on.
TEST_F(HostTest, SecondCopyIsRefused) {
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir / "run");
  ScopedEnv home("HOME", dir / "home");
  ScopedEnv config("XDG_CONFIG_HOME", dir / "home/.config");
  ScopedEnv host("QUILVO_UPDATE_HOST", "127.0.0.1:9");
  testing::ChildProcess first({dir / "app/Quilvo2.exe"}, dir / "first.log");
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(dir / "app/LOG"); }, 20000));

  std::string title, text;
  testing::WhenModal("MessageDialog", [&](QWidget* dialog) {
    title = dialog->windowTitle().toStdString();
    text = dialog->findChild<QLabel*>("Message")->text().toStdString();
    testing::ClickChild(dialog, "OK");
  });
  EXPECT_EQ(RunQuilvo(0, nullptr, options), kExitAnotherCopyRuns);
  EXPECT_EQ(title, "Informação");
  EXPECT_EQ(text, "Já Existe Uma Instância do Aplicativo em Execução.");
  EXPECT_TRUE(first.Running());
}

// A second copy asks the running one to show its window: it comes back from minimised, and its
// instance panel counts the notices.
TEST_F(HostTest, ASecondCopyBringsTheRunningOneBack) {
  options.startNormal = false;
  auto w = Start();
  InstanceRegistry registry(env, *w);
  ASSERT_TRUE(w->windowState() & Qt::WindowMinimized);
  EXPECT_TRUE(NotifyRunningCopy(env));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Panel(w.get(), 3) == "Instancias:1"; }, 10000));
  EXPECT_FALSE(w->windowState() & Qt::WindowMinimized);
  EXPECT_TRUE(w->isVisible());
}

// The self-update: the server offers newProgram as Quilvo2.exe 2.5.0.0, an application
// component. The host (a process of its own here) asks, hands off and ends; the helper
// replaces the program and starts it again. Returns the process of the program that comes back
// (0 when none does within 30 s); the caller ends it.
pid_t HostTest::SelfUpdate(const std::string& newProgram) {
  std::filesystem::copy_file(newProgram, dir / "server/xml/Quilvo2.exe_NEW");
  dir.Write("app/MORVANE.ini", "[ATUALIZA]\r\nEXE_AUTO=0\r\nINICIAR_WINDOWS=0\r\nUSAR_HTTPS=0\r\n");
  testing::NginxServer server(dir / "server", {});
  dir.Write("server/xml/quilvo.inf",
            "[update]\nsignature=DizUvoded\nnewversion=2.5.0.0\nlocalversion={APP}\\Quilvo2.exe\n"
            "[application]\nappupdate=1\nappname=Quilvo2.exe\nappcomps=Quilvo2.exe_NEW\n"
            "[files]\ncount=1\n[file1]\nurl=" +
                server.HttpUrl("/xml/Quilvo2.exe_NEW") + "\ndescr=Quilvo2.exe\ntargetdir={TMP}\n");
  // What the restarted program finds in its environment.
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir / "run");
  ScopedEnv home("HOME", dir / "home");
  ScopedEnv config("XDG_CONFIG_HOME", dir / "home/.config");
  ScopedEnv documents("XDG_DOCUMENTS_DIR", dir / "home");
  ScopedEnv tmp("TMPDIR", dir / "run");
  ScopedEnv host("QUILVO_UPDATE_HOST", "127.0.0.1:" + std::to_string(server.HttpPort()));
  env.vars["QUILVO_UPDATE_HOST"] = "127.0.0.1:" + std::to_string(server.HttpPort());
  env.documents = dir / "home";

  const pid_t hostPid = fork();
  if (hostPid == 0) {
    testing::WhenModal("MessageDialog",
                       [](QWidget* dialog) { testing::ClickChild(dialog, "Yes"); });
    _exit(RunQuilvo(0, nullptr, options));
  }
  int status = 0;
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return waitpid(hostPid, &status, WNOHANG) == hostPid; }, 60000));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  pid_t restarted = 0;
  (void)QTest::qWaitFor([&] { return (restarted = FindProgram(dir / "app/Quilvo2.exe")) != 0; },
                        30000);
  if (restarted != 0) {
    // The restarted host runs its own first check (nothing is new any more, or the same
    // update is offered again and waits for an answer).
    EXPECT_TRUE(
        TempDir::WaitForText(dir / "app/LOG/logupdate.txt", "Tempo Total Download:", 30000));
  }
  return restarted;
}

TEST_F(HostTest, SelfUpdateRestartsTheNewVersion) {
  const pid_t restarted = SelfUpdate(QUILVO_HOST_NEXT);
  ASSERT_NE(restarted, 0) << Log();
  const std::string program = dir / "app/Quilvo2.exe";
  EXPECT_EQ(VersaoExe(program), "2.5.0.0");
  EXPECT_EQ(TempDir::Read(program), TempDir::Read(QUILVO_HOST_NEXT));
  kill(restarted, SIGTERM);
  EXPECT_TRUE(QTest::qWaitFor([&] { return kill(restarted, 0) != 0; }, 10000));
}

// Updates are all or nothing in the host: a new Quilvo2.exe that ends at once with a failure
// is taken back by the restart helper, and the old host runs again.
TEST_F(HostTest, SelfUpdateToAProgramThatCannotStartBringsTheOldHostBack) {
  dir.Write("broken/Quilvo2.exe", "#!/bin/sh\nexit 1\n");
  const pid_t restarted = SelfUpdate(dir / "broken/Quilvo2.exe");
  ASSERT_NE(restarted, 0) << Log();
  const std::string program = dir / "app/Quilvo2.exe";
  EXPECT_EQ(TempDir::Read(program), TempDir::Read(QUILVO_HOST_PROGRAM));
  std::string helperLog;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
    if (e.path().filename() == "ZARUVAV.LOG") helperLog += TempDir::Read(e.path());
  EXPECT_NE(helperLog.find("UPD the updated application did not start (exit status 1)"),
            std::string::npos)
      << helperLog;
  kill(restarted, SIGKILL);
  EXPECT_TRUE(QTest::qWaitFor([&] { return kill(restarted, 0) != 0; }, 10000));
}

// The hidden "Winzard" button: the wizard opens on the product's control file over http, in
// the host's Portuguese with its own welcome, and starts checking by itself.
TEST_F(HostTest, WinzardOpensTheWizardOnTheControlFile) {
  testing::NginxServer server(dir / "server", {});
  dir.Write("server/xml/quilvo.inf", "[update]\nsignature=DizUvoded\nunconditional=1\n");
  const std::string where = "127.0.0.1:" + std::to_string(server.HttpPort());
  env.vars["QUILVO_UPDATE_HOST"] = where;
  auto w = Start();
  w->Timer1()->stop();

  QString welcome, version, button;
  QTimer hand;
  QObject::connect(&hand, &QTimer::timeout, [&] {
    TWUWIZ* wiz = w->DizUvodedWizard1().Window();
    if (!wiz || !wiz->ControlButton->isEnabled()) return;
    welcome = wiz->WelcomeLabel->text();
    version = wiz->VersionInfoLabel->text();
    button = wiz->ControlButton->text();
    wiz->close();
  });
  hand.start(20);
  w->Button4Click();

  EXPECT_EQ(welcome.toStdString(), "Bem Vindo, há uma nova versão disponível");
  EXPECT_EQ(version.toStdString(), "Nova versão disponível.");
  EXPECT_EQ(button.toStdString(), "Obter atualização");
  const std::string memo = Child<QPlainTextEdit>(w.get(), "mArquivos")->toPlainText().toStdString();
  EXPECT_NE(memo.find("Checando http://" + where + "/xml/quilvo.inf"), std::string::npos) << memo;
  EXPECT_EQ(Log().find("Checando"), std::string::npos) << "the memo only, not the log";
  EXPECT_EQ(w->DizUvoded1().UpdateUpdate(), wuuSilent);
}

}  // namespace
}  // namespace quilvo::host
