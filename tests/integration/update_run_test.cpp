// Whole update runs in file mode: the control file and the files lie in a folder, the
// installation in another, and the scripted user answers.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "engine/thread_marshal.h"
#include "event_loop.h"
#include "update_run_fixture.h"

namespace quilvo {
namespace {

using testing::TempDir;
using testing::UpdateRunFixture;

// A control file whose update is found by size (the marker has another size) and whose
// entries decide nothing more, so that every entry is fetched.
std::string Header(const std::string& extra = "") {
  return "[update]\nsignature=DizUvoded\nnewsize=3\nlocalversion={APP}\\marker.dat\n" + extra;
}

class UpdateRunTest : public UpdateRunFixture {
 protected:
  void SetUp() override {
    UpdateRunFixture::SetUp();
    dir.Write("app/marker.dat", "old installation marker");
  }
};

TEST_F(UpdateRunTest, PlainFilesReplaceTheirOldCopies) {
  dir.Write("server/data.txt", "new data");
  dir.Write("server/tool", "#!/bin/sh\necho new\n");
  dir.Write("app/data/data.txt", "old data");
  dir.Write("app/tool", "#!/bin/sh\necho old\n");
  chmod(App("tool").c_str(), 0755);
  Publish(Header() +
          "[files]\ncount=2\n"
          "[file1]\nurl=$SRV\\data.txt\ntargetdir={APP}\\data\n"
          "[file2]\nurl=$SRV/tool\ntargetdir={APP}\n");

  engine.DoUpdate();

  EXPECT_EQ(TempDir::Read(App("data/data.txt")), "new data");
  EXPECT_EQ(TempDir::Read(App("tool")), "#!/bin/sh\necho new\n");
  struct stat st {};
  ASSERT_EQ(stat(App("tool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u) << "a replaced program keeps its permissions";
  EXPECT_FALSE(std::filesystem::exists(Tmp("data.txt")));
  EXPECT_EQ(successes, 1);
  EXPECT_TRUE(Has(948));
  EXPECT_EQ(std::filesystem::current_path(), dir / "app") << "the run works in the program folder";
}

TEST_F(UpdateRunTest, StartConnectionFailingEndsTheRunAtOnce) {
  struct NoConnection : testing::RecordingEngine {
    int stops = 0;
    int StartConnection() override { return 1; }
    int StopConnection() override {
      ++stops;
      return 0;
    }
  } e;
  e.SetSystemEnv(&env);
  e.DoUpdate();
  EXPECT_EQ(e.Idents(), (std::vector<int>{968, 966, 967, 969, 970, 963}));
  EXPECT_EQ(e.reports[0].param, "Non threaded update");
  EXPECT_EQ(e.reports[5].param, "2.4.2.0");
  EXPECT_EQ(e.stops, 0);
  EXPECT_FALSE(e.NewVersionAvailable(false));
}

TEST_F(UpdateRunTest, ForceUpdateSkipsTheVersionCheck) {
  dir.Write("server/a.txt", "a");
  dir.Write("app/marker.dat", "abc");  // the size check would find nothing new
  Publish(Header("[action]\nmsg=Hello\n") + "[files]\ncount=1\n[file1]\nurl=$SRV/a.txt\n");
  engine.SetForceUpdate(true);
  engine.SetUseWinTempDir(false);
  engine.SetTempDirectory(dir / "tmp");
  engine.DoUpdate();

  for (int id : {928, 929, 930, 931, 932, 933}) EXPECT_FALSE(Has(id)) << id;
  const auto ids = engine.Idents();
  const auto at = std::find(ids.begin(), ids.end(), 926);
  ASSERT_NE(at, ids.end());
  EXPECT_EQ(*(at + 1), 934) << "the actions come straight after the control file";
  EXPECT_EQ(ui.Calls().front(), "ShowInformation(Hello|)");
  EXPECT_EQ(successes, 1);
}

TEST_F(UpdateRunTest, QueryAnsweredNoStopsBeforeAnyDownload) {
  dir.Write("server/a.txt", "a");
  dir.Write("server/whatsnew.txt", "news");
  dir.Write("app/runbefore.sh", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/ran-before\"\n");
  chmod(App("runbefore.sh").c_str(), 0755);
  Publish(Header() +
          "[application]\nappupdate=1\nappname=Quilvo2.exe\n"
          "[action]\nrunbefore={APP}\\runbefore.sh\nrunbeforeparam=/x \"two words\"\n"
          "query=Install?\\nNow\n"
          "[whatsnew]\nfile=$SRV/whatsnew.txt\n"
          "[files]\ncount=1\n[file1]\nurl=$SRV/a.txt\ntargetdir={APP}\n");
  ui.yesNo = {false};
  std::string paramsSeen;
  engine.OnSetAppParamBefore = [&](TDizUvoded&, std::string& p) { paramsSeen = p; };

  engine.DoUpdate();

  EXPECT_EQ(paramsSeen, "/x \"two words\"");
  EXPECT_EQ(Questions(), (std::vector<std::string>{"AskYesNo(Install?\rNow|)=no"}));
  EXPECT_TRUE(Has(936));
  EXPECT_FALSE(Has(937)) << "no what's new after a No";
  EXPECT_FALSE(std::filesystem::exists(App("a.txt")));
  EXPECT_FALSE(engine.AppNeedsRestart());
  EXPECT_EQ(successes, 0);
  // The program of runbefore was started before the question, with its parameters split.
  EXPECT_EQ(WaitForFile(App("ran-before")), "/x two words\n");
}

TEST_F(UpdateRunTest, ActionsBeforeTheUpdateRunInOrder) {
  // The browser is a system program: it comes from PATH. One planted in the program folder,
  // which is the working folder of the run, never runs.
  const std::string browser = "#!/bin/sh\necho \"$@\" > " + App("browser.ran") + "\n";
  dir.Write("bin/iexplore.exe", browser);
  chmod((dir / "bin/iexplore.exe").c_str(), 0755);
  dir.Write("app/iexplore.exe", "#!/bin/sh\ntouch " + App("planted.ran") + "\n");
  chmod(App("iexplore.exe").c_str(), 0755);
  testing::PathPrefix path(dir / "bin");
  Publish(Header() +
          "[custom]\nprocessmsg=pm\nprocessparam=pp\n"
          "[action]\nmsg=First\\nSecond\nhtmldlg={APP}\\notes.html\n"
          "showURL=http://updates.example/notes\n");
  engine.SetProxyUserID("proxyuser");
  engine.SetProxyPassword("secret");
  std::vector<std::string> custom;
  engine.OnCustomProcess = [&](TDizUvoded&, const std::string& m, const std::string& p) {
    custom = {m, p};
  };
  engine.DoUpdate();
  EXPECT_EQ(Only({934, 935, 942}), (std::vector<int>{934, 935, 942}));
  const auto calls = ui.Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], "ShowInformation(First\rSecond|)");
  EXPECT_EQ(calls[1], "ShowHTMLDialog(" + dir / "app" + "\\notes.html|no owner)");
  EXPECT_EQ(custom, (std::vector<std::string>{"pm", "pp"}));
  EXPECT_EQ(WaitForFile(App("browser.ran")),
            "-new http://proxyuser:secret@updates.example/notes\n");
  EXPECT_FALSE(std::filesystem::exists(App("planted.ran")));
}

// The query is information the user answers; the download question has the confirmation icon
// and No as its default, since Enter pressed by reflex must not install anything.
TEST_F(UpdateRunTest, QuestionsCarryTheirIconAndDefaultButton) {
  dir.Write("server/a.txt", "a");
  Publish(Header() + "[action]\nquery=Go on?\n" +
          "[files]\ncount=1\n[file1]\nurl=$SRV/a.txt\ntargetdir={APP}\n");
  for (const TDizUvodedUpdate mode : {wuuPromptOnce, wuuPromptAll}) {
    SCOPED_TRACE(mode == wuuPromptOnce ? "prompt once" : "prompt for each file");
    testing::ScriptedUi user;
    user.yesNo = {true, true};
    engine.SetUiServices(&user);
    engine.SetUpdateUpdate(mode);
    engine.DoUpdate();
    const std::vector<QuestionRequest> asked = user.Questions();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, "Go on?");
    EXPECT_EQ(asked[0].icon, MessageIcon::Information);
    EXPECT_EQ(asked[0].defaultButton, QuestionButton::Yes);
    EXPECT_EQ(asked[1].text.rfind("Nova vers\xC3\xA3o disponivel", 0), 0u) << asked[1].text;
    EXPECT_EQ(asked[1].icon, MessageIcon::Confirmation);
    EXPECT_EQ(asked[1].defaultButton, QuestionButton::No);
  }
  engine.SetUiServices(&ui);
}

// runbefore, runafter and showURL open what they name as a desktop does: a document or an
// address goes to the default handler (xdg-open from PATH), with no parameters, since it takes
// none. The handler here is a stand-in that notes what it was given.
TEST_F(UpdateRunTest, ActionsOpenDocumentsAndAddresses) {
  dir.Write("bin/xdg-open", "#!/bin/sh\necho \"$@\" >> " + App("opened") + "\n");
  chmod((dir / "bin/xdg-open").c_str(), 0755);
  testing::PathPrefix path(dir / "bin");
  dir.Write("app/readme.txt", "read me");
  dir.Write("server/a.txt", "a");
  Publish(Header() +
          "[action]\nrunbefore={APP}\\readme.txt\nrunbeforeparam=/ignored\n"
          "runafter=https://updates.example/done\nshowURL=https://updates.example/notes\n"
          "[files]\ncount=1\n[file1]\nurl=$SRV/a.txt\ntargetdir={APP}\n");
  engine.DoUpdate();

  EXPECT_FALSE(Has(976)) << "nothing failed to open";
  EXPECT_EQ(successes, 1);
  // Three detached starts: their lines arrive in any order.
  std::string opened;
  for (int i = 0; i < 250 && std::count(opened.begin(), opened.end(), '\n') < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    opened = TempDir::Read(App("opened"));
  }
  for (const std::string& line : {App("readme.txt"), std::string("https://updates.example/done"),
                                  std::string("https://updates.example/notes")}) {
    EXPECT_NE(opened.find(line + "\n"), std::string::npos) << line << " in:\n" << opened;
  }
}

// What cannot be opened is reported and logged, and the run goes on to its end.
TEST_F(UpdateRunTest, ActionsThatCannotBeOpenedAreReported) {
  // An empty folder is all of PATH: there is neither a browser nor a default handler.
  dir.Write("nothing/.keep", "");
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir / "nothing").c_str(), 1);
  // A program whose interpreter does not exist cannot be started at all.
  dir.Write("app/broken.sh", "#!/nonexistent/interpreter\n");
  chmod(App("broken.sh").c_str(), 0755);
  dir.Write("server/a.txt", "a");
  Publish(Header() +
          "[action]\nrunbefore={APP}\\missing.txt\nrunafter={APP}\\broken.sh\n"
          "showURL=https://updates.example/notes\n"
          "[files]\ncount=1\n[file1]\nurl=$SRV/a.txt\ntargetdir={APP}\n");
  engine.SetLogFileName(dir / "docs/actions.log");
  engine.DoUpdate();
  setenv("PATH", oldPath.c_str(), 1);

