/*
 * Tests the engine's parsing of version, checksum and date text, its reading of version blocks
 * from real program files, and the checks DoVersionCheck, GetFileDetails and ProcessFileDetails
 * make on control files written into a temporary directory. A fake environment puts the program
 * path and both settings stores in that directory, so {APP} in a control file expands to its app
 * folder. CheckEngine records each numbered report the engine makes, and most cases compare that
 * sequence together with the return value. Table cases run in loops under SCOPED_TRACE, and state
 * shared between them (settings folder, reports, handlers, check mode) is reset or set again for
 * each case.
 */
#include <gtest/gtest.h>

#include <utime.h>

#include <filesystem>

#include "engine/dizuvoded.h"
#include "fake_env.h"
#include "platform/settings_store.h"
#include "recording_engine.h"
#include "temp_dir.h"

namespace quilvo {
namespace {

using testing::FakeSystemEnv;
using testing::RecordingEngine;
using testing::TempDir;

// Real files with version blocks: a PE program made by the Windows cross toolchain (2.4.2.0) and an
// ELF program of ours stamped by the build (5.6.7.8).
const std::string kPeProgram = std::string(QUILVO_VERSION_FIXTURES) + "/app.exe";
const std::string kElfProgram = QUILVO_STAMPED_PROGRAM;
// The text VersionToStr gives for the all-ones value StrToVersion returns when no field can be
// read; such a value is not Valid.
const char kUnknown[] = "65535.65535.65535.65535";

// Adds the encoded date and time fractions into one TDateTime; an encoding failure fails the test
// and leaves that part at zero.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  TDateTime date = 0, time = 0;
  EXPECT_TRUE(platform::TryEncodeDate(y, mo, d, date));
  EXPECT_TRUE(platform::TryEncodeTime(h, mi, s, 0, time));
  return date + time;
}

// Gives direct access to FRun so a test can point the engine at a control file without any
// download.
class CheckEngine : public RecordingEngine {
 public:
  void SetControlFile(const std::string& path) { FRun.FControlFileName = path; }
  // The reports made, as "number" or "number:parameter" for those with one.
  std::vector<std::string> Trace() const {
    std::vector<std::string> out;
    // A report with an empty parameter shows as its number alone, so "929" and "929:x" stay
    // distinct.
    for (const auto& r : reports) {
      out.push_back(std::to_string(r.ident) + (r.param.empty() ? "" : ":" + r.param));
    }
    return out;
  }
};

// The table shows the parsing rules. Fields split at dots or commas, hex is read after "$" or "0x"
// ("$10" is 16 and "0x20" is 32), and each field is taken modulo 65536, so "70000" becomes 70000 -
// 65536 = 4464 and "-1" becomes 65535. Leading spaces are accepted, but a trailing space in "7 "
// makes the whole value unknown. Trailing text after four fields keeps the first two and fills the
// rest with 65535, which makes the value invalid.
TEST(VersionTextTest, StrToVersionAndBack) {
  struct Case {
    const char* in;
    const char* out;
    bool valid;
  } cases[] = {
      {"2.4.2.0", "2.4.2.0", true},
      {"2.4", "2.4.0.0", true},
      {"7", "7.0.0.0", true},
      {"2,4,2,0", "2.4.2.0", true},
      {"2.4.2.0 beta", "2.4.65535.65535", false},
      {"2.4.2.0.1", "2.4.65535.65535", false},
      {"", kUnknown, false},
      {"beta", kUnknown, false},
      {"7 ", kUnknown, false},
      {"2.4.2", "2.4.2.0", true},
      {" 2. 4", "2.4.0.0", true},
      {"2.4x.9.9", "2.4.9.0", true},  // an unclean second field ends the reading at the third
      {"2x.4.5", "2.4.0.0", true},    // an unclean first field: the rest is the minor number
      {"2,4.1", "2.4.0.0", true},     // a comma wins; "4.1" reads as 4
      {"$10.0x20.1.2", "16.32.1.2", true},
      {"70000.1", "4464.1.0.0", true},  // parts are taken modulo 65536
      {"-1.0", "65535.0.0.0", true},
      {"2..3", "2.0.3.0", true},
      {"65535.65535.65535.65535", kUnknown, false},  // the all-ones pattern is the unknown one
      {"1.2.3.99999999999", "1.2.65535.65535", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.in + "\"");
    // Both methods are static, so no engine instance is needed.
    const tfvi v = TDizUvoded::StrToVersion(c.in);
    EXPECT_EQ(TDizUvoded::VersionToStr(v), c.out);
    EXPECT_EQ(v.Valid(), c.valid);
  }
}

// StrToUpdateDate parses with the engine's current date format and separators. A date that does
// not parse becomes 1 Jan 1980 and still gets a valid time added (the 31/02 case), while a time
// that does not parse adds nothing.
TEST(VersionTextTest, StrToUpdateDateUsesTheEnginesFormats) {
  TDizUvoded engine;
  struct Case {
    const char* date;
    const char* time;
    TDateTime want;
  } cases[] = {
      {"01/09/2020", "", At(2020, 9, 1)},
      {"01/09/2020", "23:00", At(2020, 9, 1, 23)},
      {"01/09/2020", "23:00:30", At(2020, 9, 1, 23, 0, 30)},
      {"31/02/2020", "10:00", At(1980, 1, 1, 10)},  // no such day: the time still counts
      {"01/09/2020", "noon", At(2020, 9, 1)},
      {"", "", At(1980, 1, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " " + c.time);
    EXPECT_DOUBLE_EQ(engine.StrToUpdateDate(c.date, c.time), c.want);
  }
  // Format and separators are changed together. After that, the old dd/mm/yyyy text no longer
  // parses and falls back to 1980.
  engine.SetDateFormat("yyyy-mm-dd");
  engine.SetDateSeparator('-');
  engine.SetTimeSeparator('.');
  EXPECT_DOUBLE_EQ(engine.StrToUpdateDate("2020-09-01", "14.30"), At(2020, 9, 1, 14, 30));
  EXPECT_DOUBLE_EQ(engine.StrToUpdateDate("01/09/2020", ""), At(1980, 1, 1));
}

// Version blocks are read from both the PE and the stamped ELF file; a missing file gives a value
// that is not Valid.
TEST(VersionTextTest, GetFileVersionOfRealFiles) {
  EXPECT_EQ(TDizUvoded::VersionToStr(TDizUvoded::GetFileVersion(kPeProgram)), "2.4.2.0");
  EXPECT_EQ(TDizUvoded::VersionToStr(TDizUvoded::GetFileVersion(kElfProgram)), "5.6.7.8");
  EXPECT_FALSE(TDizUvoded::GetFileVersion("/nonexistent/x.exe").Valid());
}

class VersionCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder of this path is what {APP} expands to in control files, as the expected paths
    // below show.
    env.programPath = dir / "app/Quilvo2.exe";
    env.userSettings = dir / "settings/registry.ini";
    env.machineSettings = dir / "machine/registry.ini";
    engine.SetSystemEnv(&env);
  }
  // Every call rewrites the same control file and points the engine at it again.
  void Control(const std::string& text) { engine.SetControlFile(dir.Write("ctl/q.inf", text)); }
  // Sets key and section so stored dates are read from "Software\\Quilvo\\Upd"; LastTime is
  // written only when a time is given.
  void Store(const std::string& date, const std::string& time) {
    engine.LastURLEntry().SetKey("Software\\Quilvo");
    engine.LastURLEntry().SetSection("Upd");
    platform::SettingsStore s(*env.userSettings);
    ASSERT_TRUE(s.WriteString("Software\\Quilvo\\Upd", "LastDate", date));
    if (!time.empty()) {
      ASSERT_TRUE(s.WriteString("Software\\Quilvo\\Upd", "LastTime", time));
    }
  }
  // copy_file with default options fails if the target exists, so each test copies a given file at
  // most once into its own fresh directory.
  void Copy(const std::string& from, const std::string& rel) {
    std::filesystem::create_directories(std::filesystem::path(dir / rel).parent_path());
    std::filesystem::copy_file(from, dir / rel);
  }
  // Sets only the modification time, converted from local time, and zeroes the access time.
  static void SetModified(const std::string& path, TDateTime when) {
    const utimbuf t{0, platform::ToUnixTimeLocal(when)};
    ASSERT_EQ(utime(path.c_str(), &t), 0);
  }

