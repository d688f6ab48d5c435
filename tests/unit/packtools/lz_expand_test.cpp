/*
 * Tests ExpandLZFile, which expands an SZDD file whose name ends in '_'. By default it writes next
 * to the source under the name LzExpandedName builds from the stored header character and deletes
 * the source. keepSource keeps the source, and outputPath chooses the output. The packed input
 * comes from mscompress (confirmed by msexpand) or from the test helper SzddCompress. There are
 * three outcomes. kExpanded replaces an existing target. kNotCompressed and kFailed leave the
 * folder as ListTree saw it, with the source and any older target unchanged. LzExpandedName's
 * renaming rules are tested on their own at the end.
 */
#include "packtools/lz_expand.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures.h"
#include "szdd_compress.h"
#include "temp_dir.h"

namespace quilvo::packtools {
namespace {

using testing::ListTree;
using testing::Quote;
using testing::RunShell;
using testing::TempDir;

// An SZDD file made by the distribution's mscompress, with the name character it leaves out
// patched into the header the way the old tools wrote it. The msexpand referee confirms the
// fixture before it is used (mscompress mangles the first bytes of very small inputs).
std::string MscompressFixture(const TempDir& tmp, const std::string& contents, char stored) {
  // Although tmp is const, Write still puts files under its folder.
  tmp.Write("mk/in", contents);
  EXPECT_EQ(RunShell("cd " + Quote(tmp / "mk") + " && mscompress in"), 0);
  std::string image = TempDir::Read(tmp / "mk/in_");
  EXPECT_EQ(image.substr(0, 4), "SZDD");
  // Byte 9 of the header holds the stored name character.
  EXPECT_EQ(image[9], '\0') << "mscompress is expected to leave the character out";
  // The helper uses EXPECT rather than ASSERT because gtest's ASSERT macros only compile in
  // functions that return void.
  EXPECT_EQ(RunShell("msexpand < " + Quote(tmp / "mk/in_") + " | cmp -s - " + Quote(tmp / "mk/in")),
            0)
      << "fixture does not survive the referee";
  // The patched character becomes the last character of the expanded name.
  image[9] = stored;
  std::filesystem::remove_all(tmp / "mk");
  return image;
}

TEST(ExpandLZFile, ExpandsMscompressFileUnderTheStoredName) {
  QUILVO_REQUIRE_TOOL("mscompress");
  QUILVO_REQUIRE_TOOL("msexpand");
  TempDir tmp;
  const std::string original = testing::TextBytes(40000);
  const std::string packed = tmp.Write("x.dl_", MscompressFixture(tmp, original, 'l'));
  // The older x.dll must be replaced by the expanded contents.
  tmp.Write("x.dll", "an older x.dll");

  const LzExpandResult r = ExpandLZFile(packed);
  ASSERT_EQ(r.outcome, LzExpandOutcome::kExpanded) << r.error;
  EXPECT_EQ(r.path, tmp / "x.dll");
  EXPECT_TRUE(TempDir::Read(tmp / "x.dll") == original);
  EXPECT_EQ(ListTree(tmp.path()), (std::set<std::string>{"x.dll"})) << "x.dl_ is deleted";
}

TEST(ExpandLZFile, OptionsKeepTheSourceOrChooseTheOutput) {
  TempDir tmp;
  const std::string original = testing::TextBytes(9000);
  const std::string image = SzddCompress(original, 'e');
  const std::string packed = tmp.Write("tool.ex_", image);

  LzExpandOptions keep;
  keep.keepSource = true;
  LzExpandResult r = ExpandLZFile(packed, keep);
  ASSERT_EQ(r.outcome, LzExpandOutcome::kExpanded) << r.error;
  EXPECT_EQ(r.path, tmp / "tool.exe");
  EXPECT_EQ(TempDir::Read(packed), image);

  LzExpandOptions elsewhere;
  elsewhere.keepSource = true;
  elsewhere.outputPath = tmp / "other/name.bin";
  std::filesystem::create_directories(tmp / "other");
  // This second expansion of the same packed file works only because the first one kept it.
  r = ExpandLZFile(packed, elsewhere);
  // outputPath takes the place of the name built from the stored character.
  ASSERT_EQ(r.outcome, LzExpandOutcome::kExpanded) << r.error;
  EXPECT_EQ(r.path, tmp / "other/name.bin");
  EXPECT_TRUE(TempDir::Read(tmp / "other/name.bin") == original);
}

TEST(ExpandLZFile, FileThatIsNotCompressedIsLeftAsItIs) {
  struct Case {
    const char* name;
    std::string contents;
  } cases[] = {
      {"empty", ""},
      {"text", "plain text that was never compressed\n"},
      {"short signature", "SZDD\x88\xF0"},
      {"other magic",
       "SZDD\x88\xF0\x27\x34"
       "A\x00\x10\x00\x00\x00 more"},
      {"cabinet", "MSCF\0\0\0\0 and so on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string path = tmp.Write("data.tx_", c.contents);
    const LzExpandResult r = ExpandLZFile(path);
    EXPECT_EQ(r.outcome, LzExpandOutcome::kNotCompressed) << r.error;
    EXPECT_EQ(r.path, path);
    EXPECT_EQ(TempDir::Read(path), c.contents);
    EXPECT_EQ(ListTree(tmp.path()), (std::set<std::string>{"data.tx_"}));
  }
}

TEST(ExpandLZFile, DamagedFileKeepsTheSourceAndLeavesNoOutput) {
  const std::string original = testing::TextBytes(20000) + testing::NoiseBytes(5000, 3);
  const std::string good = SzddCompress(original, 'l');
  // Writes n little-endian into bytes 10..13, the expanded length. For n = 0x01020304, bytes
  // 10..13 become 04 03 02 01.
  auto withLength = [&](uint32_t n) {
    std::string s = good;
    for (int i = 0; i < 4; ++i) s[10 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return s;
  };
  std::string badMode = good;
  // Byte 8 holds the mode, so 'B' is a mode the reader does not know.
  badMode[8] = 'B';
  struct Case {
    const char* name;
    std::string image;
  } cases[] = {
      {"header only", good.substr(0, 14)},
      {"cut in the middle", good.substr(0, good.size() / 2)},
      {"cut one byte short", good.substr(0, good.size() - 1)},
      {"header claims more", withLength(static_cast<uint32_t>(original.size() + 1))},
      {"header claims less", withLength(static_cast<uint32_t>(original.size() - 100))},
      {"header claims 4 GiB", withLength(0xFFFFFFFFu)},
      {"unknown mode", badMode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string path = tmp.Write("x.dl_", c.image);
    tmp.Write("x.dll", "the older x.dll");
    const LzExpandResult r = ExpandLZFile(path);
    EXPECT_EQ(r.outcome, LzExpandOutcome::kFailed);
    EXPECT_EQ(r.path, path);
    // The error message names the source path.
    EXPECT_NE(r.error.find(path), std::string::npos) << r.error;
    // EXPECT_TRUE on == keeps gtest from printing the whole compressed image when it differs.
    EXPECT_TRUE(TempDir::Read(path) == c.image) << "the only copy must survive";
    EXPECT_EQ(TempDir::Read(tmp / "x.dll"), "the older x.dll");
    EXPECT_EQ(ListTree(tmp.path()), (std::set<std::string>{"x.dl_", "x.dll"}));
  }
}

TEST(ExpandLZFile, RefusesNamesThatGoNowhereGood) {
  struct Case {
    const char* name;
    const char* file;
    char stored;
  } cases[] = {
      {"separator", "x.dl_", '/'},          {"backslash", "x.dl_", '\\'},
      {"control character", "x.dl_", '\n'}, {"parent folder", "._", '.'},
      {"current folder", "._", '\0'},       {"no underscore", "tool.exe", 'e'},
      {"no extension", "tool_", 'e'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string image = SzddCompress("some data that is compressed", c.stored);
    // The file sits in sub/, so a ".." output would land in tmp itself, where ListTree would catch
    // it.
    const std::string path = tmp.Write(std::string("sub/") + c.file, image);
    const auto before = ListTree(tmp.path());
    const LzExpandResult r = ExpandLZFile(path);
    EXPECT_EQ(r.outcome, LzExpandOutcome::kFailed);
    EXPECT_EQ(r.path, path);
    EXPECT_EQ(ListTree(tmp.path()), before);
    EXPECT_EQ(TempDir::Read(path), image);
  }
}

TEST(ExpandLZFile, MissingFileFails) {
  TempDir tmp;
  const LzExpandResult r = ExpandLZFile(tmp / "gone.dl_");
  EXPECT_EQ(r.outcome, LzExpandOutcome::kFailed);
  // The error carries the system's message for a missing file.
  EXPECT_NE(r.error.find("No such file"), std::string::npos) << r.error;
}

// The cases fix these rules. The final '_' becomes the stored character, and case is kept. '\0'
// just drops the underscore. Both '/' and '\\' count as separators. A path is left as it is when
// it does not end in '_', when its last component has no '.', or when it is empty.
TEST(LzExpandedName, ReplacesTheFinalUnderscore) {
  struct Case {
    const char* path;
    char stored;
    const char* expanded;
  } cases[] = {
      {"x.dl_", 'l', "x.dll"},
      {"/a/b/wusetup.ex_", 'e', "/a/b/wusetup.exe"},
      {"C:\\tmp\\X.DL_", 'l', "C:\\tmp\\X.DLL"},
      {"Setup.Ex_", 'E', "Setup.Exe"},
      {"data.12_", 'x', "data.12x"},
      {"archive.tar.g_", 'z', "archive.tar.gz"},
      {"readme.txt_", '\0', "readme.txt"},
      {"x.dl_", '5', "x.dl5"},
      {"no_extension_", 'e', "no_extension_"},
      {"dir.d/plain_", 'e', "dir.d/plain_"},
      {"x.dll", 'l', "x.dll"},
      {"", 'l', ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(LzExpandedName(c.path, c.stored), c.expanded);
  }
}

}  // namespace
}  // namespace quilvo::packtools
