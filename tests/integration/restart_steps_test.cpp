// The engine's side of the restart hand-off, in-process: the consent, the refusals that keep
// the host running, and the helper program it writes. Whole hand-offs with the helper running
// are in restart_test.cpp.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "update_run_fixture.h"

namespace quilvo {
namespace {

using testing::TempDir;

// An update: the installed marker file differs from the size the server announces.
constexpr char kUpdate[] =
    "[update]\nsignature=DizUvoded\nnewsize=3\nlocalversion={APP}\\marker.dat\n";

class RestartStepsTest : public testing::UpdateRunFixture {
 protected:
  // A run that fetches one application component.
  void PublishComponent(const std::string& application) {
    dir.Write("server/Quilvo2.ex_", "component");
    dir.Write("app/marker.dat", "the installed version's marker");
    Publish(std::string(kUpdate) +
            "[application]\nappupdate=1\nappname=Quilvo2.exe\n"
            "appcomps=Quilvo2.ex_\n" +
            application + "[files]\ncount=1\n[file1]\nurl=$SRV/Quilvo2.ex_\n");
  }
  // Whether anything of a hand-off was left behind: a helper, or the hand-off file.
  bool AnythingWritten() const {
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
      const std::string name = e.path().filename();
      if (name == "wusetup.exe" || name == "wusetup.ex_" || name == "ZARUVAV.INI") return true;
    }
    return false;
  }
  bool TerminateRequested() const {
    for (const std::string& c : ui.Calls()) {
      if (c == "RequestTerminate") return true;
    }
    return false;
  }
};

// Who decides whether the host may close: the host's event when it has one, else the user,
// unless the control file asks for a silent restart. Every row stops before anything is
// started: the hand-off is refused afterwards, for its empty temporary folder.
TEST_F(RestartStepsTest, ConsentComesFromTheEventTheUserOrTheControlFile) {
  struct Case {
    const char* name;
    bool silent;
    std::function<void(TDizUvoded&, bool&)> onAppRestart;
    std::vector<bool> answers;
    bool asked;
    bool goesOn;
  };
  const std::vector<Case> cases = {
      {"the user agrees", false, nullptr, {true}, true, true},
      {"the user refuses", false, nullptr, {false}, true, false},
      {"a silent restart asks nobody", true, nullptr, {}, false, true},
      {"the event allows", false, [](TDizUvoded&, bool& allow) { allow = true; }, {}, false, true},
      {"the event refuses, silent or not",
       true,
       [](TDizUvoded&, bool& allow) { allow = false; },
       {},
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Installation in(env);
    in.env.temp = in.dir / "tmp/";
    in.env.documents = in.dir / "docs";
    std::filesystem::create_directories(in.dir / "tmp");
    in.dir.Write("server/Quilvo2.ex_", "component");
    in.dir.Write("app/marker.dat", "the installed version's marker");
    in.Publish(std::string(kUpdate) + "[application]\nappupdate=1\n" +
               "appname=Quilvo2.exe\nappcomps=Quilvo2.ex_\nsilentrestart=" +
               (c.silent ? "1" : "0") + "\n[files]\ncount=1\n[file1]\nurl=$SRV/Quilvo2.ex_\n");
    in.engine.SetUseWinTempDir(false);
    in.engine.SetTempDirectory("");
    in.engine.OnAppRestart = c.onAppRestart;
    in.ui.yesNo = {c.answers.begin(), c.answers.end()};
    in.engine.DoUpdate();

    const std::vector<int> ids = in.engine.Idents();
    EXPECT_NE(std::find(ids.begin(), ids.end(), 959), ids.end());
    EXPECT_EQ(in.Called("AskYesNo(Encerre a Aplicação, para atualizar.|Confirm)"), c.asked);
    EXPECT_EQ(std::find(ids.begin(), ids.end(), 950) != ids.end(), c.goesOn);
  }
}

// A hand-off the helper would misread is refused with a report: nothing is written, nothing
// is started, and the host is not asked to close. The components stay where they are.
TEST_F(RestartStepsTest, HandOffsThatWouldShiftTheHelpersFieldsAreRefused) {
  struct Case {
    const char* name;
    std::string application;
    bool emptyTempFolder;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"an empty temporary folder", "silentrestart=1\n", true, "the temporary folder is empty"},
      {"a quote in the parameters", "silentrestart=1\nappparam=say \"hi there\n", false,
       "double quote"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.reports.clear();
    PublishComponent(c.application);
    engine.SetUseWinTempDir(!c.emptyTempFolder);
    engine.SetTempDirectory("");
    engine.DoUpdate();
    const testing::StatusReport* refused = FindReport(950);
    ASSERT_NE(refused, nullptr);
    EXPECT_NE(refused->param.find(c.reason), std::string::npos) << refused->param;
    EXPECT_EQ(refused->statusCode, 2);
    EXPECT_FALSE(Has(958));
    EXPECT_FALSE(AnythingWritten());
    EXPECT_FALSE(TerminateRequested());
    EXPECT_TRUE(engine.AppNeedsRestart());
  }
}

// A cancel when the hand-off starts ends it at once.
TEST_F(RestartStepsTest, CancelledHandOffStopsAtOnce) {
  PublishComponent("silentrestart=1\n");
  bool restarting = false;
  engine.OnStatus = [&](TDizUvoded&, const std::string&, int, int) {
    if (!engine.reports.empty() && engine.reports.back().ident == 959) restarting = true;
  };
  engine.OnProgressCancel = [&](TDizUvoded&, bool& cancel) { cancel = restarting; };
  engine.DoUpdate();
  const std::vector<int> ids = engine.Idents();
  ASSERT_GE(ids.size(), 2u);
  EXPECT_EQ(std::vector<int>(ids.end() - 2, ids.end()), (std::vector<int>{959, 964}));
  EXPECT_FALSE(AnythingWritten());
  EXPECT_FALSE(TerminateRequested());
}

// The helper program is written fresh into the private folder: links planted under its names
// are replaced, never written through, and what comes out is the helper this build made.
TEST_F(RestartStepsTest, HelperIsWrittenFreshAndPrivate) {
  const std::string victim = dir.Write("victim", "someone else's file");
  std::filesystem::create_symlink(victim, dir / "tmp/wusetup.exe");
  std::filesystem::create_symlink(victim, dir / "tmp/wusetup.ex_");
  engine.ExtractUpdater();

  EXPECT_EQ(TempDir::Read(victim), "someone else's file");
  const std::string helper = dir / "tmp/wusetup.exe";
  struct stat st {};
  ASSERT_EQ(lstat(helper.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "tmp/wusetup.ex_")));
  EXPECT_EQ(TempDir::Read(helper), TempDir::Read(QUILVO_HELPER_BUILT));
  EXPECT_EQ(TDizUvoded::VersionToStr(TDizUvoded::GetFileVersion(helper)), "2.0.4.0");
}

TEST_F(RestartStepsTest, HelperThatCannotBeWrittenRaisesAnError) {
  env.temp = dir / "no such folder/";
  try {
    engine.ExtractUpdater();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot write the restart helper"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace quilvo
