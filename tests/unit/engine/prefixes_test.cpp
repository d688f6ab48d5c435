/*
 * Tests for path helpers and prefix expansion. AddBackslash and NormalizeFolder are checked as
 * plain functions. ExpandPrefixes replaces each {NAME} with a folder that the virtual
 * ConvertPrefix takes from a FakeSystemEnv; the fixture sets every such folder and attaches the
 * environment before each test. The last test covers platform::PrivateTempFolder, which makes a
 * per-user folder under a base and will not use a symbolic link found in its place.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "engine/dizuvoded.h"
#include "fake_env.h"
#include "temp_dir.h"

namespace quilvo {
namespace {

using testing::FakeSystemEnv;
using testing::TempDir;

// AddBackslash adds "/" unless the text already ends in either separator or is empty.
// NormalizeFolder strips the trailing slash from /opt/q/, but turns "/", "C:\" and "" into "/.",
// "C:\." and ".", and turns sub into "sub/.".
TEST(PrefixesTest, NormalizeFolderAndAddBackslash) {
  struct Case {
    const char* in;
    const char* addBackslash;
    const char* normalized;
  } cases[] = {
      {"/opt/q/", "/opt/q/", "/opt/q"},
      {"/opt/q", "/opt/q/", "/opt/q"},
      {"/", "/", "/."},
      {"sub", "sub/", "sub/."},
      {"", "", "."},
      {".\\", ".\\", ".\\."},
      {"C:\\Windows", "C:\\Windows/", "C:\\Windows"},
      {"C:\\", "C:\\", "C:\\."},
      {"D:\\", "D:\\", "D:\\."},
      {"\\\\server\\share", "\\\\server\\share/", "\\\\server\\share/."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(TDizUvoded::AddBackslash(c.in), c.addBackslash);
    EXPECT_EQ(TDizUvoded::NormalizeFolder(c.in), c.normalized);
  }
}

class PrefixesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    env.programPath = dir / "prog/Quilvo2.exe";
    env.documents = dir / "docs";
    env.localAppData = dir / "lad";
    env.commonAppData = "/var/lib";
    env.windows = "/usr";
    env.system = "/usr/lib";
    env.temp = dir / "tmp/";
    // nullopt marks ProgramFiles as unset, so {PF} has no folder unless a test assigns one.
    env.vars["ProgramFiles"] = std::nullopt;
    engine.SetSystemEnv(&env);
  }
  TempDir dir;
  FakeSystemEnv env;
  TDizUvoded engine;
};

// Names inside braces match without regard to case, an unknown name such as {FOO} gives ".", and
// text without a closed pair of braces is kept as it is.
TEST_F(PrefixesFixture, ExpandsEveryKnownName) {
  env.vars["ProgramFiles"] = "/opt";
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"{APP}\\data", dir / "prog\\data"},
      {"{app}\\data", dir / "prog\\data"},
      {"{WIN}\\notepad.exe", "/usr\\notepad.exe"},
      {"{SYS}\\x.dll", "/usr/lib\\x.dll"},
      {"{TMP}\\f", dir / "tmp\\f"},
      {"{DOC}\\Quilvo\\manual.pdf", dir / "docs\\Quilvo\\manual.pdf"},
      {"{PF}\\x", "/opt\\x"},
      {"{LAD}\\q", dir / "lad\\q"},
      {"{APPDATA}\\q", "/var/lib\\q"},
      {"{FOO}\\x", ".\\x"},
      {"{APP}{DOC}", dir / "prog" + dir / "docs"},
      {"no prefix", "no prefix"},
      {"{open only", "{open only"},
      {"close only}", "close only}"},
      {"{{APP}}", ".}"},  // a "{" inside an open name is text of the name
      {"{}", "."},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(engine.ExpandPrefixes(c.in), c.out);
  }
}

TEST_F(PrefixesFixture, ConvertPrefixIsCaseSensitive) {
  std::string s;
  engine.ConvertPrefix("app", s);
  // The name passed here is matched by case, so "app" finds nothing and the empty s is normalised
  // to ".", as NormalizeFolder("") gives.
  EXPECT_EQ(s, ".");
  s = "/kept/";
  engine.ConvertPrefix("UNKNOWN", s);  // no match: the incoming value is normalised
  EXPECT_EQ(s, "/kept");
  engine.ConvertPrefix("APP", s);
  EXPECT_EQ(s, dir / "prog");
}

// An unset or empty folder becomes "." and the root becomes "/.", the same forms NormalizeFolder
// gives.
TEST_F(PrefixesFixture, UnsetOrRootFolders) {
  EXPECT_EQ(engine.ExpandPrefixes("{PF}\\x"), ".\\x");  // ProgramFiles unset
  env.documents = "/";
  EXPECT_EQ(engine.ExpandPrefixes("{DOC}\\x"), "/.\\x");
  env.documents = "";
  EXPECT_EQ(engine.ExpandPrefixes("{DOC}\\x"), ".\\x");
}

// With UseWinTempDir set, the environment's temp folder is used. Otherwise TempDirectory is used
// with a separator added, and an empty one stays empty.
TEST_F(PrefixesFixture, TempDirFollowsUseWinTempDir) {
  EXPECT_EQ(engine.WinTempDir(), dir / "tmp/");
  engine.SetUseWinTempDir(false);
  engine.SetTempDirectory(".\\");
  EXPECT_EQ(engine.WinTempDir(), ".\\");
  // {TMP} expands to ".\" normalised to ".\.", and the rest of the text follows unchanged.
  EXPECT_EQ(engine.ExpandPrefixes("{TMP}\\f"), ".\\.\\f");
  engine.SetTempDirectory("/var/tmp/quilvo");
  EXPECT_EQ(engine.WinTempDir(), "/var/tmp/quilvo/");
  engine.SetTempDirectory("");
  EXPECT_EQ(engine.WinTempDir(), "");
}

TEST_F(PrefixesFixture, ConvertPrefixEventSeesTheWholeTextFirst) {
  // OnConvertPrefix may rewrite the whole input before braces are scanned, so it can bring in a
  // name such as {APP}.
  engine.OnConvertPrefix = [](TDizUvoded&, std::string& p) {
    if (p.rfind("share:", 0) == 0) p = "{APP}\\" + p.substr(6);
  };
  EXPECT_EQ(engine.ExpandPrefixes("share:x.cab"), dir / "prog\\x.cab");
}

// A value from ConvertPrefix is scanned again, so {OUTER} goes on to expand {APP}. An empty value
// leaves the name in place. A name that inserts itself stops after 1000 rounds, each adding one x.
TEST_F(PrefixesFixture, InsertedValuesAreScannedAgainButCannotLoopForever) {
  struct Nested : TDizUvoded {
    void ConvertPrefix(const std::string& prefix, std::string& s) override {
      if (prefix == "OUTER") s = "{APP}\\inner";
      else if (prefix == "SELF") s = "{SELF}x";
      else if (prefix == "NONE") s = "";
      else TDizUvoded::ConvertPrefix(prefix, s);
    }
  } nested;
  nested.SetSystemEnv(&env);
  EXPECT_EQ(nested.ExpandPrefixes("{OUTER}\\f"), dir / "prog\\inner\\f");
  EXPECT_EQ(nested.ExpandPrefixes("{NONE}\\f"), "{NONE}\\f");  // an empty value leaves the name
  const std::string looped = nested.ExpandPrefixes("{SELF}");
  EXPECT_EQ(looped, "{SELF}" + std::string(1000, 'x'));
}

// The folder is quilvo-<euid> under the base, created with mode 0700.
TEST(PrivateTempFolderTest, IsPrivateAndRefusesOthers) {
  TempDir base;
  const std::string first = platform::PrivateTempFolder(base.path());
  ASSERT_EQ(first, base / ("quilvo-" + std::to_string(geteuid()) + "/"));
  struct stat st {};
  ASSERT_EQ(lstat(first.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link planted under the expected name is never followed.
  TempDir other;
  TempDir base2;
  const std::string planted = base2 / ("quilvo-" + std::to_string(geteuid()));
  ASSERT_EQ(symlink(other.path().c_str(), planted.c_str()), 0);
  // With a link in the expected place, another folder is chosen whose name starts with the planted
  // name and a dash.
  const std::string chosen = platform::PrivateTempFolder(base2.path());
  EXPECT_NE(chosen, planted + "/");
  EXPECT_EQ(chosen.rfind(planted + "-", 0), 0u);
  ASSERT_EQ(lstat(chosen.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(platform::PrivateTempFolder(base2.path()), chosen);  // kept for the process
}

}  // namespace
}  // namespace quilvo