  std::vector<std::string> reported;
  for (const auto& r : engine.reports) {
    if (r.ident == 976) {
      EXPECT_EQ(r.statusCode, 1);
      reported.push_back(r.param);
    }
  }
  ASSERT_EQ(reported.size(), 3u);
  EXPECT_EQ(reported[0].rfind("open " + App("missing.txt") + ":", 0), 0u) << reported[0];
  EXPECT_EQ(reported[1].rfind("start xdg-open:", 0), 0u) << reported[1];
  EXPECT_EQ(reported[2].rfind("start " + App("broken.sh") + ":", 0), 0u) << reported[2];
  const std::string log = TempDir::Read(dir / "docs/actions.log");
  // The log names each as the control file wrote it.
  EXPECT_NE(log.find("Unable to open " + dir / "app" + "\\missing.txt"), std::string::npos) << log;
  EXPECT_NE(log.find("Unable to open https://updates.example/notes"), std::string::npos) << log;
  EXPECT_NE(log.find("Unable to open " + dir / "app" + "\\broken.sh"), std::string::npos) << log;
  EXPECT_EQ(TempDir::Read(App("a.txt")), "a");
  EXPECT_TRUE(Has(948));
  EXPECT_EQ(successes, 1);
}

TEST_F(UpdateRunTest, DownloadWindowWhileFilesAreFetched) {
  dir.Write("server/a.txt", std::string(10000, 'a'));
  Publish(Header() + "[files]\ncount=1\n[file1]\nurl=$SRV/a.txt\ntargetdir={APP}\n");
  engine.SetShowDownloadProgress(true);
  engine.DoUpdate();
  std::vector<std::string> window;
  for (const auto& c : ui.Calls()) {
    if (c.rfind("Progress", 0) == 0) window.push_back(c);
  }
  ASSERT_GE(window.size(), 3u);
  EXPECT_EQ(window.front(), "ProgressShow(Downloading...)");
  EXPECT_EQ(window[window.size() - 2],
            "ProgressSet(0,10000,10000|Downloading : a.txt|Downloading...)");
  EXPECT_EQ(window.back(), "ProgressHide");
  EXPECT_EQ(successes, 1);
}

