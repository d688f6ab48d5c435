/*
 * Tests reading a file's fixed version, four 32-bit words of two 16-bit parts each, from PE and
 * ELF images both by path and from memory, and building and parsing the version block that stamps
 * it. Fixtures made by real tools and the build's stamped and unstamped programs set the expected
 * values. Blocks from BuildVersionInfoBlock feed ParseVersionInfoBlock for the layout, UTF-16 and
 * malformed-input checks. Truncation and word-overwrite sweeps require damaged images to give
 * either no version or the true one.
 */
#include "platform/version_resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "temp_dir.h"

namespace quilvo::platform {
namespace {

using quilvo::testing::TempDir;

const std::string kFixtures = QUILVO_VERSION_FIXTURES;

// Puts hi in the top 16 bits and lo in the bottom: Half(2, 4) is 0x00020004; a part above 0xFFFF
// does not fit its half.
constexpr uint32_t Half(uint32_t hi, uint32_t lo) { return (hi << 16) | lo; }

std::string Fixture(const std::string& name) { return kFixtures + "/" + name; }

std::string ReadAll(const std::string& path) {
  std::string s = TempDir::Read(path);
  // ADD_FAILURE does not stop the test, so a missing fixture is reported by name instead of
  // showing up only as a version mismatch.
  if (s.empty()) ADD_FAILURE() << "fixture missing or empty: " << path;
  return s;
}

std::optional<FixedFileVersion> FromMemory(const std::string& bytes) {
  return ReadImageVersion(MemoryByteSource(bytes));
}

TEST(VersionResourceTest, ReadsFilesMadeByRealTools) {
  struct Case {
    const char* name;
    std::string path;
    // std::nullopt means the file must give no version, whether it is unreadable, has no resources
    // or has no version block.
    std::optional<FixedFileVersion> want;
  } cases[] = {
      {"PE32+ program among other resources", Fixture("app.exe"),
       FixedFileVersion{Half(2, 4), Half(2, 0), Half(9, 8), Half(7, 6)}},
      {"PE32+ resource-only library", Fixture("library64.dll"),
       FixedFileVersion{Half(3, 1), Half(4, 1592), Half(3, 1), Half(0, 0)}},
      {"PE32 library", Fixture("library32.dll"),
       FixedFileVersion{Half(3, 1), Half(4, 1592), Half(3, 1), Half(0, 0)}},
      {"largest parts", Fixture("highversion64.dll"),
       FixedFileVersion{Half(65534, 65535), Half(65535, 65534), Half(1, 0), Half(0, 0)}},
      {"PE with resources but no version", Fixture("noversion.exe"), std::nullopt},
      {"PE without resources", Fixture("plain.exe"), std::nullopt},
      {"stamped program of ours", QUILVO_STAMPED_PROGRAM,
       FixedFileVersion{Half(5, 6), Half(7, 8), Half(5, 6), Half(7, 8)}},
      {"unstamped program of ours", QUILVO_UNSTAMPED_PROGRAM, std::nullopt},
      {"ELF32 little-endian object", Fixture("elf32-i386.o"),
       FixedFileVersion{Half(7, 0), Half(12, 345), Half(7, 0), Half(12, 345)}},
      {"ELF64 big-endian object", Fixture("elf64-big.o"),
       FixedFileVersion{Half(7, 0), Half(12, 345), Half(7, 0), Half(12, 345)}},
      {"ELF32 big-endian object", Fixture("elf32-big.o"),
       FixedFileVersion{Half(7, 0), Half(12, 345), Half(7, 0), Half(12, 345)}},
      {"missing file", Fixture("no-such-file.exe"), std::nullopt},
      {"a folder", kFixtures, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadFileVersionResource(c.path), c.want);
    // The folder and the missing file are skipped here because ReadAll would flag their empty read
    // as a failure.
    if (c.path != kFixtures && c.path.find("no-such") == std::string::npos) {
      // The memory reader and the file reader agree.
      EXPECT_EQ(FromMemory(ReadAll(c.path)), c.want);
    }
  }
}

TEST(VersionResourceTest, ReportsWhyAFileCouldNotBeRead) {
  std::string error;
  EXPECT_FALSE(ReadFileVersionResource(Fixture("no-such-file.exe"), &error));
  EXPECT_NE(error.find("no-such-file.exe"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(VersionResourceTest, StampedBlockMatchesTheResourceCompilersLayout) {
  // The fixed part sits where the resource compiler puts it, so tools that read Windows
  // version blocks read ours too.
  const std::string block = BuildVersionInfoBlock({2, 4, 2, 0, "Quilvo", "Quilvo2.exe"});
  // The fixed part's signature starts at offset 40 and the fixed part is 52 bytes, so 40 + 52 = 92
  // bytes is the least a complete block can have.
  ASSERT_GE(block.size(), 92u);
  // Bytes 0 and 1 hold the whole block's length, low byte first: a block of 0x1F4 bytes starts F4
  // 01.
  EXPECT_EQ(static_cast<uint8_t>(block[0]) | (static_cast<uint8_t>(block[1]) << 8),
            static_cast<int>(block.size()));
  EXPECT_EQ(block.substr(40, 4), std::string("\xbd\x04\xef\xfe", 4));
  EXPECT_EQ(block.size() % 4, 0u);
  const auto v = ParseVersionInfoBlock(block);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->fileMS, Half(2, 4));
  EXPECT_EQ(v->fileLS, Half(2, 0));
  // The string table carries the text form too.
  const std::u16string fv = u"2.4.2.0";
  EXPECT_NE(block.find(std::string(reinterpret_cast<const char*>(fv.data()), fv.size() * 2)),
            std::string::npos);
}

TEST(VersionResourceTest, StampedTextsAreUtf16) {
  const auto utf16 = [](std::u16string_view u) {
    return std::string(reinterpret_cast<const char*>(u.data()), u.size() * 2);
  };
  // Each invalid UTF-8 byte becomes one U+FFFD: the two-byte overlong gives two, the three-byte
  // encoded surrogate gives three, while a valid four-byte sequence becomes a surrogate pair.
  struct Case {
    const char* name;
    const char* productName;
    std::u16string expected;
  } cases[] = {
      {"accented", "Atualiza\xC3\xA7\xC3\xA3o", u"Atualiza\u00E7\u00E3o"},
      {"above the basic plane", "a\xF0\x9F\x98\x80", u"a\U0001F600"},
      {"stray byte", "a\xE7z", u"a\uFFFDz"},
      {"overlong slash", "a\xC0\xAFz", u"a\uFFFD\uFFFDz"},
      {"encoded surrogate", "a\xED\xA0\x80z", u"a\uFFFD\uFFFD\uFFFDz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string block = BuildVersionInfoBlock({1, 0, 0, 0, c.productName, ""});
    // The two zero bytes after the text require the string to end right there, not merely to start
    // with the expected text.
    EXPECT_NE(block.find(utf16(c.expected) + std::string(2, '\0')), std::string::npos);
  }
}

TEST(VersionResourceTest, MalformedBlocks) {
  const std::string good = BuildVersionInfoBlock({1, 2, 3, 4, "", ""});
  // Each case copies the good block and overwrites bytes in place at one offset, keeping its
  // length, so it carries a single flaw.
  auto with = [&](size_t at, std::string bytes) {
    std::string b = good;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  // 0xFFFF claims more bytes than exist; 0x0030 (48) is less than the 92 bytes the fixed part
  // needs; a zero at offset 2 says there is no fixed part; offset 6 is where the key starts.
  struct Case {
    const char* name;
    std::string block;
  } cases[] = {
      {"empty", ""},
      {"header only", good.substr(0, 6)},
      {"cut inside the fixed part", good.substr(0, 60)},
      {"length beyond the data", with(0, std::string("\xff\xff", 2))},
      {"length shorter than the fixed part", with(0, std::string("\x30\x00", 2))},
      {"no fixed part", with(2, std::string("\x00\x00", 2))},
      {"wrong signature", with(40, std::string("\xbd\x04\xef\xff", 4))},
      {"wrong key", with(6, std::string("X\0", 2))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ParseVersionInfoBlock(c.block));
  }
  // The unchanged block parses, so each failure above comes from its own flaw.
  EXPECT_TRUE(ParseVersionInfoBlock(good));
}

// Every prefix of a real file is read without harm, and never yields a version other than the
// file's own.
TEST(VersionResourceTest, TruncatedImagesNeverYieldAWrongVersion) {
  for (const std::string& path :
       {Fixture("app.exe"), Fixture("library32.dll"), std::string(QUILVO_STAMPED_PROGRAM)}) {
    SCOPED_TRACE(path);
    const std::string bytes = ReadAll(path);
    const auto whole = FromMemory(bytes);
    ASSERT_TRUE(whole);
    // Files over 200000 bytes are sampled every 61 bytes to keep the run short.
    const size_t step = bytes.size() > 200000 ? 61 : 1;
    for (size_t n = 0; n < bytes.size(); n += step) {
      const auto v = FromMemory(bytes.substr(0, n));
      // A prefix may give no version, but any version it gives must be the whole file's.
      if (v) {
        ASSERT_EQ(*v, *whole) << "prefix of " << n << " bytes";
      }
    }
  }
}

// Overwriting any word of the PE headers or of the resource section with hostile values
// (offsets to the end of the address space, a subdirectory that points back at the root, zero)
// must end in "no version" or the right one, quickly.
TEST(VersionResourceTest, CorruptedPeImagesAreSafe) {
  const std::string bytes = ReadAll(Fixture("library32.dll"));
  const auto whole = FromMemory(bytes);
  ASSERT_TRUE(whole);
  const uint32_t hostile[] = {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFF0u, 0x00000000u, 0x80000018u};
  // Every even offset takes each 4-byte word, written in the host's byte order by memcpy.
  for (size_t at = 0; at + 4 <= bytes.size(); at += 2) {
    for (uint32_t value : hostile) {
      std::string b = bytes;
      std::memcpy(b.data() + at, &value, 4);
      const auto v = FromMemory(b);
      if (v && !(*v == *whole)) {
        // Only a change inside the fixed part itself may change the version read.
        const size_t sig = bytes.find(std::string("\xbd\x04\xef\xfe", 4));
        ASSERT_NE(sig, std::string::npos);
        // The written bytes [at, at+4) must overlap the fixed part [sig, sig+52): at = sig - 2
        // overlaps its first two bytes and passes, while at = sig - 4 does not.
        ASSERT_TRUE(at + 4 > sig && at < sig + 52) << "offset " << at;
      }
    }
  }
}

// The same for an ELF object: every word overwritten with hostile values gives no version or
// the right one, and damage to what leads to the block (the header's section table fields,
// the section's name, the block's signature) gives none.
TEST(VersionResourceTest, CorruptedElfImagesAreSafe) {
  const std::string bytes = ReadAll(Fixture("elf64-big.o"));
  const auto whole = FromMemory(bytes);
  ASSERT_TRUE(whole);
  const size_t sig = bytes.find(std::string("\xbd\x04\xef\xfe", 4));
  const size_t name = bytes.find(kElfVersionSection);
  ASSERT_NE(sig, std::string::npos);
  ASSERT_NE(name, std::string::npos);

  const uint32_t hostile[] = {0xFFFFFFFFu, 0x0000FFFFu, 0x7FFFFFF0u, 0x00000000u};
  for (size_t at = 0; at + 4 <= bytes.size(); at += 2) {
    for (uint32_t value : hostile) {
      std::string b = bytes;
      std::memcpy(b.data() + at, &value, 4);
      const auto v = FromMemory(b);
      if (v && !(*v == *whole)) {
        ASSERT_TRUE(at + 4 > sig && at < sig + 52) << "offset " << at;
      }
    }
  }

  auto with = [&](size_t at, std::string put) {
    std::string b = bytes;
    b.replace(at, put.size(), put);
    return b;
  };
  // ELF64 header fields, big-endian: e_shoff at 0x28, e_shentsize 0x3A, e_shnum 0x3C,
  // e_shstrndx 0x3E.
  struct Case {
    // "ELG" replaces the magic's last letter; class values other than 1 and 2 are unknown; byte
    // order 0 names none; 0x10 is far below the 64-byte ELF64 section entry; 0xFFF0 exceeds both
    // the section count and the name-table index range.
    const char* name;
    std::string image;
  } cases[] = {
      {"no ELF signature", with(1, "ELG")},
      {"unknown class", with(4, std::string("\x03", 1))},
      {"unknown byte order", with(5, std::string("\x00", 1))},
      {"no section table", with(0x28, std::string(8, '\0'))},
      {"section table past the end",
       with(0x28, std::string("\x00\x00\x00\x00\x7f\xff\xff\xf0", 8))},
      {"section entries too small", with(0x3A, std::string("\x00\x10", 2))},
      {"too many sections", with(0x3C, std::string("\xff\xf0", 2))},
      {"name table index out of range", with(0x3E, std::string("\xff\xf0", 2))},
      {"section renamed", with(name + 1, "Q")},
      {"block signature changed", with(sig, std::string("\xbd\x04\xef\xff", 4))},
      {"cut before the block", bytes.substr(0, sig)},
      {"header only", bytes.substr(0, 64)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each damage cuts the way to the block, so no version at all is required, not even the right
    // one.
    EXPECT_FALSE(FromMemory(c.image));
  }
}

}  // namespace
}  // namespace quilvo::platform
