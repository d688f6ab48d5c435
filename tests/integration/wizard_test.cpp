// The update wizard over nginx on loopback, off screen: driven by itself (AutoRun) and by
// clicks on its controls, with real files installed into a real folder, a download cancelled
// half-way, and a restart handed over to the real helper.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "engine/dizuvoded.h"
#include "engine/status_codes.h"
#include "fake_env.h"
#include "servers.h"
#include "temp_dir.h"
#include "watchdog.h"
#include "wizard/dizuvoded_wizard.h"
#include "wizard/wizard_language.h"
#include "wizard/wu_wiz_form.h"

namespace quilvo {
namespace {

using testing::NginxServer;
using testing::TempDir;

// Calls act with the wizard's window every 20 ms while Execute runs: the test's hand on the
// mouse.
class Driver {
 public:
  Driver(TDizUvodedWizard& wizard, std::function<void(TWUWIZ&)> act) {
    QObject::connect(&m_timer, &QTimer::timeout, [&wizard, act] {
      if (TWUWIZ* w = wizard.Window(); w && w->isVisible()) act(*w);
    });
    m_timer.start(20);
  }

 private:
  QTimer m_timer;
};

// A click as the user makes it: an event of the window's loop, not a call from inside the
// driver (a timer's handler does not run again until it returns, and a click can start a
// whole download).
void Click(QAbstractButton* b) {
  QTimer::singleShot(0, b, [b] { b->click(); });
}

QString PageOf(TWUWIZ& w) {
  return w.PageControl1->currentWidget()->objectName();
}

class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"app", "tmp", "server", "home"})
      std::filesystem::create_directories(dir / d);
    chmod((dir / "tmp").c_str(), 0700);
    env.programPath = dir / "app/Quilvo2.exe";
    // Journals and kept control files stay inside the test's folder.
    env.vars["XDG_STATE_HOME"] = dir / "state";
    env.temp = dir / "tmp/";
    env.documents = dir / "home";
    env.internetRoute = true;
    server.emplace(dir / "server", NginxServer::Options{});
    engine.SetSystemEnv(&env);
    engine.SetUpdateType(httpUpdate);
    engine.SetURL(server->HttpUrl("/quilvo.inf"));
    engine.SetDateFormat("dd/mm/yyyy");
    engine.SetUpdateUpdate(wuuPromptOnce);
    // The host's own handlers, which the wizard borrows and must give back.
    engine.OnFileProgress = [this](TDizUvoded&, const std::string&, int, int) { ++hostProgress; };
    engine.OnProgressCancel = [this](TDizUvoded&, bool&) { ++hostCancelAsks; };
    wizard.SetDizUvoded(&engine);
    wizard.SetAutoStart(true);
  }
  std::string Url(const std::string& path) const { return server->HttpUrl(path); }
  // Three files: one hidden, one mandatory without a description, one optional.
  std::string ThreeFiles() {
    dir.Write("server/h.txt", "hidden part");
    dir.Write("server/m.txt", "mandatory part");
    dir.Write("server/c.txt", "chosen part");
    return "[files]\ncount=3\n"
           "[file1]\nurl=" +
           Url("/h.txt") +
           "\ntargetdir={APP}\ndescr=Hidden\nhidden=1\n"
           "[file2]\nurl=" +
           Url("/m.txt") +
           "\ntargetdir={APP}\nmandatory=1\n"
           "[file3]\nurl=" +
           Url("/c.txt") + "\ntargetdir={APP}\ndescr=Reports\n";
  }
  void Publish(const std::string& ini) { dir.Write("server/quilvo.inf", ini); }
  bool Installed(const char* name) const {
    return std::filesystem::exists(dir / ("app/" + std::string(name)));
  }
  void Run() {
    testing::Watchdog watchdog("the wizard", std::chrono::seconds(60));
    wizard.Execute(true);
  }
  // The engine's events are the host's again: each reaches the host's handler.
  void ExpectHostHandlersBack() {
    const int progress = hostProgress, asks = hostCancelAsks;
    ASSERT_TRUE(engine.OnFileProgress && engine.OnProgressCancel);
    engine.OnFileProgress(engine, "x", 1, 2);
    bool cancel = false;
    engine.OnProgressCancel(engine, cancel);
    EXPECT_EQ(hostProgress, progress + 1);
    EXPECT_EQ(hostCancelAsks, asks + 1);
  }

  TempDir dir;
  testing::FakeSystemEnv env;
  std::optional<NginxServer> server;
  TDizUvoded engine;
  TDizUvodedWizard wizard;
  int hostProgress = 0, hostCancelAsks = 0;
};

