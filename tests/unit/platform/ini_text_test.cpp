/*
 * Checks the INI text helpers against literal texts: ReadIniValue for single lookups,
 * ReadIniValues for keys given more than once, and WriteIniValue for edits, each read back through
 * ReadIniValue. Section and key names match regardless of case, and for single reads only the
 * first section of a name counts.
 */
#include "platform/ini_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quilvo::platform {
namespace {

TEST(IniTextTest, ValuesAreReadAsTheDesktopReadsThem) {
  // Lines end in CRLF; "  Count = 2 " reads as "2", FILE1 and file1 are one key whose first line
  // wins, and one pair of double or single quotes around a value is dropped.
  const std::string text =
      "; a comment\r\n"
      "[Files]\r\n"
      "  Count = 2 \r\n"
      "FILE1=\"a b.cab\"\r\n"
      "file1=second\r\n"
      "TARGET1='{APP}\\bin'\r\n"
      "empty=\r\n"
      "[other]\r\n"
      "FILE2=not here\r\n"
      "[FILES]\r\n"
      "FILE2=a later section of the name does not count\r\n";
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> value;
  };
  // A nullopt value means absent: FILE2 stands only in [other] and in a second [FILES], which
  // single reads pass over, while "empty=" gives the present empty string.
  const std::vector<Case> cases = {
      {"FILES", "COUNT", "2"},
      {"files", "file1", "a b.cab"},
      {"FILES", "TARGET1", "{APP}\\bin"},
      {"FILES", "EMPTY", ""},
      {"FILES", "FILE2", std::nullopt},
      {"other", "file2", "not here"},
      {"missing", "COUNT", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ReadIniValue(text, c.section, c.key), c.value);
  }
}

// A key given more than once, in one section or in several of the name: every value, in file
// order, read as single values are (blanks and one pair of quotes dropped).
TEST(IniTextTest, EveryValueOfARepeatedKey) {
  // Three leading bytes come before the first header, CRLF and bare LF lines are mixed, "chaves"
  // must not match "chave", and [outro] is a different section.
  const std::string text =
      "\xEF\xBB\xBF[servidor]\r\nchave=a\r\nCHAVE = \"b\"\r\n[outro]\r\nchave=x\r\n"
      "[Servidor]\nchave=c\nchaves=y\n";
  EXPECT_EQ(ReadIniValues(text, "servidor", "chave"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(ReadIniValues(text, "servidor", "none"), std::vector<std::string>{});
  EXPECT_EQ(ReadIniValues("", "servidor", "chave"), std::vector<std::string>{});
}

TEST(IniTextTest, SettingAValueKeepsEverythingElse) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // Line endings follow the text, and empty text gets CRLF; a replaced key takes the written
  // spelling in its old place; a new key follows the section's last value, before the blank line;
  // a missing section is appended, after a line break when the text lacks a final one.
  const std::vector<Case> cases = {
      {"a new file", "", "[CONFIG]\r\nLOGFILENAME=x.log\r\n"},
      {"the value is replaced in place",
       "[Main]\r\nA=1\r\n[config]\r\nLogFileName=old.log\r\nB=2\r\n",
       "[Main]\r\nA=1\r\n[config]\r\nLOGFILENAME=x.log\r\nB=2\r\n"},
      {"the key is added to its section", "[CONFIG]\nB=2\n\n[Other]\nC=3\n",
       "[CONFIG]\nB=2\nLOGFILENAME=x.log\n\n[Other]\nC=3\n"},
      {"the section is added after the rest", "[Other]\nC=3",
       "[Other]\nC=3\n[CONFIG]\nLOGFILENAME=x.log\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string after = WriteIniValue(c.before, "CONFIG", "LOGFILENAME", "x.log");
    EXPECT_EQ(after, c.after);
    // Reading back in other casing shows that the written section and key are found whatever their
    // case.
    EXPECT_EQ(ReadIniValue(after, "Config", "logfilename"), "x.log");
  }
}

}  // namespace
}  // namespace quilvo::platform
