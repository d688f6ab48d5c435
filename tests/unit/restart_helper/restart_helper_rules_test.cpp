// The helper's pure rules: component kinds, target prefixes, package lists, the log file and
// the first field. Expected values come from the worked cases of the hand-off's documentation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "restart_helper/component_kind.h"
#include "restart_helper/helper_log.h"
#include "restart_helper/package_list.h"
#include "restart_helper/restart_helper.h"
#include "restart_helper/target_prefixes.h"

namespace quilvo::restart_helper {
namespace {

// Shows ClassifyComponent's order. A _NEW suffix in any case is tested first, so "setup.inf_New"
// is a replacement, not a package list. Then the last extension decides, compared without regard
// to case. Anything else, a bare "NEW" included, falls to kLzFile.
TEST(ComponentKindTest, FirstMatchingRuleWins) {
  struct Case {
    const char* name;
    ComponentKind kind;
  } cases[] = {
      {"app.exe_NEW", ComponentKind::kReplacement},
      {"app.exe_new", ComponentKind::kReplacement},
      {"setup.inf_New", ComponentKind::kReplacement},  // the suffix before the extension
      {"list.INF", ComponentKind::kPackageList},
      {"list.inf", ComponentKind::kPackageList},
      {"app.PaT", ComponentKind::kPatch},
      {"bundle.cab", ComponentKind::kCabinet},
      {"setup.EXE", ComponentKind::kProgram},
      {"lib.dl_", ComponentKind::kLzFile},
      {"readme", ComponentKind::kLzFile},
      {"x.exe.txt", ComponentKind::kLzFile},  // only the last extension counts
      {"NEW", ComponentKind::kLzFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClassifyComponent(c.name), c.kind);
  }
}

TEST(ComponentKindTest, OnlyPlainFileNamesAreComponents) {
  // Refused: empty names, the two dot names, and any name holding a slash or backslash. "..." is
  // accepted, so only the exact dot names count as special.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "/etc/passwd", "..\\x"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(IsPlainFileName(bad));
  }
  EXPECT_FALSE(IsPlainFileName(std::string("a\0b", 3)));
  for (const char* good : {"a", "...", "app.exe_NEW", "x y.txt"}) {
    SCOPED_TRACE(good);
    EXPECT_TRUE(IsPlainFileName(good));
  }
}

// ResolveTargetFolder replaces each known brace name, turns backslashes into slashes, and ends
// every non-empty result with exactly one slash; an empty target stays empty. Names that are
// unknown, have an empty value or are left unclosed stay as written.
TEST(TargetPrefixTest, ResolvesTheHelpersSetOfNames) {
  // Given by position; from the cases, {WIN} is "/usr", {APP} "/home/u/app", {SYS} "/usr/lib",
  // {TMP} "/tmp/quilvo-1000/", and the last value is empty.
  const PrefixValues v{"/usr", "/home/u/app", "/usr/lib", "/tmp/quilvo-1000/", ""};
  struct Case {
    const char* target;
    const char* expected;
  } cases[] = {
      {"{APP}\\bin", "/home/u/app/bin/"},
      {"{app}\\bin\\", "/home/u/app/bin/"},  // names compared in upper case
      {"{WIN}system32", "/usrsystem32/"},    // the value carries no trailing separator
      {"{SYS}", "/usr/lib/"},
      {"{TMP}\\x", "/tmp/quilvo-1000/x/"},
      {"{PF}\\x", "{PF}/x/"},    // no value: the name keeps its braces
      {"{DOC}\\x", "{DOC}/x/"},  // not one of the helper's names
      {"{LAD}", "{LAD}/"},
      {"", ""},
      {"plain\\sub", "plain/sub/"},
      {"{APP", "{APP/"},
      {"{APP}{SYS}", "/home/u/app/usr/lib/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(ResolveTargetFolder(c.target, v), c.expected);
  }
}

// NormalizeFolder drops a trailing separator. Where the result would be a bare root it appends "."
// instead, and a name with no separator gets "/.": "/" gives "/.", "C:\" gives "C:\." and "sub"
// gives "sub/.".
TEST(TargetPrefixTest, FoldersTakeTheFormOfADrivePath) {
  struct Case {
    const char* value;
    const char* expected;
  } cases[] = {
      {"/opt/q/", "/opt/q"},
      {"/opt/q", "/opt/q"},
      {"/", "/."},
      {"sub", "sub/."},
      {"C:\\Windows\\", "C:\\Windows"},
      {"C:\\", "C:\\."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(NormalizeFolder(c.value), c.expected);
  }
  PrefixValues root;
  // A root value normalizes to "/.", and the resolver then adds its closing slash, giving "/./".
  root.win = "/";
  EXPECT_EQ(ResolveTargetFolder("{WIN}", root), "/./");
}

// Only the first [FILES] section is read. COUNT must be wholly a positive number, decimal or '$'
// hexadecimal, or the count is 0 with no entries. FILEn and TARGETn are looked up for n from 1 to
// COUNT, in plain decimal, and the first key of a name wins. An entry exists when either key does,
// so a huge COUNT with only FILE7 and TARGET3 gives entries 3 and 7, in that order.
TEST(PackageListTest, ReadsEntriesAsTheListHoldsThem) {
  struct Case {
    const char* name;
    std::string text;
    long long count;
    std::vector<PackageEntry> entries;
  } cases[] = {
      {"two entries",
       "[FILES]\r\nCOUNT=2\r\nFILE1=a.dl_\r\nTARGET1={APP}\\bin\r\nFILE2=b.cab\r\n",
       2,
       {{1, "a.dl_", "{APP}\\bin"}, {2, "b.cab", ""}}},
      {"names without regard to case",
       "[files]\ncount = 1\nfile1 = x.exe\ntarget1=\"{WIN}\"\n",
       1,
       {{1, "x.exe", "{WIN}"}}},
      {"missing COUNT", "[FILES]\nFILE1=a\n", 0, {}},
      {"COUNT not a number", "[FILES]\nCOUNT=two\nFILE1=a\n", 0, {}},
      {"COUNT with trailing text", "[FILES]\nCOUNT=2x\nFILE1=a\n", 0, {}},
      {"negative COUNT", "[FILES]\nCOUNT=-3\nFILE1=a\n", 0, {}},
      {"COUNT 0", "[FILES]\nCOUNT=0\nFILE1=a\n", 0, {}},
      {"hexadecimal COUNT",
       "[FILES]\nCOUNT=$2\nFILE1=a\nFILE2=b\nFILE3=c\n",
       2,
       {{1, "a", ""}, {2, "b", ""}}},
      {"entries beyond COUNT are not read",
       "[FILES]\nCOUNT=1\nFILE1=a\nFILE2=b\n",
       1,
       {{1, "a", ""}}},
      {"a huge COUNT reads what is there",
       "[FILES]\nCOUNT=2147483647\nFILE7=g\nTARGET3=t\n",
       2147483647,
       {{3, "", "t"}, {7, "g", ""}}},
      {"leading zeros are another key", "[FILES]\nCOUNT=1\nFILE01=a\n", 1, {}},
      {"the first key of a name counts", "[FILES]\nCOUNT=1\nFILE1=a\nfile1=b\n", 1, {{1, "a", ""}}},
      {"the first section of the name counts",
       "[FILES]\nCOUNT=2\nFILE1=a\n[OTHER]\nFILE2=x\n[FILES]\nFILE2=b\n",
       2,
       {{1, "a", ""}}},
      {"other sections are not read", "[X]\nFILE1=a\n[FILES]\nCOUNT=1\n", 1, {}},
      {"Windows-1252 text",
       "[FILES]\nCOUNT=1\nFILE1=a\xe7\xe3o\n",
       1,
       {{1, "a\xc3\xa7\xc3\xa3o", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PackageList list = ReadPackageList(c.text);
    EXPECT_EQ(list.count, c.count);
    ASSERT_EQ(list.entries.size(), c.entries.size());
    for (size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(list.entries[i].number, c.entries[i].number);
      EXPECT_EQ(list.entries[i].file, c.entries[i].file);
      EXPECT_EQ(list.entries[i].target, c.entries[i].target);
    }
  }
}

// The 200-byte name is cut to 128 bytes. In the target, the character that starts at byte 128
// would end past the limit, so it and everything after it are dropped, leaving 127 bytes.
TEST(PackageListTest, ValuesAreCutAt128Bytes) {
  const std::string longName(200, 'n');
  // 127 ASCII bytes and a two-byte character across the limit: the character goes whole.
  const std::string accented = std::string(127, 't') + "\xc3\xa9" + "zz";
  const PackageList list =
      ReadPackageList("[FILES]\nCOUNT=1\nFILE1=" + longName + "\nTARGET1=" + accented + "\n");
  ASSERT_EQ(list.entries.size(), 1u);
  EXPECT_EQ(list.entries[0].file, std::string(128, 'n'));
  EXPECT_EQ(list.entries[0].target, std::string(127, 't'));
}

// Cases use "/work/app" as the application folder. A bare name goes into the documents folder, or
// stays bare when that folder is empty. A name with a separator is relative to the working
// directory, with backslashes turned into slashes. "{app}q.log", with no separator after the name,
// ends up under the documents folder as "/d/work/app/q.log".
TEST(HelperLogTest, LogFileIsResolvedAsTheEngineResolvesItsOwn) {
  struct Case {
    const char* name;
    const char* docs;
    const char* expected;
  } cases[] = {
      {"ZARUVAV.LOG", "/home/u/Documents", "/home/u/Documents/ZARUVAV.LOG"},
      {"ZARUVAV.LOG", "", "ZARUVAV.LOG"},
      {"logs\\run.log", "/home/u/Documents", "logs/run.log"},  // relative to the working dir
      {"/var/log/q.log", "/home/u/Documents", "/var/log/q.log"},
      {"{APP}\\q.log", "/d", "/work/app/q.log"},
      {"{app}q.log", "/d", "/d/work/app/q.log"},  // no separator: in the documents folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ResolveLogFile(c.name, c.docs, "/work/app"), c.expected);
  }
}

TEST(HelperLogTest, TimestampsHaveTheLogsLayout) {
  // 2 March 2024 14:05:09.007 as days since 30 December 1899.
  const platform::TDateTime t = 45353.0 + (14 * 3600 + 5 * 60 + 9 + 0.007) / 86400.0;
  // The day comes before the month; the millisecond form adds the 0.007 s fraction as three digits
  // after a colon.
  EXPECT_EQ(LogTimestamp(t), "02/03/2024 14:05:09");
  EXPECT_EQ(LogTimestampWithMilliseconds(t), "02/03/2024 14:05:09:007");
}

// The whole field must be one optional sign followed by decimal digits. Leading blanks, hex in
// either notation, a second sign, letters, an empty field or a value too large give no result;
// zero and negative numbers are accepted.
TEST(RestartHelperTest, FirstFieldMustBeADecimalNumber) {
  struct Case {
    const char* field;
    std::optional<pid_t> expected;
  } cases[] = {
      {"1234", 1234}, {"+17", 17},         {"-5", -5},   {"0", 0},
      {"", {}},       {"12x", {}},         {"0x1F", {}}, {"$1F", {}},
      {" 12", {}},    {"99999999999", {}}, {"+-3", {}},  {"abc", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(ParseProcessId(c.field), c.expected);
  }
}

}  // namespace
}  // namespace quilvo::restart_helper