TEST_F(UpdateRunTest, NoFileEntriesMeansNoClosingActions) {
  Publish(Header() + "[action]\nupdateURL=http://elsewhere/q.inf\nrunafter={APP}\\after.sh\n");
  EXPECT_TRUE(engine.NewVersionAvailable(false)) << "the version check found an update";
  engine.DoUpdate();
  EXPECT_FALSE(Has(948));
  EXPECT_FALSE(Has(941));
  EXPECT_EQ(successes, 0);
}

TEST_F(UpdateRunTest, EveryEntryDroppedMeansNoDownloadAndNoSuccess) {
  dir.Write("server/manual.pdf", "new manual");
  dir.Write("app/manual.pdf", "current manual");  // modified now: later than the entry's date
  Publish(Header() +
          "[files]\ncount=1\n[file1]\nurl=$SRV/manual.pdf\nlocalversion={APP}\\manual.pdf\n"
          "date=20/08/2020\ntime=09:00\ntargetdir={APP}\n");
  engine.DoUpdate();
  EXPECT_EQ(TempDir::Read(App("manual.pdf")), "current manual");
  EXPECT_EQ(Only({915}).size(), 1u) << "only the control file is fetched";
  EXPECT_FALSE(Has(948));
  EXPECT_EQ(successes, 0);

  // With the unconditional key and no entry left, there is no update to announce.
  Publish(
      "[update]\nunconditional=yes\n"
      "[files]\ncount=1\n[file1]\nurl=$SRV/manual.pdf\nlocalversion={APP}\\manual.pdf\n"
      "date=20/08/2020\n");
  EXPECT_FALSE(engine.NewVersionAvailable(false));
}