const char kUpdate[] = "[update]\nsignature=DizUvoded\nunconditional=1\n";

TEST_F(WizardTest, AutoRunPassesEveryPageAndInstalls) {
  dir.Write("server/news.txt", "Faster downloads\r\nNew reports\r\n");
  dir.Write("server/eula.txt", "Use it well.\r\n");
  Publish(std::string(kUpdate) + "[whatsnew]\nfile=" + Url("/news.txt") +
          "\n[eula]\nfile=" + Url("/eula.txt") + "\n" + ThreeFiles());
  wizard.SetAutoRun(true);
  QStringList pages;
  QString whatsNew, eula;
  Driver watch(wizard, [&](TWUWIZ& w) {
    if (pages.isEmpty() || pages.back() != PageOf(w)) pages << PageOf(w);
    if (PageOf(w) == "TabSheet3") whatsNew = w.WhatsNewMemo->toPlainText();
    if (PageOf(w) == "TabSheet4") eula = w.EULAMemo->toPlainText();
  });
  Run();

  EXPECT_TRUE(Installed("h.txt"));
  EXPECT_TRUE(Installed("m.txt"));
  EXPECT_TRUE(Installed("c.txt"));
  EXPECT_EQ(TempDir::Read(dir / "app/c.txt"), "chosen part");
  for (const char* page : {"TabSheet2", "TabSheet3", "TabSheet4", "TabSheet5"})
    EXPECT_TRUE(pages.contains(page)) << page << " in " << pages.join(",").toStdString();
  EXPECT_EQ(whatsNew, "Faster downloads\nNew reports");
  EXPECT_EQ(eula, "Use it well.");
  EXPECT_EQ(engine.UpdateUpdate(), wuuSilent);
  EXPECT_EQ(hostProgress, 0) << "the wizard had the progress events during its run";
  ExpectHostHandlersBack();
  EXPECT_EQ(wizard.Window(), nullptr);
}

// The engine's steps run on its worker, never on the window's thread: the control file is
// found, the version checked and every file fetched there, while the window's own timer keeps
// ticking; the window shows the outcome of each step on its own thread.
TEST_F(WizardTest, AutoRunRunsTheEnginesStepsOnItsWorker) {
  // A fourth file that takes a while (about 0.4 s): the window's timer ticks during its step.
  testing::FaultServer slow;
  Publish(std::string(kUpdate) + ThreeFiles() +
          "[file4]\nurl=" + slow.Url("/trickle/300000/16384/20") + "\ntargetdir={APP}\n");
  std::string control = TempDir::Read(dir / "server/quilvo.inf");
  control.replace(control.find("count=3"), 7, "count=4");
  dir.Write("server/quilvo.inf", control);
  wizard.SetAutoRun(true);
  const std::thread::id ui = std::this_thread::get_id();
  std::mutex lock;
  std::vector<std::pair<std::string, bool>> reports;  // text, sent on the UI thread
  engine.OnStatus = [&](TDizUvoded&, const std::string& text, int, int) {
    std::lock_guard<std::mutex> g(lock);
    reports.emplace_back(text, std::this_thread::get_id() == ui);
  };
  int ticksDuringSteps = 0;
  Driver watch(wizard, [&](TWUWIZ& w) { ticksDuringSteps += w.StepRunning(); });
  Run();

  EXPECT_TRUE(Installed("h.txt"));
  EXPECT_TRUE(Installed("c.txt"));
  // The control file found, each file checked and fetched, the actions: all on the worker.
  for (const char* start : {"Update control file found", "Processing file",
                            "Download : ", "Finished processing update control file"}) {
    std::set<bool> where;
    for (const auto& [text, onUi] : reports)
      if (text.rfind(start, 0) == 0) where.insert(onUi);
    EXPECT_EQ(where, std::set<bool>{false}) << start;
  }
  EXPECT_GT(ticksDuringSteps, 0) << "the window's loop never ran while a step worked";
  ExpectHostHandlersBack();
}

