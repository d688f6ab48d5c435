/*
 * Unit tests for the control-file reader. IniDocument::Parse turns raw bytes into sections and
 * keys, and the typed readers are checked against syntax quirks, number formats, text encodings
 * and malformed input. Later tests hand a parsed document to a TDizUvoded engine: ReadFileEntries
 * builds its file list, and ReadPathKey expands paths against a FakeSystemEnv rooted in a TempDir.
 * The worked example is loaded from the source tree through the engine's control-file URL, so that
 * test needs QUILVO_SOURCE_DIR to point at the demo folder.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/control_file.h"
#include "engine/dizuvoded.h"
#include "fake_env.h"
#include "temp_dir.h"

namespace quilvo {
namespace {

using testing::FakeSystemEnv;
using testing::TempDir;

// Section names, key names and values are all trimmed, even inside the brackets of "[ UPDATE ]".
// Names match without regard to case. CRLF, LF and a bare CR each end a line, as the [other]
// section shows.
TEST(ControlFileTest, SyntaxRules) {
  const IniDocument doc = IniDocument::Parse(
      "orphan=before any section\r\n"
      "  [ UPDATE ]  \r\n"
      "   NewVersion =  2.5.0.0   \n"
      "; newsize=5 is a comment\n"
      "nokey\n"
      "empty=\n"
      "\n"
      "dup=first\n"
      "dup=second\n"
      "[other]\r"
      "a=b=c\r"
      "[update]\n"
      "late=merged\n");
  // The count is two, not three: the second [update] header merges into the first, and the orphan
  // line before any header opens no section.
  EXPECT_EQ(doc.SectionCount(), 2u);
  EXPECT_EQ(doc.Find("update", "newversion"), "2.5.0.0");
  EXPECT_EQ(doc.Find("Update", "NEWVERSION"), "2.5.0.0");
  EXPECT_EQ(doc.Find("update", "late"), "merged");  // a section written twice is one
  EXPECT_FALSE(doc.Find("update", "newsize"));      // comment line
  EXPECT_FALSE(doc.Find("update", "nokey"));        // no "=": absent
  EXPECT_EQ(doc.ReadString("update", "nokey", "dflt"), "dflt");
  EXPECT_EQ(doc.Find("update", "empty"), "");
  // For a repeated key the first value wins, unlike a repeated section, whose keys merge.
  EXPECT_EQ(doc.Find("update", "dup"), "first");
  EXPECT_EQ(doc.Find("other", "a"), "b=c");  // only the first "=" splits
  EXPECT_FALSE(doc.Find("", "orphan"));
}

// Each value is placed in a one-key document and read both ways. ReadInteger accepts decimal with
// a sign and hex with 0x, 0X or $, and a sign may come before $. Hex up to 32 bits wraps, so
// $FFFFFFFF gives -1. Trailing text, out-of-range values and bare prefixes fall back to -7. In
// these cases the flag is true only where the integer reading is exactly 1, so 2 is false.
TEST(ControlFileTest, IntegerAndFlagValues) {
  struct Case {
    const char* value;
    int32_t asInteger;  // with default -7
    bool asFlag;        // with default false
  } cases[] = {
      {"1024", 1024, false},
      {"0x400", 1024, false},
      {"0X400", 1024, false},
      {"$400", 1024, false},
      {"-12", -12, false},
      {"+12", 12, false},
      {"1", 1, true},
      {"01", 1, true},
      {"0x1", 1, true},
      {"2", 2, false},
      {"abc", -7, false},
      {"12abc", -7, false},
      {"", -7, false},
      {"0x", -7, false},
      {"$", -7, false},
      {"-", -7, false},
      {"2147483647", 2147483647, false},
      {"-2147483648", -2147483647 - 1, false},
      {"2147483648", -7, false},
      {"99999999999999999999", -7, false},
      {"$FFFFFFFF", -1, false},
      {"0x00000000FFFFFFFF", -1, false},
      {"0x1FFFFFFFF", -7, false},
      {"-$10", -16, false},
      {"-2147483649", -7, false},
      {"- 5", -7, false},
      {"1.5", -7, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("value '") + c.value + "'");
    const IniDocument doc = IniDocument::Parse(std::string("[s]\nk=") + c.value + "\n");
    EXPECT_EQ(doc.ReadInteger("s", "k", -7), c.asInteger);
    EXPECT_EQ(doc.ReadFlag("s", "k"), c.asFlag);
  }
  const IniDocument doc = IniDocument::Parse("[s]\nempty=\nzero=0\n");
  EXPECT_TRUE(doc.ReadFlag("s", "absent", true));  // defaults survive absence and emptiness
  EXPECT_TRUE(doc.ReadFlag("s", "empty", true));
  // An explicit 0 overrides a true default, so a zero value and an empty one are not read the
  // same.
  EXPECT_FALSE(doc.ReadFlag("s", "zero", true));
}

// ReadMultiLine turns each backslash-n pair into a carriage return and leaves any other escape,
// such as backslash-t, as two characters.
TEST(ControlFileTest, MultiLineText) {
  const IniDocument doc = IniDocument::Parse(
      "[update]\ndescr=line one\\nline two\nother=C:\\new\\nothing\\n\nplain=a\\tb\n");
  EXPECT_EQ(doc.ReadMultiLine("update", "descr"), "line one\rline two");
  // The conversion ignores context: in C:\new\nothing\n each backslash-n becomes CR, giving "C:",
  // CR, "ew", CR, "othing", CR.
  EXPECT_EQ(doc.ReadMultiLine("update", "other"), "C:\rew\rothing\r");
  EXPECT_EQ(doc.ReadMultiLine("update", "plain"), "a\\tb");
  EXPECT_EQ(doc.ReadString("update", "descr"), "line one\\nline two");  // text kind: literal
}

// One key is written four ways: UTF-8 with and without a byte-order mark, single-byte
// Windows-1252, and UTF-16LE with its mark. Every form must read back as the same UTF-8 text. The
// s suffix keeps the UTF-16 literal's embedded NUL bytes inside the std::string.
TEST(ControlFileTest, EncodingsReadTheSameKeys) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"utf-8 with mark", "\xEF\xBB\xBF[update]\r\ndescr=Atualiza\xC3\xA7\xC3\xA3o\r\n"},
      {"utf-8", "[update]\ndescr=Atualiza\xC3\xA7\xC3\xA3o\n"},
      {"windows-1252", "[update]\ndescr=Atualiza\xE7\xE3o\n"},
      {"utf-16le", "\xFF\xFE[\0u\0p\0d\0a\0t\0e\0]\0\r\0\n\0d\0e\0s\0c\0r\0=\0"
                   "A\0t\0u\0a\0l\0i\0z\0a\0\xE7\0\xE3\0o\0"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IniDocument::Parse(c.bytes).ReadString("update", "descr"),
              "Atualiza\xC3\xA7\xC3\xA3o");
  }
}

TEST(ControlFileTest, BadInputReadsAsDefaults) {
  using namespace std::string_literals;
  // Random bytes: whatever they hold, parsing ends and lookups answer.
  std::mt19937 rng(12345);
  // A fixed seed makes the 64 KiB of random bytes the same on every run, so any failure can be
  // repeated.
  std::string garbage(1 << 16, '\0');
  for (char& c : garbage) c = static_cast<char>(rng());
  const IniDocument g = IniDocument::Parse(garbage);
  EXPECT_EQ(g.ReadInteger("files", "count", 0), 0);

  const IniDocument nul = IniDocument::Parse("[files]\ncount=3\0\0\n"s);
  EXPECT_EQ(nul.ReadInteger("files", "count", 0), 3);  // trailing NULs trim like blanks
  // A NUL followed by more text leaves "3", NUL, "x" as the value, which is not an integer, so the
  // default 0 is read.
  const IniDocument nulMid = IniDocument::Parse("[files]\ncount=3\0x\n"s);
  EXPECT_EQ(nulMid.ReadInteger("files", "count", 0), 0);

  // A line of 4 << 20 = 4194304 bytes is kept whole, and parsing carries on to the key after it.
  std::string longLine = "[update]\ndescr=" + std::string(4 << 20, 'x') + "\nnewversion=1\n";
  const IniDocument big = IniDocument::Parse(longLine);
  EXPECT_EQ(big.Find("update", "descr")->size(), size_t{4} << 20);
  EXPECT_EQ(big.Find("update", "newversion"), "1");

  // Empty input and an unclosed bracket give no sections, while "[]" opens a section whose name is
  // empty.
  EXPECT_EQ(IniDocument::Parse("").SectionCount(), 0u);
  EXPECT_EQ(IniDocument::Parse("[").SectionCount(), 0u);
  EXPECT_EQ(IniDocument::Parse("[]\nk=v").Find("", "k"), "v");
}

// ReadFileEntries sizes the list from [files] count and fills entry N from section [fileN],
// counting from 1. Keys missing from a section, or a whole missing section, take the entry
// defaults.
TEST(ControlFileTest, FileEntriesWithDefaults) {
  TDizUvoded e;
  const IniDocument doc = IniDocument::Parse(
      "[files]\ncount=2\n"
      "[file1]\nurl=http://h/a.cab\nnewsize=0x400\nnewchecksum=abc\ncompressed=1\n"
      "preselect=0\nmandatory=2\ndescr=A\n");
  e.ReadFileEntries(doc);
  ASSERT_EQ(e.FileList().Count(), 2);
  const TFileDescription& a = e.FileList().Items(0);
  EXPECT_EQ(a.URL(), "http://h/a.cab");
  EXPECT_EQ(a.NewSize(), 1024);
  // "abc" is not an integer, so the checksum keeps its default of -1.
  EXPECT_EQ(a.NewCheckSum(), -1);
  EXPECT_TRUE(a.Compressed());
  EXPECT_FALSE(a.Preselect());
  // mandatory=2 reads false, because a flag is true only for 1.
  EXPECT_FALSE(a.Mandatory());
  EXPECT_EQ(a.TargetDir(), "");  // empty stays empty, without a separator

  const TFileDescription& b = e.FileList().Items(1);  // no section: all defaults
  EXPECT_EQ(b.URL(), "");
  EXPECT_EQ(b.NewSize(), 0);
  EXPECT_EQ(b.NewCheckSum(), -1);
  EXPECT_TRUE(b.Preselect());
  EXPECT_FALSE(b.Hidden());

  // A later reading replaces the list rather than appending to it.
  e.ReadFileEntries(IniDocument::Parse("[files]\ncount=-5\n"));
  // A negative count gives an empty list, and the two earlier entries are gone, so each reading
  // starts from a cleared list.
  EXPECT_EQ(e.FileList().Count(), 0);
  e.ReadFileEntries(IniDocument::Parse("[files]\ncount=2147483647\n"));
  // A huge count is capped at kMaxFileEntries instead of creating 2147483647 entries.
  EXPECT_EQ(e.FileList().Count(), kMaxFileEntries);
}

// The worked example, as kept under demo/, read with the engine's defaults.
TEST(ControlFileTest, WorkedExample) {
  // The fake environment puts the program and the documents inside a fresh temporary folder, so
  // expanded path keys in the example end up under dir, as the expected values show.
  TempDir dir;
  FakeSystemEnv env;
  env.programPath = dir / "prog/Quilvo2.exe";
  env.documents = dir / "docs";
  TDizUvoded e;
  e.SetSystemEnv(&env);
  e.SetUpdateType(fileUpdate);
  e.SetURL(std::string(QUILVO_SOURCE_DIR) + "/demo/worked-example/quilvo.inf");

  IniDocument doc;
  ASSERT_TRUE(IniDocument::Load(e.GetControlFileURL(), doc));
  // The example's signature equals the engine's default Signature().
  EXPECT_EQ(doc.ReadString("update", "signature"), e.Signature());
  EXPECT_EQ(doc.ReadMultiLine("update", "descr"),
            "Quilvo 2.5.0.0\rFaster transfer of the files");
  // After expansion, the folder part keeps its own slashes while the rest keeps the file's
  // backslashes.
  EXPECT_EQ(e.ReadPathKey(doc, "update", "localversion"), dir / "prog\\Quilvo2.exe");
  EXPECT_TRUE(doc.ReadFlag("application", "appupdate"));
  EXPECT_EQ(doc.ReadString("application", "appparam"), "/restarted");
  EXPECT_EQ(doc.ReadMultiLine("action", "query"),
            "A new version of Quilvo is available.\rInstall it now?");
  EXPECT_EQ(e.ReadPathKey(doc, "action", "runafter"), dir / "prog\\cleanup.exe");
  EXPECT_EQ(doc.ReadString("whatsnew", "caption"), "What is new in Quilvo");

  e.ReadFileEntries(doc);
  const TFileList& files = e.FileList();
  ASSERT_EQ(files.Count(), 3);
  // TotalSize adds the three entries' sizes: 1000000 + 88000 + 20480 = 1108480.
  EXPECT_EQ(files.TotalSize(), 1000000 + 88000 + 20480);
  EXPECT_TRUE(files.Items(0).Mandatory());
  EXPECT_TRUE(files.Items(0).Hidden());
  EXPECT_EQ(files.Items(0).NewVersion(), "2.5.0.0");
  EXPECT_EQ(files.Items(1).NewSize(), 20480);
  EXPECT_TRUE(files.Items(1).Compressed());
  // An expanded TargetDir gains a trailing separator, unlike the empty one in the previous test.
  EXPECT_EQ(files.Items(1).TargetDir(), dir / "prog/reports/");
  EXPECT_EQ(files.Items(2).LocalVersion(), dir / "docs/Quilvo/manual.pdf");
  EXPECT_EQ(files.Items(2).NewDate(), "20/08/2020");
  EXPECT_EQ(files.Items(2).NewTime(), "09:00");
  EXPECT_FALSE(files.Items(2).Preselect());
}

TEST(ControlFileTest, MissingFileFailsToLoad) {
  IniDocument doc;
  std::string error;
  // A failed Load puts the path in the error text and leaves the document with no sections.
  EXPECT_FALSE(IniDocument::Load("/nonexistent/quilvo.inf", doc, &error));
  EXPECT_NE(error.find("/nonexistent/quilvo.inf"), std::string::npos);
  EXPECT_EQ(doc.SectionCount(), 0u);
}

}  // namespace
}  // namespace quilvo