TEST_F(UpdateRunTest, OneFailedDownloadDoesNotStopTheOthers) {
  dir.Write("server/b.txt", "b");
  Publish(Header() +
          "[application]\nappupdate=1\nappname=Quilvo2.exe\n"
          "[files]\ncount=2\n"
          "[file1]\nurl=$SRV/missing.txt\ntargetdir={APP}\n"
          "[file2]\nurl=$SRV/b.txt\ntargetdir={APP}\n");
  engine.DoUpdate();
  ASSERT_TRUE(Has(946));
  const testing::StatusReport* it = FindReport(946);
  EXPECT_EQ(it->param, Server("missing.txt"));
  EXPECT_EQ(it->statusCode, 2);
  EXPECT_EQ(it->errCode, 9);
  EXPECT_EQ(TempDir::Read(App("b.txt")), "b");
  EXPECT_TRUE(Has(948)) << "the closing actions still run";
  EXPECT_EQ(successes, 0);
  EXPECT_FALSE(engine.AppNeedsRestart());
}

TEST_F(UpdateRunTest, AddressWithoutFileNameIsAFailedDownload) {
  dir.Write("server/b.txt", "b");
  dir.Write("app/data/keep.txt", "kept");
  Publish(Header() +
          "[files]\ncount=3\n"
          "[file1]\nurl=$SRV/\ntargetdir={APP}\\data\n"
          "[file2]\nurl=$SRV/..\ntargetdir={APP}\\data\n"
          "[file3]\nurl=$SRV/b.txt\ntargetdir={APP}\\data\n");
  engine.DoUpdate();
  EXPECT_EQ(Only({946}).size(), 2u);
  EXPECT_EQ(TempDir::Read(App("data/keep.txt")), "kept");
  EXPECT_EQ(TempDir::Read(App("data/b.txt")), "b");
  EXPECT_EQ(successes, 0);
}