// A control file that never comes (the server takes the request and says nothing): the window
// keeps answering during the step, and closing it cancels the step instead of waiting for the
// receive time-out.
TEST_F(WizardTest, ClosingWhileTheServerIsSilentCancelsTheStep) {
  testing::FaultServer silent;
  engine.SetURL(silent.Url("/silent"));
  engine.SetReceiveTimeOut(600000);
  int ticksDuringStep = 0;
  QStringList pages;
  Driver hand(wizard, [&](TWUWIZ& w) {
    if (pages.isEmpty() || pages.back() != PageOf(w)) pages << PageOf(w);
    if (!w.StepRunning()) return;
    // A few ticks of the window's own loop while the step waits, then the close box.
    if (++ticksDuringStep == 5) w.close();
  });
  testing::Watchdog watchdog("closing the wizard during a silent step", std::chrono::seconds(30));
  wizard.Execute(true);
  EXPECT_GE(ticksDuringStep, 5);
  EXPECT_TRUE(engine.Cancelled());
  EXPECT_EQ(pages, QStringList{"TabSheet2"});
  EXPECT_EQ(wizard.Window(), nullptr);
  ExpectHostHandlersBack();
}

// The licence is loaded in one place: the host's OnDownloadedEULA sees it, and may change it,
// whether it comes after the what's-new page or straight after the version page.
TEST_F(WizardTest, TheLicenceReachesTheHostOnEveryPath) {
  dir.Write("server/news.txt", "Faster downloads\r\n");
  dir.Write("server/eula.txt", "Use it well.\r\n");
  struct Case {
    const char* name;
    bool whatsNew;
  } cases[] = {{"after the what's-new page", true}, {"without a what's-new text", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Publish(std::string(kUpdate) +
            (c.whatsNew ? "[whatsnew]\nfile=" + Url("/news.txt") + "\n" : std::string()) +
            "[eula]\nfile=" + Url("/eula.txt") + "\n" + ThreeFiles());
    int seen = 0;
    engine.OnDownloadedEULA = [&](TDizUvoded&, TStringList& lines, int&) {
      ++seen;
      lines.Add("(read by the host)");
    };
    wizard.SetAutoRun(true);
    QString eula;
    Driver watch(wizard, [&](TWUWIZ& w) {
      if (PageOf(w) == "TabSheet4") eula = w.EULAMemo->toPlainText();
    });
    Run();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(eula, "Use it well.\n(read by the host)");
    EXPECT_TRUE(Installed("h.txt"));
    engine.OnDownloadedEULA = nullptr;
    std::filesystem::remove_all(dir / "app");
    std::filesystem::create_directories(dir / "app");
  }
}

// The component list: the hidden file is not offered, the mandatory one cannot be unticked,
// and unticking the optional one leaves exactly that file out.
TEST_F(WizardTest, UntickingAComponentLeavesOutExactlyThatFile) {
  Publish(std::string(kUpdate) + ThreeFiles());
  QStringList items;
  bool mandatoryCheckable = true;
  int exits = 0;
  Driver hand(wizard, [&](TWUWIZ& w) {
    const QString page = PageOf(w);
    if (page == "TabSheet2" && w.ControlButton->isEnabled()) {
      Click(w.ControlButton);
    } else if (page == "TabSheet5" && w.FilesButton->isEnabled()) {
      for (int i = 0; i < w.CheckListBox1->count(); ++i) {
        QListWidgetItem* item = w.CheckListBox1->item(i);
        items << item->text() + (item->checkState() == Qt::Checked ? "+" : "-");
      }
      QListWidgetItem* mandatory = w.CheckListBox1->item(0);
      mandatoryCheckable = mandatory->flags() & Qt::ItemIsUserCheckable;
      w.CheckListBox1->item(1)->setCheckState(Qt::Unchecked);
      Click(w.FilesButton);
    } else if (page == "TabSheet7" && w.RestartButton->isEnabled()) {
      ++exits;
      EXPECT_EQ(w.RestartButton->text(), "Exit");
      EXPECT_EQ(w.Label8->text(), "");
      Click(w.RestartButton);
    }
  });
  Run();

  EXPECT_EQ(items, QStringList({"Application+", "Reports+"}));
  EXPECT_FALSE(mandatoryCheckable);
  EXPECT_TRUE(Installed("h.txt"));
  EXPECT_TRUE(Installed("m.txt"));
  EXPECT_FALSE(Installed("c.txt"));
  EXPECT_EQ(exits, 1);
  ExpectHostHandlersBack();
}

TEST_F(WizardTest, RefusingTheLicenceInstallsNothing) {
  dir.Write("server/eula.txt", "Terms.\r\n");
  Publish(std::string(kUpdate) + "[eula]\nfile=" + Url("/eula.txt") + "\n" + ThreeFiles());
  QString buttonAfterRefusal;
  Driver hand(wizard, [&](TWUWIZ& w) {
    const QString page = PageOf(w);
    if (page == "TabSheet2" && w.ControlButton->isEnabled()) {
      Click(w.ControlButton);
    } else if (page == "TabSheet4" && !w.EULAButton->isEnabled()) {
      w.RNoAccept->click();
      buttonAfterRefusal = w.EULAButton->text();
      Click(w.EULAButton);
    }
  });
  Run();
  EXPECT_EQ(buttonAfterRefusal, "Exit");
  for (const char* f : {"h.txt", "m.txt", "c.txt"}) EXPECT_FALSE(Installed(f)) << f;
  ExpectHostHandlersBack();
}

// Nothing of a large file is left once Cancel stopped its download: not under its name and
// not under a temporary one, in the installation or in the private temporary folder.
TEST_F(WizardTest, CancelStopsALargeDownloadAndLeavesNothingHalfWritten) {
  // 20 MB that come in 64 KiB pieces every 10 ms: a download of about three seconds.
  testing::FaultServer slow;
  Publish(std::string(kUpdate) + "[files]\ncount=1\n[file1]\nurl=" +
          slow.Url("/trickle/20000000/65536/10") + "\ntargetdir={APP}\n");
  bool completed = false;
  int cancelledAtPercent = -1;
  Driver hand(wizard, [&](TWUWIZ& w) {
    const QString page = PageOf(w);
    if (page == "TabSheet2" && w.ControlButton->isEnabled()) {
      Click(w.ControlButton);
    } else if (page == "TabSheet5" && w.FilesButton->isEnabled()) {
      Click(w.FilesButton);
    } else if (page == "TabSheet6" && cancelledAtPercent < 0 && w.FileProgress->value() > 0) {
      cancelledAtPercent = static_cast<int>(100.0 * w.FileProgress->value() /
                                            std::max(1, w.FileProgress->maximum()));
      Click(w.CancelButton);
    } else if (page == "TabSheet7" && w.RestartButton->isEnabled() && !completed) {
      completed = true;
      Click(w.RestartButton);
    }
  });
  Run();
  ASSERT_GE(cancelledAtPercent, 0) << "the download was never seen under way";
  EXPECT_LT(cancelledAtPercent, 100);
  EXPECT_FALSE(completed) << "the download went on to the end";
  EXPECT_TRUE(engine.Cancelled());
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "app"))
    ADD_FAILURE() << "left in the installation: " << e.path();
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "tmp")) {
    if (e.is_regular_file() && e.file_size() > (1 << 20))
      ADD_FAILURE() << "left in the temporary folder: " << e.path();
  }
  ExpectHostHandlersBack();
}