  TempDir dir;
  FakeSystemEnv env;
  CheckEngine engine;
};

// In these cases, a control-file date later than the stored one returns 6 and reports 929 with the
// date. Equal or earlier returns 7 and reports 930. unconditional=yes turns only the not-later
// result into 8. An unparsable date reads as 1980, so it is never later.
TEST_F(VersionCheckTest, ByDate) {
  struct Case {
    const char* name;
    std::string update;
    std::string storedDate, storedTime;
    int want;
    std::vector<std::string> trace;
  } cases[] = {
      {"stored the evening before",
       "date=01/09/2020\n",
       "31/08/2020",
       "23:00:00",
       6,
       {"928", "929:01/09/2020"}},
      {"stored the same day (equal is not later)",
       "date=01/09/2020\n",
       "01/09/2020",
       "",
       7,
       {"928", "930"}},
      {"time of the update counts",
       "date=01/09/2020\ntime=23:30\n",
       "01/09/2020",
       "23:00:00",
       6,
       {"928", "929:01/09/2020"}},
      {"unparsable date is 1980", "date=soon\n", "01/09/2020", "", 7, {"928", "930"}},
      {"unconditional after an update found",
       "date=01/09/2020\nunconditional=yes\n",
       "31/08/2020",
       "",
       6,
       {"928", "929:01/09/2020"}},
      {"unconditional after nothing found",
       "date=01/09/2020\nunconditional=yes\n",
       "02/09/2020",
       "",
       8,
       {"928", "930"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the store keeps case one's LastTime of 23:00:00 from joining case two's date-only
    // entry.
    std::filesystem::remove_all(dir / "settings");
    Store(c.storedDate, c.storedTime);
    Control("[update]\n" + c.update);
    engine.reports.clear();
    EXPECT_EQ(engine.DoVersionCheck(), c.want);
    EXPECT_EQ(engine.Trace(), c.trace);
  }
}

// Nothing is stored and no key is set, so the local file's modification time is compared. At
// exactly 12:00 it equals the update time and gives 7; one second earlier it gives 6.
TEST_F(VersionCheckTest, ByDateAgainstTheLocalFileWhenNothingIsStored) {
  const std::string local = dir.Write("app/Quilvo2.exe", "x");
  SetModified(local, At(2020, 9, 1, 12));
  Control("[update]\ndate=01/09/2020\ntime=12:00\nlocalversion={APP}\\Quilvo2.exe\n");
  EXPECT_EQ(engine.DoVersionCheck(), 7);
  // CurVersionDate holds the local file's time and NewVersionDate the control file's.
  EXPECT_DOUBLE_EQ(engine.CurVersionDate(), At(2020, 9, 1, 12));
  SetModified(local, At(2020, 9, 1, 11, 59, 59));
  EXPECT_EQ(engine.DoVersionCheck(), 6);
  EXPECT_DOUBLE_EQ(engine.NewVersionDate(), At(2020, 9, 1, 12));
}

TEST_F(VersionCheckTest, ByVersionSizeAndChecksum) {
  Copy(kPeProgram, "app/Quilvo2.exe");
  Copy(kElfProgram, "app/helper");
  dir.Write("app/data.bin", std::string("\x01\x02\x03", 3));
  dir.Write("app/hundred.bin", std::string(100, 'z'));
  dir.Write("app/ninetynine.bin", std::string(99, 'z'));
  dir.Write("app/a.txt", "a");
  dir.Write("app/abc.txt", "abc");
  dir.Write("app/empty.txt", "");
  // In cases where no version could be compared, CurVersionInfo keeps the path as the control file
  // spelled it, with its backslash.
  const std::string pe = dir / "app\\Quilvo2.exe";
  const std::string missing = dir / "app\\missing.exe";
  // Reports and the log name files in the native form, whatever the control file wrote.
  const std::string shown = dir / "app/Quilvo2.exe";
  // An empty trace skips the report check, and empty cur and next together skip the version-text
  // check.
  struct Case {
    const char* name;
    std::string update;
    TDizUvodedVersionCheck vc;
    bool crc;
    int want;
    std::vector<std::string> trace;
    std::string cur, next;
  } cases[] = {
      {"newer version",
       "newversion=2.5.0.0\nlocalversion={APP}\\Quilvo2.exe\n",
       vcUpdateOnly,
       false,
       11,
       {"933", "979", "944:Version compare of " + shown + ":2.4.2.0 with 2.5.0.0:2.5.0.0",
        "929:2.5.0.0"},
       "2.4.2.0",
       "2.5.0.0"},
      {"same version",
       "newversion=2.4.2.0\nlocalversion={APP}\\Quilvo2.exe\n",
       vcUpdateOnly,
       false,
       7,
       {"933", "979", "944:Version compare of " + shown + ":2.4.2.0 with 2.4.2.0:2.4.2.0", "930"},
       "2.4.2.0",
       "2.4.2.0"},
      {"shorter text of the same version",
       "newversion=2.4.2\nlocalversion={APP}\\Quilvo2.exe\n",
       vcUpdateOnly,
       false,
       7,
       {},
       "2.4.2.0",
       "2.4.2.0"},
      {"one build newer",
       "newversion=2.4.2.1\nlocalversion={APP}\\Quilvo2.exe\n",
       vcUpdateOnly,
       false,
       11,
       {},
       "2.4.2.0",
       "2.4.2.1"},
      {"older version",
       "newversion=2.4\nlocalversion={APP}\\Quilvo2.exe\n",
       vcAlways,
       false,
       7,
       {},
       "2.4.2.0",
       "2.4.0.0"},
      {"unreadable new version",
       "newversion=2.5.0.0 beta\nlocalversion={APP}\\Quilvo2.exe\n",
       vcAlways,
       false,
       7,
       {},
       pe,
       "2.5.0.0 beta"},
      {"text after a two-part version is ignored",
       "newversion=2.5 beta\nlocalversion={APP}\\Quilvo2.exe\n",
       vcUpdateOnly,
       false,
       11,
       {},
       "2.4.2.0",
       "2.5.0.0"},
      {"stamped ELF program, newer",
       "newversion=5.7\nlocalversion={APP}\\helper\n",
       vcUpdateOnly,
       false,
       11,
       {},
       "5.6.7.8",
       "5.7.0.0"},
      {"stamped ELF program, older",
       "newversion=5.6.7.7\nlocalversion={APP}\\helper\n",
       vcUpdateOnly,
       false,
       7,
       {},
       "5.6.7.8",
       "5.6.7.7"},
      {"no version block, update only",
       "newversion=2.5.0.0\nlocalversion={APP}\\data.bin\n",
       vcUpdateOnly,
       false,
       7,
       {},
       dir / "app\\data.bin",
       "2.5.0.0"},
      {"no version block, always",
       "newversion=2.5.0.0\nlocalversion={APP}\\data.bin\n",
       vcAlways,
       false,
       11,
       {},
       kUnknown,
       "2.5.0.0"},
      {"missing file, update only",
       "newversion=2.5.0.0\nlocalversion={APP}\\missing.exe\n",
       vcUpdateOnly,
       false,
       7,
       {"933", "979", "930"},
       missing,
       "2.5.0.0"},
      {"missing file, always",
       "newversion=2.5.0.0\nlocalversion={APP}\\missing.exe\n",
       vcAlways,
       false,
       11,
       {"933", "979", "929:2.5.0.0"},
       missing,
       "2.5.0.0"},
      {"byte sum equal",
       "newchecksum=5\nlocalversion={APP}\\data.bin\n",
       vcUpdateOnly,
       false,
       7,
       {"931", "979", "944:Checksum compare of " + dir / "app/data.bin" + ":5:5", "930"},
       "",
       ""},
      {"byte sum differs",
       "newchecksum=6\nlocalversion={APP}\\data.bin\n",
       vcUpdateOnly,
       false,
       10,
       {"931", "979", "944:Checksum compare of " + dir / "app/data.bin" + ":5:6", "929"},
       "",
       ""},
      {"CRC equal (signed form)",
       "newchecksum=-390611388\nlocalversion={APP}\\a.txt\n",
       vcUpdateOnly,
       true,
       7,
       {},
       "",
       ""},
      {"CRC in hexadecimal",
       "newchecksum=$6C8D9D41\nlocalversion={APP}\\abc.txt\n",
       vcUpdateOnly,
       true,
       7,
       {},
       "",
       ""},
      {"CRC differs",
       "newchecksum=-390611388\nlocalversion={APP}\\abc.txt\n",
       vcUpdateOnly,
       true,
       10,
       {},
       "",
       ""},
      {"CRC of an empty file counts as equal",
       "newchecksum=12345\nlocalversion={APP}\\empty.txt\n",
       vcAlways,
       true,
       7,
       {},
       "",
       ""},
      {"size equal",
       "newsize=100\nlocalversion={APP}\\hundred.bin\n",
       vcUpdateOnly,
       false,
       7,
       {"932", "979", "930"},
       "",
       ""},
      {"size differs",
       "newsize=100\nlocalversion={APP}\\ninetynine.bin\n",
       vcUpdateOnly,
       false,
       9,
       {"932", "979", "929"},
       "",
       ""},
      {"checksum wins over size and version",
       "newversion=9.9\nnewsize=3\nnewchecksum=6\nlocalversion={APP}\\data.bin\n",
       vcUpdateOnly,
       false,
       10,
       {},
       "",
       ""},
      {"no local file named", "newversion=2.5.0.0\n", vcAlways, false, 7, {}, "", "2.5.0.0"},
      {"nothing to compare", "localversion={APP}\\data.bin\n", vcAlways, false, 7, {}, "", ""},
      {"unconditional, nothing else",
       "unconditional=yes\nnewversion=2.5.0.0\n",
       vcUpdateOnly,
       false,
       8,
       {},
       "",
       ""},
  };
  // In these cases, 11 follows a newer version, 10 a differing checksum, 9 a differing size and 7
  // nothing new; 8 comes from unconditional alone. A missing or blockless local file counts as new
  // only under vcAlways. When several values are given, the checksum is the one compared.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Mode and CRC setting are set for every case because the engine is shared across the loop.
    engine.SetVersionCheck(c.vc);
    engine.SetUseCRC32(c.crc);
    Control("[update]\n" + c.update);
    // Cleared so each case's trace holds only its own reports.
    engine.reports.clear();
    EXPECT_EQ(engine.DoVersionCheck(), c.want);
    if (!c.trace.empty()) {
      std::vector<std::string> trace = engine.Trace();
      // 929 carries the version only in version mode; compare numbers alone otherwise.
      for (std::string& t : trace) {
        // rfind at position 0 matches only at the start, so this is a prefix test.
        if (t.rfind("929:", 0) == 0 && c.trace.back() == "929") t = "929";
      }
      EXPECT_EQ(trace, c.trace);
    }
    // Version texts are checked only when the case gives at least one.
    if (!c.cur.empty() || !c.next.empty()) {
      EXPECT_EQ(engine.CurVersionInfo(), c.cur);
      EXPECT_EQ(engine.NewVersionInfo(), c.next);
    }
  }
}

// The [custom] message and parameter reach OnCustomValidate together with allow, preset to whether
// the built-in check found an update. The handler's answer then decides the result: 12 when
// allowed and 7 when refused, whatever was found.
TEST_F(VersionCheckTest, CustomValidationHasTheLastWord) {
  dir.Write("app/data.bin", std::string("\x01\x02\x03", 3));
  struct Case {
    const char* name;
    std::string update;
    bool answer;
    bool allowSeen;
    int want;
  } cases[] = {
      {"accepts what found nothing", "newchecksum=5\nlocalversion={APP}\\data.bin\n", true, false,
       12},
      {"refuses a checksum update", "newchecksum=6\nlocalversion={APP}\\data.bin\n", false, true,
       7},
      {"refuses unconditional", "unconditional=1\n", false, true, 7},
      {"keeps an update", "unconditional=1\n", true, true, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Control("[update]\n" + c.update + "[custom]\nvalidatemsg=check\nvalidateparam=42\n");
    std::string seen;
    // Reassigned in each iteration, so each case's handler sees that case's own answer.
    engine.OnCustomValidate = [&](TDizUvoded&, const std::string& msg, const std::string& param,
                                  bool& allow) {
      seen = msg + "|" + param + "|" + (allow ? "allow" : "deny");
      allow = c.answer;
    };
    EXPECT_EQ(engine.DoVersionCheck(), c.want);
    EXPECT_EQ(seen, std::string("check|42|") + (c.allowSeen ? "allow" : "deny"));
  }
}

TEST_F(VersionCheckTest, ControlFileDescriptionAndMissingControlFile) {
  // The "\\n" escape in descr comes back as a carriage return.
  Control("[update]\ndescr=Quilvo 2.5.0.0\\nFaster\n");
  EXPECT_EQ(engine.DoVersionCheck(), 7);
  EXPECT_EQ(engine.UpdateDescription(), "Quilvo 2.5.0.0\rFaster");
  // This file is never written, so the check finds no control file and returns 7, and
  // GetFileDetails returns 0.
  engine.SetControlFile(dir / "nowhere.inf");
  EXPECT_EQ(engine.DoVersionCheck(), 7);
  EXPECT_EQ(engine.GetFileDetails(), 0);
}

// Each shortcut returns true and makes one report 979 without comparing anything: empty texts,
// then no local name under update-only mode, then an empty name counted as a missing file under
// vcAlways.
TEST_F(VersionCheckTest, IsNewVersionShortCuts) {
  std::string nv, lv;
  EXPECT_TRUE(engine.IsNewVersion(nv, lv, 0, -1));  // nothing to compare
  nv = "2.0";
  EXPECT_TRUE(engine.IsNewVersion(nv, lv, 0, -1));  // no local file named, update only
  engine.SetVersionCheck(vcAlways);
  EXPECT_TRUE(engine.IsNewVersion(nv, lv, 0, -1));  // an empty name is a missing file
  EXPECT_EQ(engine.Idents(), (std::vector<int>{979, 979, 979}));
}

// GetFileDetails reads [files] count and each [fileN] section, returns the count and makes one
// report 943. {APP} expands in localversion and targetdir, and targetdir gets a trailing slash.
TEST_F(VersionCheckTest, GetFileDetailsFillsTheList) {
  Control(
      "[files]\ncount=2\n"
      "[file1]\nurl=http://h/a.cab\nlocalversion={APP}\\a.dll\ntargetdir={APP}\\lib\n"
      "newversion=1.2\ndescr=First\nmandatory=1\n"
      "[file2]\nurl=http://h/b.txt\n");
  EXPECT_EQ(engine.GetFileDetails(), 2);
  EXPECT_EQ(engine.Idents(), std::vector<int>{943});
  ASSERT_EQ(engine.FileList().Count(), 2);
  const TFileDescription& a = engine.FileList().Items(0);
  EXPECT_EQ(a.LocalVersion(), dir / "app/a.dll");
  EXPECT_EQ(a.TargetDir(), dir / "app/lib/");
  EXPECT_TRUE(a.Mandatory());
  // An entry with only a url gets these defaults: checksum -1, size 0, preselected but not
  // selected.
  const TFileDescription& b = engine.FileList().Items(1);
  EXPECT_EQ(b.NewCheckSum(), -1);
  EXPECT_EQ(b.NewSize(), 0);
  EXPECT_TRUE(b.Preselect());
  EXPECT_FALSE(b.Selected());

  // Cleared so the negative-count run is checked alone. That run returns the count as written,
  // leaves the list empty and makes no report.
  engine.reports.clear();
  Control("[files]\ncount=-3\n");
  EXPECT_EQ(engine.GetFileDetails(), -3);
  EXPECT_EQ(engine.FileList().Count(), 0);
  EXPECT_TRUE(engine.reports.empty());
}

// Of seven entries, ProcessFileDetails drops those whose local file is current: file2 with the
// same version and file6 with an equal checksum, each with a 930 report. file3 is dropped
// silently: its date equals the file's time, and its newer newversion does not keep it. file4, one
// second newer, stays.
TEST_F(VersionCheckTest, ProcessFileDetailsDropsCurrentFiles) {
  Copy(kPeProgram, "app/Quilvo2.exe");
  dir.Write("app/data.bin", std::string("\x01\x02\x03", 3));
  const std::string dated = dir.Write("app/dated.txt", "d");
  SetModified(dated, At(2020, 9, 1, 12));
  Control(
      "[files]\ncount=7\n"
      "[file1]\nurl=http://h/q/Quilvo2.exe?x=1\nlocalversion={APP}\\Quilvo2.exe\n"
      "newversion=2.5.0.0\ncustomversion=c1\ndescr=program\n"
      "[file2]\nurl=http://h/same.exe\nlocalversion={APP}\\Quilvo2.exe\nnewversion=2.4.2.0\n"
      "[file3]\nurl=http://h/dated.txt\nlocalversion={APP}\\dated.txt\ndate=01/09/2020\n"
      "time=12:00\nnewversion=99.0\n"
      "[file4]\nurl=http://h/dated2.txt\nlocalversion={APP}\\dated.txt\ndate=01/09/2020\n"
      "time=12:00:01\ndescr=newer by a second\n"
      "[file5]\nurl=http://h/gone.txt\nlocalversion={APP}\\gone.txt\ndate=01/01/2000\n"
      "descr=missing local file\n"
      "[file6]\nurl=http://h/data.bin\nlocalversion={APP}\\data.bin\nnewchecksum=5\n"
      "[file7]\nurl=http://h/new.bin\nnewsize=10\ndescr=no local file\n");
  ASSERT_EQ(engine.GetFileDetails(), 7);
  std::vector<std::string> customSeen;
  // Only entries with a customversion reach this handler, and isNew arrives preset from the
  // built-in comparison.
  engine.OnFileVersionCheck = [&](TDizUvoded&, const std::string& nv, const std::string& lv,
                                  bool& isNew) {
    customSeen.push_back(nv + "|" + lv + "|" + (isNew ? "new" : "old"));
  };
  // With URLs hidden, the first report 971 shows only the query "x=1", followed by file1's local
  // path and values in brackets.
  engine.SetHideURLInLogFile(true);
  engine.reports.clear();
  // Returns 0 because entries remain.
  EXPECT_EQ(engine.ProcessFileDetails(), 0);

  std::vector<std::string> descr;
  for (int i = 0; i < engine.FileList().Count(); ++i) {
    descr.push_back(engine.FileList().Items(i).Description());
  }
  EXPECT_EQ(descr, (std::vector<std::string>{"program", "newer by a second", "missing local file",
                                             "no local file"}));
  // Only entries with a customversion reach the handler, with the local version as text.
  EXPECT_EQ(customSeen, std::vector<std::string>{"c1|2.4.2.0|new"});
  ASSERT_FALSE(engine.reports.empty());
  EXPECT_EQ(engine.reports[0].ident, 971);
  EXPECT_EQ(engine.reports[0].param,
            "x=1[" + dir / "app/Quilvo2.exe" + ",nv=2.5.0.0,nd=,ns=0,nc=-1]");
  // Dropped as current: file2 and file6 with 930 (status code 0); the dated file3 silently.
  int dropped = 0;
  // Counts the 930 reports and checks that each has status code 0.
  for (const auto& r : engine.reports) {
    if (r.ident == 930) {
      ++dropped;
      EXPECT_EQ(r.statusCode, 0);
    }
  }
  EXPECT_EQ(dropped, 2);
}

// OnGetFileList gets one description line per entry, in order. A blanked line drops its entry
// unless that entry is mandatory. Extra lines are ignored, and entries past the end of a shortened
// list are kept. Lines pair with entries by position: after Delete(1) the list reads one, three,
// four, so blanking index 2 drops entry three, not four.
TEST_F(VersionCheckTest, HandlersCanDropEntries) {
  Control(
      "[files]\ncount=4\n"
      "[file1]\nurl=http://h/1\ndescr=one\nmandatory=1\nnewversion=1.0\n"
      "[file2]\nurl=http://h/2\ndescr=two\nnewversion=1.0\n"
      "[file3]\nurl=http://h/3\ndescr=three\nnewversion=1.0\n"
      "[file4]\nurl=http://h/4\ndescr=four\nnewversion=1.0\n");
  struct Case {
    const char* name;
    std::function<void(TStringList&)> edit;
    std::vector<std::string> kept;
  } cases[] = {
      {"mandatory first and optional second blanked",
       [](TStringList& l) {
         l[0] = "";
         l[1] = "";
       },
       {"one", "three", "four"}},
      {"lines deleted at the end keep their entries",
       [](TStringList& l) {
         l[1] = "";
         l.Delete(3);
         l.Delete(2);
       },
       {"one", "three", "four"}},
      {"extra lines are ignored",
       [](TStringList& l) {
         l.Add("");
         l.Add("");
       },
       {"one", "two", "three", "four"}},
      {"a line deleted in the middle shifts the pairing",
       [](TStringList& l) {
         l.Delete(1);
         l[2] = "";
       },
       {"one", "two", "four"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fetched again for each case because the previous ProcessFileDetails removed entries from the
    // list.
    ASSERT_EQ(engine.GetFileDetails(), 4);
    std::vector<std::string> given;
    engine.OnGetFileList = [&](TDizUvoded&, TStringList& list) {
      given = list.Lines();
      c.edit(list);
    };
    EXPECT_EQ(engine.ProcessFileDetails(), 0);
    EXPECT_EQ(given, (std::vector<std::string>{"one", "two", "three", "four"}));
    std::vector<std::string> kept;
    for (int i = 0; i < engine.FileList().Count(); ++i) {
      kept.push_back(engine.FileList().Items(i).Description());
    }
    EXPECT_EQ(kept, c.kept);
  }

  ASSERT_EQ(engine.GetFileDetails(), 4);
  // Blanking every line drops the three optional entries and keeps only the mandatory first one.
  engine.OnGetFileList = [](TDizUvoded&, TStringList& l) {
    for (int i = 0; i < l.Count(); ++i) l[i] = "";
  };
  engine.OnFileVersionCheck = nullptr;
  // Everything optional goes; the mandatory one stays.
  EXPECT_EQ(engine.ProcessFileDetails(), 0);
  EXPECT_EQ(engine.FileList().Count(), 1);

  // Every entry dropped: -1.
  ASSERT_EQ(engine.GetFileDetails(), 4);
  engine.OnGetFileList = nullptr;
  // The handler calls both customversion entries not new, so every entry is dropped and
  // ProcessFileDetails returns -1.
  engine.OnFileVersionCheck = [](TDizUvoded&, const std::string&, const std::string&, bool& isNew) {
    isNew = false;
  };
  Control(
      "[files]\ncount=2\n[file1]\nurl=u\nnewversion=1.0\ncustomversion=x\n"
      "[file2]\nurl=v\nnewversion=1.0\ncustomversion=y\n");
  ASSERT_EQ(engine.GetFileDetails(), 2);
  EXPECT_EQ(engine.ProcessFileDetails(), -1);
  EXPECT_EQ(engine.FileList().Count(), 0);
}

}  // namespace
}  // namespace quilvo