TEST_F(UpdateRunTest, PromptModes) {
  struct Case {
    const char* name;
    TDizUvodedUpdate mode;
    std::deque<bool> answers;
    std::vector<bool> fetched;
    size_t questions;
    bool lastEndsWithName;
  } cases[] = {
      {"once, yes", wuuPromptOnce, {true}, {true, true, true}, 1, false},
      {"once, no", wuuPromptOnce, {false}, {false, false, false}, 1, false},
      {"all, yes no yes", wuuPromptAll, {true, false, true}, {true, false, true}, 3, true},
      {"silent", wuuSilent, {}, {true, true, true}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Installation run(env, c.mode);
    std::string ini =
        "[update]\nunconditional=1\n[application]\nappname=App\n"
        "[files]\ncount=3\n";
    for (int i = 1; i <= 3; ++i) {
      const std::string n = std::to_string(i);
      run.dir.Write("server/f" + n + ".txt", n);
      ini += "[file" + n + "]\nurl=$SRV/f" + n + ".txt\ntargetdir={APP}\n";
    }
    run.Publish(ini);
    run.ui.yesNo = c.answers;
    run.engine.DoUpdate();

    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(run.Installed("f" + std::to_string(i + 1) + ".txt"),
                c.fetched[static_cast<size_t>(i)])
          << "entry " << i + 1;
    }
    std::vector<std::string> asked;
    for (const auto& call : run.ui.Calls()) {
      if (call.rfind("AskYesNo(", 0) == 0) asked.push_back(call);
    }
    ASSERT_EQ(asked.size(), c.questions);
    if (!asked.empty()) {
      EXPECT_EQ(
          asked[0].rfind("AskYesNo(Nova vers\xC3\xA3o disponivel\rApp \r\rDeseja Atualizar?", 0),
          0u)
          << asked[0];
    }
    if (c.lastEndsWithName) {
      EXPECT_NE(asked.back().find("?\rf3.txt|"), std::string::npos);
    }
    // A No in prompt-once mode is not a failed download: the closing actions still run.
    const std::vector<int> ids = run.engine.Idents();
    EXPECT_TRUE(std::find(ids.begin(), ids.end(), 948) != ids.end());
  }
}