// A listed file that the server does not have (404): the user is told the download failed,
// once, and the wizard ends without the complete page, which would say all went well.
TEST_F(WizardTest, AFileTheServerLacksIsAFailedDownloadAndNoCompletion) {
  dir.Write("server/m.txt", "mandatory part");
  Publish(std::string(kUpdate) +
          "[files]\ncount=2\n"
          "[file1]\nurl=" +
          Url("/m.txt") +
          "\ntargetdir={APP}\ndescr=Manual\n"
          "[file2]\nurl=" +
          Url("/missing.txt") + "\ntargetdir={APP}\ndescr=Reports\n");
  QStringList pages, messages;
  Driver hand(wizard, [&](TWUWIZ& w) {
    if (QWidget* box = QApplication::activeModalWidget();
        box && box->objectName() == "MessageBox") {
      if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) messages << label->text();
      box->close();
      return;
    }
    const QString page = PageOf(w);
    if (pages.isEmpty() || pages.back() != page) pages << page;
    if (page == "TabSheet2" && w.ControlButton->isEnabled()) {
      Click(w.ControlButton);
    } else if (page == "TabSheet5" && w.FilesButton->isEnabled()) {
      Click(w.FilesButton);
    } else if (page == "TabSheet7" && w.RestartButton->isEnabled()) {
      Click(w.RestartButton);
    }
  });
  Run();
  EXPECT_EQ(messages, QStringList{"Failed to download updates"});
  EXPECT_TRUE(pages.contains("TabSheet5")) << pages.join(",").toStdString();
  EXPECT_FALSE(pages.contains("TabSheet7")) << pages.join(",").toStdString();
  EXPECT_FALSE(Installed("missing.txt"));
  EXPECT_EQ(wizard.Window(), nullptr);
  ExpectHostHandlersBack();
}

