/*
 * Checks that SzddCompress produces a 14-byte header followed by a stream that two independent
 * decoders turn back into the input byte for byte. It also checks that repetitive input really
 * shrinks, and how the command-line wrapper names and marks its output. Each case writes the image
 * into a fresh temporary folder, expands it once with the external expander through the shell and
 * once with ExpandLZFile, and compares both results.
 */
#include "szdd_compress.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "packtools/lz_expand.h"
#include "temp_dir.h"

namespace quilvo {
namespace {

using testing::Quote;
using testing::RunShell;
using testing::TempDir;

// Appends unit until the string is long enough, then cuts it to exactly n bytes, so Repeat("ab",
// 5001) ends in a lone "a".
std::string Repeat(const std::string& unit, size_t n) {
  std::string s;
  while (s.size() < n) s += unit;
  s.resize(n);
  return s;
}

// Every input goes through our compressor and comes back out of both decoders: libmspack (in
// ExpandLZFile) and the distribution's msexpand.
TEST(SzddCompress, BothDecodersRestoreTheInput) {
  // Every case below is also decoded by the external expander, so it must be on the path.
  QUILVO_REQUIRE_TOOL("msexpand");
  // Tripled 4095-byte noise puts a repeat at the farthest distance the window allows. Doubled
  // 4096-byte noise puts it one byte past the window, where only literals or shorter matches can
  // be used.
  const std::string noise4095 = testing::NoiseBytes(4095, 11);
  const std::string noise4096 = testing::NoiseBytes(4096, 12);
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"short text", "hello world\n"},
      {"spaces like the initial window", std::string(10000, ' ')},
      {"one byte repeated (overlapping matches)", std::string(70000, 'a')},
      {"period 2", Repeat("ab", 5001)},
      {"period 17", Repeat("0123456789abcdefg", 30000)},
      {"repeat at the farthest distance", noise4095 + noise4095 + noise4095},
      {"repeat just beyond the window", noise4096 + noise4096},
      {"text", testing::TextBytes(200000)},
      {"noise", testing::NoiseBytes(100000, 5)},
      {"mixed",
       testing::TextBytes(30000) + testing::NoiseBytes(30000, 9) + testing::TextBytes(30000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string image = SzddCompress(c.data, 'l');
    // Layout: nine fixed signature bytes, the stored last character at index 9, then the input
    // length at indices 10 to 13, least significant byte first.
    ASSERT_GE(image.size(), 14u);
    EXPECT_EQ(image.substr(0, 9), std::string("SZDD\x88\xF0\x27\x33"
                                              "A",
                                              9));
    EXPECT_EQ(image[9], 'l');
    // The top byte is widened to uint32_t before the 24-bit shift, so it cannot land in the sign
    // bit of an int.
    const uint32_t length = static_cast<uint8_t>(image[10]) | static_cast<uint8_t>(image[11]) << 8 |
                            static_cast<uint8_t>(image[12]) << 16 |
                            static_cast<uint32_t>(static_cast<uint8_t>(image[13])) << 24;
    EXPECT_EQ(length, c.data.size());
    // A literal costs 9 bits at worst: one flag bit per byte.
    EXPECT_LE(image.size(), 14 + c.data.size() + (c.data.size() + 7) / 8);

    // The .dl_ name matters: ExpandLZFile puts the stored 'l' back in place of the underscore, so
    // its output is x.dll, which the last check reads.
    const std::string packed = tmp.Write("x.dl_", image);
    // The expander reads standard input and writes standard output, so the image goes in and out
    // through shell redirection.
    ASSERT_EQ(RunShell("msexpand < " + Quote(packed) + " > " + Quote(tmp / "ref.out")), 0);
    EXPECT_TRUE(TempDir::Read(tmp / "ref.out") == c.data) << "msexpand disagrees";
    const packtools::LzExpandResult r = packtools::ExpandLZFile(packed);
    ASSERT_EQ(r.outcome, packtools::LzExpandOutcome::kExpanded) << r.error;
    EXPECT_TRUE(TempDir::Read(tmp / "x.dll") == c.data) << "libmspack disagrees";
  }
}

// Real matches, not a literal-only stream: repetitive input has to shrink a lot.
TEST(SzddCompress, FindsMatches) {
  struct Case {
    const char* name;
    std::string data;
    double maxRatio;
  } cases[] = {
      {"zeros", std::string(1 << 20, '\0'), 0.13},  // 18 bytes per 2-byte reference at best
      {"text", testing::TextBytes(1 << 20), 0.6},
      {"far repeats",
       [] {
         // Four copies of a 3000-byte noise block can only shrink through matches 3000 bytes back,
         // still inside the 4096-byte window.
         const std::string block = testing::NoiseBytes(3000, 21);
         return block + block + block + block;
       }(),
       0.45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // At 9 bits per literal, a literal-only stream would give a ratio of about 1.125, so each
    // bound below proves that matches were found.
    const double ratio = static_cast<double>(SzddCompress(c.data, 0).size()) / c.data.size();
    EXPECT_LT(ratio, c.maxRatio);
  }
}

// The tool swaps the extension's last character for an underscore and stores that character in the
// header. The source is deleted before expanding, so the name wusetup.exe can only come back from
// the header.
TEST(SzddCompress, CommandLineToolNamesAndStoresTheLastCharacter) {
  TempDir tmp;
  const std::string original = testing::TextBytes(5000);
  tmp.Write("wusetup.exe", original);
  ASSERT_EQ(RunShell(Quote(QUILVO_SZDD_COMPRESS) + " " + Quote(tmp / "wusetup.exe")), 0);
  const std::string image = TempDir::Read(tmp / "wusetup.ex_");
  ASSERT_GE(image.size(), 14u);
  EXPECT_EQ(image[9], 'e');
  std::filesystem::remove(tmp / "wusetup.exe");
  const packtools::LzExpandResult r = packtools::ExpandLZFile(tmp / "wusetup.ex_");
  ASSERT_EQ(r.outcome, packtools::LzExpandOutcome::kExpanded) << r.error;
  EXPECT_EQ(r.path, tmp / "wusetup.exe");
  EXPECT_TRUE(TempDir::Read(r.path) == original);

  // An explicit output and character; no extension and no output is refused.
  tmp.Write("README", "read me");
  // With -c the stored character is given directly, and a second argument names the output. README
  // has no extension to derive an output name from, so the call without one must exit non-zero.
  ASSERT_EQ(RunShell(Quote(QUILVO_SZDD_COMPRESS) + " -c x " + Quote(tmp / "README") + " " +
                     Quote(tmp / "out.bi_")),
            0);
  EXPECT_EQ(TempDir::Read(tmp / "out.bi_")[9], 'x');
  EXPECT_NE(RunShell(Quote(QUILVO_SZDD_COMPRESS) + " " + Quote(tmp / "README") + " 2>/dev/null"),
            0);
}

}  // namespace
}  // namespace quilvo