TEST_F(UpdateRunTest, BeforeFileDownloadMayChangeTheAddressButNotTheName) {
  dir.Write("server/mirror/other-name.txt", "from the mirror");
  Publish(Header() +
          "[files]\ncount=1\n[file1]\nurl=$SRV/wanted.txt\ndescr=Wanted\n"
          "targetdir={APP}\n");
  std::vector<std::string> seen;
  engine.OnBeforeFileDownload = [&](TDizUvoded&, int idx, const std::string& descr,
                                    std::string& url) {
    seen.push_back(std::to_string(idx) + ":" + descr);
    url = Server("mirror/other-name.txt");
  };
  engine.DoUpdate();
  EXPECT_EQ(seen, std::vector<std::string>{"1:Wanted"});
  EXPECT_EQ(TempDir::Read(App("wanted.txt")), "from the mirror");
}

TEST_F(UpdateRunTest, ComponentsStayInTheDownloadFolder) {
  dir.Write("server/Quilvo2.ex_", "component bytes");
  dir.Write("server/DATA.EXE", "not a component");
  Publish(Header() +
          "[application]\nappupdate=1\nappname=Quilvo2.exe\nappcomps=Quilvo2.ex_\n"
          "[files]\ncount=2\n"
          "[file1]\nurl=$SRV/Quilvo2.ex_\ntargetdir={APP}\ncompressed=1\n"
          "[file2]\nurl=$SRV/DATA.EXE\ntargetdir={APP}\n");
  engine.DoUpdate();
  ASSERT_TRUE(Has(962));
  EXPECT_EQ(TempDir::Read(Tmp("Quilvo2.ex_")), "component bytes");
  EXPECT_FALSE(std::filesystem::exists(App("Quilvo2.ex_")));
  EXPECT_FALSE(std::filesystem::exists(App("Quilvo2.exe")));
  EXPECT_EQ(TempDir::Read(App("DATA.EXE")), "not a component");
  EXPECT_EQ(Only({962}).size(), 1u) << "a name inside another component's name is no component";
  EXPECT_TRUE(engine.AppNeedsRestart());
  // The hand-off's whole plan, as one value.
  const TRestartPlan& plan = engine.RestartPlan();
  EXPECT_EQ(plan.FAppName, "Quilvo2.exe");
  EXPECT_EQ(plan.FAppParam, " ");
  EXPECT_EQ(plan.Components, std::vector<std::string>{"Quilvo2.ex_"});
  EXPECT_EQ(plan.Folder, engine.RunTempFolder());
  EXPECT_TRUE(std::filesystem::exists(plan.Folder + "Quilvo2.ex_")) << "kept for the restart";
  EXPECT_FALSE(plan.FSilentRestart);
}

TEST_F(UpdateRunTest, CompressedFileIsExpandedInTheWorkingFolder) {
  // mscompress leaves the stored character empty; the header's byte 9 gets the real one.
  dir.Write("src/tool.exe", std::string(5000, 'T') + "tool program");
  ASSERT_EQ(std::system(("mscompress " + dir / "src/tool.exe").c_str()), 0);
  std::string bytes = TempDir::Read(dir / "src/tool.exe_");
  ASSERT_GT(bytes.size(), 14u);
  bytes[9] = 'e';
  dir.Write("server/tool.ex_", bytes);
  Publish(Header() + "[files]\ncount=1\n[file1]\nurl=$SRV/tool.ex_\ncompressed=1\n");

  engine.SetKeepIntermediateFiles(true);
  engine.DoUpdate();
  EXPECT_EQ(TempDir::Read(App("tool.exe")), std::string(5000, 'T') + "tool program");
  EXPECT_TRUE(std::filesystem::exists(App("tool.ex_"))) << "kept as asked";
  EXPECT_EQ(successes, 1);
}