// The version page: what it says, and whether its button goes on or ends the wizard.
TEST_F(WizardTest, VersionPageTexts) {
  std::filesystem::copy_file(QUILVO_DEMO_APP_OLD, dir / "app/Quilvo2.exe");
  struct Case {
    const char* name;
    std::string control;  // empty: the server has no control file
    QStringList lines;
    QString button;
  };
  const Case cases[] = {
      {"cannot fetch the control file",
       "",
       {"Could not connect to update server or", "No update found on server ..."},
       "Exit"},
      {"nothing new by date", "[update]\ndate=01/01/1979\n", {"No new version available."}, "Exit"},
      {"newer date, no update recorded",
       "[update]\ndate=15/03/2024\ntime=10:30\ndescr=Fixes\n",
       {"New version found :", "", "New version : 15/03/2024 10:30:00", "", "Fixes"},
       "Get update"},
      {"newer date at midnight",
       "[update]\ndate=15/03/2024\n",
       {"New version found :", "", "New version : 15/03/2024", "", ""},
       "Get update"},
      {"newer version number",
       "[update]\nnewversion=2.5.0.0\nlocalversion={APP}\\Quilvo2.exe\ndescr=Reports\n",
       {"New version found :", "Current version : 2.4.2.0", "New version : 2.5.0.0", "", "Reports"},
       "Get update"},
      {"unconditional", kUpdate, {"New version available."}, "Get update"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir / "server/quilvo.inf");
    if (!c.control.empty()) Publish(c.control);
    QStringList lines;
    QString button;
    Driver hand(wizard, [&](TWUWIZ& w) {
      if (PageOf(w) == "TabSheet2" && w.ControlButton->isEnabled()) {
        lines = w.VersionInfoLabel->text().split('\n');
        button = w.ControlButton->text();
        w.close();
      }
    });
    Run();
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(button, c.button);
  }
  ExpectHostHandlersBack();
}

// Exiting from the version page installs nothing.
TEST_F(WizardTest, ExitOnTheVersionPageEndsTheWizard) {
  Publish("[update]\ndate=01/01/1979\n" + ThreeFiles());
  bool clicked = false;
  Driver hand(wizard, [&](TWUWIZ& w) {
    if (PageOf(w) == "TabSheet2" && w.ControlButton->isEnabled() && !clicked) {
      clicked = true;
      Click(w.ControlButton);
    }
  });
  Run();
  EXPECT_TRUE(clicked);
  EXPECT_FALSE(Installed("m.txt"));
}

