/*
 * Tests for the status log and error reporting. FormatStatusLogLine and ResolveLogFileName are
 * checked as plain functions. The fixture then drives a RecordingEngine whose log lands in a
 * temporary documents folder: ReportStatus must reach the OnStatus handler and, with logging on,
 * the file, while AddToLog always writes. Further cases cover a log moved by another engine, a
 * path that cannot be created, a symbolic link in the log's place, appends from several processes,
 * and Error(), which turns errno or a replaceable error source into a report.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "engine/dizuvoded.h"
#include "engine/status_messages.h"
#include "platform/files.h"
#include "fake_env.h"
#include "recording_engine.h"
#include "scripted_ui.h"
#include "temp_dir.h"

namespace quilvo {
namespace {

using testing::FakeSystemEnv;
using testing::RecordingEngine;
using testing::ScriptedUi;
using testing::TempDir;

// Adds an encoded date and an encoded time into one TDateTime, failing the test if either part is
// invalid.
TDateTime At(int y, int mo, int d, int h, int mi, int s) {
  TDateTime date = 0, time = 0;
  EXPECT_TRUE(platform::TryEncodeDate(y, mo, d, date));
  EXPECT_TRUE(platform::TryEncodeTime(h, mi, s, 0, time));
  return date + time;
}

// Each line holds the padded date and time, then the ident in brackets, the text, and the status
// and error codes. An empty text leaves two spaces between the ident and "(Status".
TEST(StatusLogTest, LineLayout) {
  struct Case {
    const char* name;
    TDateTime when;
    int ident;
    std::string text;
    int sc, ec;
    std::string want;
  } cases[] = {
      {"documented example", At(2020, 8, 25, 14, 30, 5), 926, "Update control file found", 3, 0,
       "25/08/2020 14:30:05 : [926] Update control file found (Status:3) (Error:0)"},
      {"small numbers are padded", At(2021, 1, 2, 3, 4, 5), 18, "", 18, 0,
       "02/01/2021 03:04:05 : [18]  (Status:18) (Error:0)"},
      {"negative error code", At(1999, 12, 31, 23, 59, 59), 976, "System error : x", 1, -7,
       "31/12/1999 23:59:59 : [976] System error : x (Status:1) (Error:-7)"},
      {"HTTP status as error code", At(2020, 8, 25, 0, 0, 0), 916, "Http status : 404", 6, 404,
       "25/08/2020 00:00:00 : [916] Http status : 404 (Status:6) (Error:404)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatStatusLogLine(c.when, c.ident, c.text, c.sc, c.ec), c.want);
  }
}

// A bare name, one with no separator or colon, joins the documents folder with a backslash. A
// leading {APP} in any case, followed by a backslash, is replaced with the program folder. Doubled
// backslashes collapse in pairs from left to right, except a leading pair.
TEST(StatusLogTest, ResolvesTheLogFileName) {
  const std::string docs = "/home/ana/Documents";
  const std::string app = "/opt/quilvo/";
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"ZARUVAV.LOG", "/home/ana/Documents\\ZARUVAV.LOG"},
      {"{app}\\logs\\upd.log", "/opt/quilvo/logs\\upd.log"},
      {"{App}\\x.log", "/opt/quilvo/x.log"},
      // No separator before {APP} is expanded, so this is still a bare name.
      {"{APP}x.log", "/home/ana/Documents\\opt/quilvo/x.log"},
      {"/var/log\\\\quilvo\\\\upd.log", "/var/log\\quilvo\\upd.log"},
      {"\\\\server\\share\\\\upd.log", "\\\\server\\share\\upd.log"},
      {"\\\\\\x", "\\\\\\x"},  // a leading pair stays; the third stands alone
      {"a\\\\\\b", "a\\\\b"},   // pairs are taken left to right
      {"C:\\logs\\upd.log", "C:\\logs\\upd.log"},  // not a bare name: the colon
      {"logs/upd.log", "logs/upd.log"},            // relative paths stay relative
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ResolveLogFileName(c.name, docs, app), c.want);
  }
  // A documents folder that ends with a separator does not leave a doubled one.
  EXPECT_EQ(ResolveLogFileName("Z.LOG", "/home/ana/", app), "/home/ana/Z.LOG");
}

// Puts the documents and the program in a fresh temporary folder, so the default log lands at
// docs/ZARUVAV.LOG, which LogText reads.
class StatusLogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    env.documents = dir / "docs";
    env.programPath = dir / "prog/Quilvo2.exe";
    engine.SetSystemEnv(&env);
    engine.SetUiServices(&ui);
    // The log name is process-wide, so setting it here undoes any change that an earlier test or
    // another engine made.
    engine.SetLogFileName("ZARUVAV.LOG");
  }
  std::string LogText() const { return TempDir::Read(dir / "docs/ZARUVAV.LOG"); }

  TempDir dir;
  FakeSystemEnv env;
  ScriptedUi ui;
  RecordingEngine engine;
};

TEST_F(StatusLogFixture, ReportsGoToTheLogAndToTheHandler) {
  std::vector<std::string> seen;
  engine.OnStatus = [&](TDizUvoded&, const std::string& text, int sc, int ec) {
    seen.push_back(text + "|" + std::to_string(sc) + "|" + std::to_string(ec));
  };
  engine.ReportStatus(926, "", 3, 0);  // logging off: nothing written
  EXPECT_FALSE(platform::FileExists(dir / "docs/ZARUVAV.LOG"));

  engine.SetLogging(true);
  engine.ReportStatus(929, "2.5.0.0", 5, 0);
  engine.ReportStatus(908, "http://x/y", 20, 10);
  EXPECT_EQ(seen, (std::vector<std::string>{"Update control file found|3|0",
                                            "New version found : 2.5.0.0|5|0", "|20|10"}));
  // The time stamp varies, so it is matched by pattern; each line must end in CR LF.
  const std::string stamp = R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d : )";
  const std::regex line(stamp +
                        R"(\[929\] New version found : 2\.5\.0\.0 \(Status:5\) \(Error:0\)\r\n)" +
                        stamp + R"(\[908\]  \(Status:20\) \(Error:10\)\r\n)");
  EXPECT_TRUE(std::regex_match(LogText(), line)) << LogText();
}

// AddToLog ignores the Logging setting and writes plain lines with no stamp.
TEST_F(StatusLogFixture, AddToLogWritesWhetherLoggingIsOnOrNot) {
  engine.AddToLog("Unable to delete file /x");
  engine.SetLogging(true);
  engine.AddToLog("second");
  EXPECT_EQ(LogText(), "Unable to delete file /x\r\nsecond\r\n");
}

// Missing folders on the way to the log are created.
TEST_F(StatusLogFixture, LogBesideTheProgramIsCreatedWithItsFolder) {
  engine.SetLogFileName("{app}\\logs\\upd.log");
  engine.AddToLog("first line");
  EXPECT_EQ(TempDir::Read(dir / "prog/logs/upd.log"), "first line\r\n");
}

// Because the name is process-wide, another engine's SetLogFileName redirects this engine's next
// write.
TEST_F(StatusLogFixture, AnotherEngineMovesTheLogOfThisOne) {
  TDizUvoded other;
  other.SetSystemEnv(&env);
  other.SetLogFileName("{APP}\\moved.log");
  EXPECT_EQ(engine.LogFileName(), "ZARUVAV.LOG");  // the engine's own property stays
  engine.AddToLog("where?");
  EXPECT_EQ(TempDir::Read(dir / "prog/moved.log"), "where?\r\n");
  EXPECT_FALSE(platform::FileExists(dir / "docs/ZARUVAV.LOG"));
}

// blocker is a file, so blocker/sub cannot be created. The write fails without an exception, the
// handler still gets its report, and the file is left untouched.
TEST_F(StatusLogFixture, UnwritableLogIsDroppedSilently) {
  dir.Write("blocker", "a file where a folder would have to be");
  engine.SetLogFileName(dir / "blocker/sub/upd.log");
  engine.SetLogging(true);
  int reports = 0;
  engine.OnStatus = [&](TDizUvoded&, const std::string&, int, int) { ++reports; };
  engine.ReportStatus(926, "", 3, 0);
  engine.AddToLog("lost");
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(TempDir::Read(dir / "blocker"), "a file where a folder would have to be");
}

// A link planted in the log file's place is never written through, whether what it names
// exists or not; the reports still reach the handler.
TEST_F(StatusLogFixture, LinkInPlaceOfTheLogIsNotFollowed) {
  // The loop tries a link to an existing file and a dangling link, each under its own log name,
  // since both rounds share one fixture.
  for (const bool targetExists : {true, false}) {
    SCOPED_TRACE(targetExists ? "link to a file" : "dangling link");
    const std::string outside = dir / (targetExists ? "outside.txt" : "created.txt");
    if (targetExists) dir.Write("outside.txt", "someone else's file\n");
    std::filesystem::create_directories(dir / "logs");
    const std::string log = dir / (targetExists ? "logs/a.log" : "logs/b.log");
    ASSERT_EQ(symlink(outside.c_str(), log.c_str()), 0);
    engine.SetLogFileName(log);
    engine.SetLogging(true);
    int reports = 0;
    engine.OnStatus = [&](TDizUvoded&, const std::string&, int, int) { ++reports; };
    engine.ReportStatus(926, "", 3, 0);
    engine.AddToLog("not through the link");
    EXPECT_EQ(reports, 1);
    // The target of a dangling link must not be created either.
    EXPECT_EQ(std::filesystem::exists(outside), targetExists);
    if (targetExists) {
      EXPECT_EQ(TempDir::Read(outside), "someone else's file\n");
    }
    EXPECT_TRUE(std::filesystem::is_symlink(log));
  }
}

// Lines appended by several processes at once (the worker and the restart helper share the
// file) arrive whole.
TEST_F(StatusLogFixture, LinesFromSeveralProcessesStayWhole) {
  // Four child processes each append 200 lines of more than 300 bytes. Each line must come back
  // whole and end in CR, and the set of prefixes must hold all 800.
  constexpr int kProcesses = 4, kLines = 200;
  const std::string filler(300, 'x');
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kLines; ++i) {
        engine.AddToLog("P" + std::to_string(p) + " L" + std::to_string(i) + " " + filler);
      }
      // _exit ends the child without running the exit handlers it inherited from the parent's test
      // program.
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
  }
  std::istringstream in(LogText());
  std::set<std::string> lines;
  std::string l;
  while (std::getline(in, l)) {
    ASSERT_TRUE(!l.empty() && l.back() == '\r') << l;
    l.pop_back();
    ASSERT_TRUE(std::regex_match(l, std::regex("P\\d L\\d+ x{300}"))) << l;
    // The key is the text up to the space after the line number, such as "P3 L17", so a lost or
    // mangled line would shrink the set.
    lines.insert(l.substr(0, l.find(' ', 3)));
  }
  EXPECT_EQ(lines.size(), static_cast<size_t>(kProcesses * kLines));
}

// Error() reports ident 976 with the system's text for errno, status 1 and the errno value. An
// error box appears only when OnStatus is unset and updates are not silent.
TEST_F(StatusLogFixture, ErrorReportsTheSystemErrorAndShowsABoxWhenNobodyListens) {
  struct Case {
    const char* name;
    bool handler;
    TDizUvodedUpdate update;
    bool box;
  } cases[] = {
      {"nobody listens", false, wuuPromptOnce, true},
      {"a handler listens", true, wuuPromptOnce, false},
      {"silent updates", false, wuuSilent, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedUi boxes;
    engine.SetUiServices(&boxes);
    engine.reports.clear();
    engine.SetUpdateUpdate(c.update);
    engine.OnStatus = nullptr;
    if (c.handler) engine.OnStatus = [](TDizUvoded&, const std::string&, int, int) {};
    // errno is set just before the call because Error() reads it.
    errno = ENOENT;
    engine.Error();
    ASSERT_EQ(engine.reports.size(), 1u);
    EXPECT_EQ(engine.reports[0].ident, 976);
    EXPECT_EQ(engine.reports[0].param, "No such file or directory");
    EXPECT_EQ(engine.reports[0].statusCode, 1);
    EXPECT_EQ(engine.reports[0].errCode, ENOENT);
    const std::vector<std::string> want =
        c.box ? std::vector<std::string>{"ShowError(No such file or directory|Error)"}
              : std::vector<std::string>{};
    EXPECT_EQ(boxes.Calls(), want);
  }
}

TEST_F(StatusLogFixture, ErrorWithoutAPendingFailureDoesNothing) {
  errno = 0;
  // An errno of 0 means nothing has failed, so nothing is reported or shown.
  engine.Error();
  EXPECT_TRUE(engine.reports.empty());
  EXPECT_TRUE(ui.Calls().empty());

  // A source that knows better (the transfer layer's) can also say there is nothing to say.
  engine.SetLastErrorSource([](int) { return std::optional<PendingError>(); });
  errno = EACCES;
  engine.Error();
  EXPECT_TRUE(engine.reports.empty());
}

// The source receives the errno current at the call and may supply its own code and text. The text
// is cut at 1024 characters, not bytes, which for these two-byte characters is 2048 bytes.
TEST_F(StatusLogFixture, ErrorTakesTheSourcesTextUpTo1024Characters) {
  int given = -1;
  std::string longText;
  for (int i = 0; i < 1100; ++i) longText += "\xc3\xa9";  // 1100 two-byte characters
  engine.SetLastErrorSource([&](int systemErrno) {
    given = systemErrno;
    return std::optional<PendingError>(PendingError{12003, longText});
  });
  engine.OnStatus = [](TDizUvoded&, const std::string&, int, int) {};
  errno = EPIPE;
  engine.Error();
  EXPECT_EQ(given, EPIPE);
  ASSERT_EQ(engine.reports.size(), 1u);
  EXPECT_EQ(engine.reports[0].errCode, 12003);
  EXPECT_EQ(engine.reports[0].param, longText.substr(0, 2048));

  // With the source cleared, Error() reads errno again.
  engine.SetLastErrorSource(nullptr);  // back to errno
  engine.reports.clear();
  errno = EACCES;
  engine.Error();
  ASSERT_EQ(engine.reports.size(), 1u);
  EXPECT_EQ(engine.reports[0].errCode, EACCES);
}

}  // namespace
}  // namespace quilvo