TEST_F(UpdateRunTest, CabinetsAreUnpackedOrReported) {
  dir.Write("src/reports/index.dat", "index");
  dir.Write("src/reports/a.rpt", "layout a");
  ASSERT_EQ(std::system(("cd " + dir / "src/reports" + " && gcab -c -z " + Server("reports.cab") +
                         " index.dat a.rpt")
                            .c_str()),
            0);
  dir.Write("server/broken.cab", "MSCF but not really a cabinet");
  Publish(Header() +
          "[files]\ncount=2\n"
          "[file1]\nurl=$SRV/reports.cab\ntargetdir={APP}\\reports\ncompressed=1\n"
          "[file2]\nurl=$SRV/broken.cab\ntargetdir={APP}\\broken\ncompressed=1\n");
  bool keptWhenReported = false;
  engine.OnStatus = [&](TDizUvoded&, const std::string&, int, int) {
    if (!keptWhenReported && Has(947))
      keptWhenReported = std::filesystem::exists(Tmp("broken.cab"));
  };
  engine.DoUpdate();
  EXPECT_EQ(TempDir::Read(App("reports/index.dat")), "index");
  EXPECT_EQ(TempDir::Read(App("reports/a.rpt")), "layout a");
  EXPECT_FALSE(std::filesystem::exists(Tmp("reports.cab"))) << "unpacked cabinets are deleted";
  ASSERT_EQ(Only({947}).size(), 1u);
  const testing::StatusReport* it = FindReport(947);
  EXPECT_EQ(it->param, Tmp("broken.cab"));
  EXPECT_EQ(it->statusCode, 8);
  EXPECT_TRUE(keptWhenReported) << "a failed cabinet is not deleted by its failure";
  // A listed file that did not come out is a file that was not installed.
  EXPECT_EQ(successes, 0);
  EXPECT_EQ(engine.FailedFiles(), (std::vector<std::string>{"broken.cab"}));
  EXPECT_FALSE(engine.AppNeedsRestart());
}

