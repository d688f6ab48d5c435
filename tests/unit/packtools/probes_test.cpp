/*
 * Table-driven checks of probes that turn version data into a display name. Each probe is a pure
 * function of what it is handed, so the tests feed it built records, literal text, temporary files
 * or a lambda instead of the live system. Version records map to names, os-release text is parsed
 * with shell quoting, and a candidate file list is read in order. A presence callback over
 * registry keys builds a concatenated list of short names.
 */
#include "packtools/probes.h"

#include <gtest/gtest.h>

#include <set>

#include "temp_dir.h"

namespace quilvo::packtools {
namespace {

using testing::TempDir;

// The rows pin the mapping's edges. Platform id 1 decides by minor version, and in these rows only
// a service pack of exactly " A " (spaces kept, upper case) gives the SE name. Version 6.2 defers
// to realVersion when it is set, so {6,3} reads as the later release. Product type 1 gives the
// workstation name and types 2 and 3 the server name. Combinations not listed, and platform id 3,
// give "Unknown".
TEST(WindowsOsName, Table) {
  struct Case {
    int platformId, major, minor;
    const char* servicePack;
    int productType;
    std::optional<std::pair<int, int>> real;
    const char* name;
  } cases[] = {
      {1, 4, 0, "", 1, {}, "Windows 95"},
      {1, 4, 10, " A ", 1, {}, "Windows 98 SE"},
      {1, 4, 10, "", 1, {}, "Windows 98"},
      {1, 4, 10, "A", 1, {}, "Windows 98"},
      {1, 4, 10, " a ", 1, {}, "Windows 98"},
      {1, 4, 90, "", 1, {}, "Windows ME"},
      {1, 5, 0, "", 1, {}, "Unknown"},
      {2, 3, 51, "", 1, {}, "Windows NT"},
      {2, 4, 0, "", 3, {}, "Windows NT"},
      {2, 5, 0, "", 1, {}, "Windows 2000"},
      {2, 5, 1, "", 1, {}, "Windows XP"},
      {2, 5, 2, "", 3, {}, "Windows 2003"},
      {2, 5, 3, "", 1, {}, "Unknown"},
      {2, 6, 0, "", 1, {}, "Windows Vista"},
      {2, 6, 0, "", 2, {}, "Windows Server 2008"},
      {2, 6, 1, "", 1, {}, "Windows 7"},
      {2, 6, 1, "", 3, {}, "Windows Server 2008R2"},
      {2, 6, 2, "", 1, {}, "Windows 8"},
      {2, 6, 2, "", 3, {}, "Windows Server 2012"},
      {2, 6, 2, "", 1, std::pair{6, 2}, "Windows 8"},
      {2, 6, 2, "", 1, std::pair{6, 3}, "Windows 8.1"},
      {2, 6, 2, "", 3, std::pair{6, 3}, "Windows Server 2012R2"},
      {2, 6, 2, "", 1, std::pair{10, 0}, "Windows 10"},
      {2, 6, 2, "", 2, std::pair{10, 0}, "Windows Server Preview"},
      {2, 6, 2, "", 1, std::pair{11, 0}, "Unknown"},
      {2, 6, 3, "", 1, {}, "Windows 8.1"},
      {2, 6, 3, "", 2, {}, "Windows Server 2012R2"},
      {2, 6, 4, "", 1, {}, "Windows 10"},
      {2, 10, 0, "", 1, {}, "Windows 10"},
      {2, 10, 0, "", 3, {}, "Windows Server Preview"},
      {2, 6, 5, "", 1, {}, "Unknown"},
      {2, 11, 0, "", 1, {}, "Unknown"},
      {2, 10, 1, "", 1, {}, "Unknown"},
      {3, 10, 0, "", 1, {}, "Unknown"},
  };
  // The rows carry no name, so SCOPED_TRACE labels any failure with the row's platform, version
  // and product type.
  for (const Case& c : cases) {
    WindowsVersionRecord r;
    r.platformId = c.platformId;
    r.major = c.major;
    r.minor = c.minor;
    r.servicePack = c.servicePack;
    r.productType = c.productType;
    r.realVersion = c.real;
    SCOPED_TRACE(std::to_string(c.platformId) + " " + std::to_string(c.major) + "." +
                 std::to_string(c.minor) + " type " + std::to_string(c.productType));
    EXPECT_EQ(WindowsOsName(r), c.name);
  }
}

// The rows fix the quoting rules. Inside double quotes a backslash escapes a quote, a dollar or a
// backslash, but \n stays as two characters. Surrounding blanks and a trailing carriage return are
// dropped, and lines starting with # are skipped. A later assignment overrides an earlier one, and
// the key must match whole. An empty value ("") differs from a missing key (nullopt).
TEST(OsReleaseValue, ShellQuoting) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::string> value;
  } cases[] = {
      {"double quotes", "NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"single quotes", "PRETTY_NAME='Fedora Linux 39 (Workstation Edition)'",
       "Fedora Linux 39 (Workstation Edition)"},
      {"bare word", "PRETTY_NAME=Alpine", "Alpine"},
      {"escapes", "PRETTY_NAME=\"say \\\"hi\\\" \\$HOME \\\\ \\n\"", "say \"hi\" $HOME \\ \\n"},
      {"CRLF and blanks", "  PRETTY_NAME=\"Spaced\"  \r\n", "Spaced"},
      {"comment ignored", "#PRETTY_NAME=\"no\"\nPRETTY_NAME=yes", "yes"},
      {"last wins", "PRETTY_NAME=first\nPRETTY_NAME=second\n", "second"},
      {"prefix of another key", "PRETTY_NAME_X=no\nXPRETTY_NAME=no\n", std::nullopt},
      {"missing", "NAME=Debian\n", std::nullopt},
      {"empty", "PRETTY_NAME=", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OsReleaseValue(c.text, "PRETTY_NAME"), c.value);
  }
}