// A step that throws closes the window; Execute passes the exception on, and the engine's
// events are the host's again.
TEST_F(WizardTest, AnExceptionInAStepGivesTheEventsBack) {
  struct ThrowingEngine : TDizUvoded {
    int GetControlFile() override { throw std::runtime_error("control file exploded"); }
  } throwing;
  throwing.SetSystemEnv(&env);
  throwing.SetURL(Url("/quilvo.inf"));
  int hostProgress2 = 0;
  throwing.OnFileProgress = [&](TDizUvoded&, const std::string&, int, int) { ++hostProgress2; };
  wizard.SetDizUvoded(&throwing);
  testing::Watchdog watchdog("the wizard");
  try {
    wizard.Execute(false);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "control file exploded");
  }
  ASSERT_TRUE(throwing.OnFileProgress);
  throwing.OnFileProgress(throwing, "x", 1, 1);
  EXPECT_EQ(hostProgress2, 1);
  EXPECT_FALSE(throwing.OnProgressCancel);
}

TEST(WizardComponent, NoEngineIsAnError) {
  TDizUvodedWizard wizard;
  try {
    wizard.Execute(false);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No DizUvoded component assigned");
  }
  // An engine destroyed first is forgotten.
  auto engine = std::make_unique<TDizUvoded>();
  wizard.SetDizUvoded(engine.get());
  engine.reset();
  EXPECT_EQ(wizard.DizUvoded(), nullptr);
}

// The restart: a file of the running application waits for the helper; the wizard's restart
// button hands over to the real helper, which waits for a stand-in host process, installs the
// file and starts the application again.
TEST_F(WizardTest, RestartButtonHandsOverToTheHelper) {
  dir.Write("server/part.dat", "new part");
  dir.Write("app/again.sh", "#!/bin/sh\necho restarted > \"" + dir / "app/restarted.txt" + "\"\n");
  chmod((dir / "app/again.sh").c_str(), 0755);
  Publish(std::string(kUpdate) + "[application]\nappupdate=1\nappname={APP}\\again.sh\n" +
          "appcomps=part.dat\n[files]\ncount=1\n[file1]\nurl=" + Url("/part.dat") +
          "\ndescr=part.dat\ntargetdir={TMP}\n");
  // Whatever the helper reads from its environment stays inside the test's folders.
  const std::map<std::string, std::string> vars = {{"HOME", dir / "home"},
                                                   {"XDG_DOCUMENTS_DIR", dir / "home"},
                                                   {"XDG_CONFIG_HOME", dir / "home/.config"},
                                                   {"TMPDIR", dir / "tmp"}};
  std::map<std::string, std::optional<std::string>> saved;
  for (const auto& [k, v] : vars) {
    const char* old = std::getenv(k.c_str());
    saved[k] = old ? std::optional<std::string>(old) : std::nullopt;
    setenv(k.c_str(), v.c_str(), 1);
  }
  testing::ChildProcess standIn({"/bin/sleep", "1"}, dir / "sleep.log");
  engine.SetHostProcessId(standIn.Pid());
  bool asked = false, closed = false;
  engine.OnAppRestart = [&](TDizUvoded&, bool& allow) {
    asked = true;
    allow = true;
  };
  engine.OnAppDoClose = [&](TDizUvoded&) {
    closed = true;
    wizard.CloseWizard();
  };
  QString restartCaption;
  Driver hand(wizard, [&](TWUWIZ& w) {
    const QString page = PageOf(w);
    if (page == "TabSheet2" && w.ControlButton->isEnabled()) Click(w.ControlButton);
    if (page == "TabSheet5" && w.FilesButton->isEnabled()) Click(w.FilesButton);
    if (page == "TabSheet7" && w.RestartButton->isEnabled() && restartCaption.isEmpty()) {
      restartCaption = w.RestartButton->text();
      Click(w.RestartButton);
    }
  });
  Run();
  for (const auto& [k, v] : saved) {
    if (v)
      setenv(k.c_str(), v->c_str(), 1);
    else
      unsetenv(k.c_str());
  }
  EXPECT_EQ(restartCaption, "Restart");
  EXPECT_TRUE(asked);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(TempDir::WaitForText(dir / "app/restarted.txt", "restarted", 30000));
  EXPECT_EQ(TempDir::Read(dir / "app/part.dat"), "new part");
  ExpectHostHandlersBack();
}

}  // namespace
}  // namespace quilvo