TEST_F(UpdateRunTest, PatchToolCommandLineWithLogging) {
  // The patch tool is not ours: a script on PATH stands in its place and records its
  // arguments, one per line.
  dir.Write("bin/patcher.exe", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > args.txt\n");
  chmod((dir / "bin/patcher.exe").c_str(), 0755);
  testing::PathPrefix path(dir / "bin");
  dir.Write("server/data.pat", "patch bytes");
  dir.Write("app/data.bin", "old");
  Publish(Header() +
          "[files]\ncount=1\n[file1]\nurl=$SRV/data.pat\nlocalversion={APP}\\data.bin\n"
          "newsize=10\n");
  engine.SetApplyPatch(true);
  engine.SetLogging(true);
  engine.SetLogFileName(dir / "docs/test.log");
  engine.SetUseWinTempDir(false);
  engine.SetTempDirectory(".");
  engine.DoUpdate();

  const testing::StatusReport* it = FindReport(18);
  ASSERT_NE(it, nullptr);
  const std::string local = App("data.bin");
  EXPECT_EQ(it->param, "Exec: patcher.exe -v data.pat " + local + ">> ZARUVAV.LOG");
  EXPECT_EQ(it->statusCode, 18);
  EXPECT_EQ(TempDir::Read(App("args.txt")), "-v\ndata.pat\n" + local + ">>\nZARUVAV.LOG\n");
  EXPECT_FALSE(std::filesystem::exists(App("data.pat"))) << "applied patches are deleted";
}

TEST_F(UpdateRunTest, ThreadedRunEndsOnTheUiThread) {
  dir.Write("server/Quilvo2.ex_", "component");
  Publish(Header() +
          "[application]\nappupdate=1\nappname=Quilvo2.exe\nappcomps=Quilvo2.ex_\n"
          "[files]\ncount=1\n[file1]\nurl=$SRV/Quilvo2.ex_\n");
  std::thread::id doneOn;
  engine.OnThreadUpdateDone = [&](TDizUvoded&) { doneOn = std::this_thread::get_id(); };
  engine.DoThreadUpdate();
  ASSERT_EQ(ui.RunQueued(20000), 1);

  EXPECT_EQ(doneOn, std::this_thread::get_id());
  ASSERT_FALSE(engine.reports.empty());
  EXPECT_EQ(engine.reports.front().param, "Threaded update");
  const std::vector<int> ids = engine.Idents();
  // The hand-off starts on the UI thread too (and is declined here).
  const std::vector<int> tail(ids.end() - 3, ids.end());
  EXPECT_EQ(tail, (std::vector<int>{960, 961, 959}));
  EXPECT_EQ(successes, 1);
}

// With no UI thread to finish on, a threaded run is refused rather than finished on its own
// worker, and the engine says so.
TEST_F(UpdateRunTest, ThreadedRunWithoutUiThreadIsRefused) {
  Publish(Header());
  engine.SetUiDispatcher(nullptr);
  bool done = false;
  engine.OnThreadUpdateDone = [&](TDizUvoded&) { done = true; };
  engine.DoThreadUpdate();
  ASSERT_EQ(engine.reports.size(), 1u);
  EXPECT_EQ(engine.reports[0].ident, 976);
  EXPECT_EQ(engine.reports[0].param, "A threaded update needs a UI thread to finish on");
  EXPECT_EQ(engine.reports[0].statusCode, 1);
  EXPECT_FALSE(done);
}

// A threaded run behind the marshalling wrapper: every question and window of the run is
// handled on the UI thread while the worker waits for the answer.
TEST_F(UpdateRunTest, ThreadedRunAsksOnTheUiThread) {
  struct ThreadNotingUi : testing::ScriptedUi {
    std::vector<std::thread::id> threads;
    bool AskYesNo(const QuestionRequest& q) override {
      threads.push_back(std::this_thread::get_id());
      return ScriptedUi::AskYesNo(q);
    }
    int ShowWhatsNew(const TextDialogRequest& r) override {
      threads.push_back(std::this_thread::get_id());
      return ScriptedUi::ShowWhatsNew(r);
    }
    void ProgressSet(int min, int max, int pos, const std::string& label,
                     const std::string& caption) override {
      threads.push_back(std::this_thread::get_id());
      ScriptedUi::ProgressSet(min, max, pos, label, caption);
    }
  } windows;
  testing::EventLoop loop;
  UiThreadMarshal marshal(windows, [&loop](std::function<void()> fn) { loop.Post(std::move(fn)); });
  engine.SetUiServices(&marshal);
  engine.SetUiDispatcher(&marshal);
  engine.SetUpdateUpdate(wuuPromptOnce);
  engine.SetShowDownloadProgress(true);
  dir.Write("server/a.txt", "a");
  dir.Write("server/whatsnew.txt", "news");
  Publish(Header() +
          "[action]\nquery=Go on?\n[whatsnew]\nfile=$SRV/whatsnew.txt\n"
          "[files]\ncount=1\n[file1]\nurl=$SRV/a.txt\ntargetdir={APP}\n");
  windows.yesNo = {true, true};
  windows.whatsNewResults = {0};
  bool done = false;
  std::thread::id doneOn;
  engine.OnThreadUpdateDone = [&](TDizUvoded&) {
    done = true;
    doneOn = std::this_thread::get_id();
  };

  engine.DoThreadUpdate();
  ASSERT_TRUE(loop.RunUntil([&] { return done; }, 20000));

  EXPECT_EQ(doneOn, std::this_thread::get_id());
  ASSERT_GE(windows.threads.size(), 4u) << "query, what's new, download question, progress";
  for (const auto& id : windows.threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(TempDir::Read(App("a.txt")), "a");
  EXPECT_EQ(successes, 1);
  EXPECT_EQ(engine.reports.back().ident, 960);
}

TEST_F(UpdateRunTest, FtpModeWithoutHostIsAnError) {
  engine.SetUpdateType(ftpUpdate);
  try {
    engine.DoUpdate();
    FAIL() << "no error raised";
  } catch (const std::runtime_error& ex) {
    EXPECT_STREQ(ex.what(), "No host specified");
  }
  EXPECT_THROW(engine.NewVersionAvailable(false), std::runtime_error);
}

}  // namespace
}  // namespace quilvo