// The search stops at the first candidate that opens as a regular file. A missing path is skipped,
// but a readable file without PRETTY_NAME ends the search with "Linux" instead of moving on to the
// next file. A directory counts as unreadable. With no readable file, including an empty list, the
// answer is "Unknown".
TEST(LinuxOsName, FirstReadableFileDecides) {
  TempDir tmp;
  const std::string usrLib = tmp.Write("usr-lib-os-release", "PRETTY_NAME=\"From usr/lib\"\n");
  const std::string noPretty = tmp.Write("no-pretty", "NAME=Thing\nID=thing\n");
  EXPECT_EQ(LinuxOsName({tmp / "missing", usrLib}), "From usr/lib");
  EXPECT_EQ(LinuxOsName({noPretty, usrLib}), "Linux");
  EXPECT_EQ(LinuxOsName({tmp / "missing", tmp.path()}), "Unknown") << "a folder is not a file";
  EXPECT_EQ(LinuxOsName({}), "Unknown");
}

TEST(InstalledIdeNames, ConcatenatesInTableOrder) {
  // keys is captured by value, so the returned predicate keeps its own copy after the argument set
  // is gone.
  auto having = [](std::set<std::string> keys) {
    return [keys](const std::string& key) { return keys.count(key) > 0; };
  };
  EXPECT_EQ(InstalledIdeNames(having({})), "");
  // Output follows the function's own table order, not the set's order, so the 7.0 entry's name
  // comes before the 15.0 one. A key with no table entry, like 13.0 below, adds nothing.
  EXPECT_EQ(InstalledIdeNames(
                having({"\\Software\\Embarcadero\\BDS\\15.0", "\\Software\\Borland\\Delphi\\7.0"})),
            "D7DXE7");
  EXPECT_EQ(InstalledIdeNames(
                having({"\\Software\\Borland\\BDS\\5.0", "\\Software\\Embarcadero\\BDS\\13.0"})),
            "D2007")
      << "there is no 13.0 entry";
  // With every key reported present, the whole table comes out, with names joined and no
  // separator.
  EXPECT_EQ(InstalledIdeNames([](const std::string&) { return true; }),
            "D5D6D7D2005D2006D2007D2009D2010D2011DXE2DXE3DXE4DXE5DXE6DXE7DXE8D10D10.1");
}

}  // namespace
}  // namespace quilvo::packtools
