/*
 * Checks three whole-file functions against fixed results: the CRC with its own recurrence, a sum
 * of unsigned bytes that starts at -1, and the size truncated to 32 bits. Each case writes a file
 * through TempDir and passes its path. The cases cover the edges of the read blocks, 32-bit
 * wraparound of the sum and the size, paths that cannot be read, and Windows-style paths. A
 * failure gives 0 for the CRC and -1 for the sum and the size.
 */
#include "packtools/checksum.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "temp_dir.h"

namespace quilvo::packtools {
namespace {

using testing::TempDir;

// Bytes (i*7+3) mod 256, so block boundaries fall on varied values.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // The multiplier 7 is odd, so each run of 256 bytes holds every byte value once: i=0 gives 3,
  // i=1 gives 10, and i=37 gives 262 & 0xFF = 6.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return s;
}

TEST(ChecksumTest, FileCRC32PublishedVectors) {
  TempDir dir;
  // Values from a separate implementation of the additive recurrence; "abc", "a" and the
  // empty file are the published ones. The standard CRC-32 of "abc" (0x352441C2) must not
  // appear.
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t want;
  } cases[] = {
      {"empty", "", 0},
      {"abc", "abc", 0x6C8D9D41u},
      {"a", "a", 0xE8B7BE44u},
      {"4095 bytes", Pattern(4095), 0xE0F4B5A4u},
      {"4096 bytes", Pattern(4096), 0x984778A3u},
      {"4097 bytes", Pattern(4097), 0x9C9383C1u},
      {"several large blocks and a tail", Pattern(262144 * 3 + 5), 0x95B9BEF4u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own file, named after the case.
    const std::string path = dir.Write(c.name, c.bytes);
    EXPECT_EQ(FileCRC32(path), static_cast<int32_t>(c.want));
  }
  // -390611388 is 0xE8B7BE44 (3904355908 - 2^32) read as signed, so this checks the value that
  // callers actually receive for "a".
  EXPECT_EQ(FileCRC32(dir.Write("a2", "a")), -390611388);
}

TEST(ChecksumTest, ByteSumAndSize) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    // The sum starts at -1 and adds each byte as 0..255, so "1 2 3" gives -1 + 6 = 5. The empty
    // file also gives -1, the same as a file that cannot be read.
    int32_t sum;
  } cases[] = {
      {"empty", "", -1},
      {"1 2 3", std::string("\x01\x02\x03", 3), 5},
      {"high bytes count as 0..255", std::string("\xff\x80", 2), 0xFF + 0x80 - 1},
      // 4096 bytes of 0xFF: -1 + 4096*255.
      {"one full block", std::string(4096, '\xff'), 4096 * 255 - 1},
      // Enough 0xFF bytes to wrap the 32-bit sum: 16843010 * 255 = 2^32 + 254.
      {"wraps modulo 2^32", std::string(16843010, '\xff'), 253},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write(c.name, c.bytes);
    EXPECT_EQ(ByteSumChecksum(path), c.sum);
    // Every file here is under 2^31 bytes, so its size needs no wraparound.
    EXPECT_EQ(GetFileSizeOf(path), static_cast<int32_t>(c.bytes.size()));
  }
}

TEST(ChecksumTest, SizeIsTheLow32Bits) {
  TempDir dir;
  const std::string path = dir / "sparse";
  // truncate makes a sparse file of 2^32 + 100 bytes without writing 4 GiB. Only the low 32 bits
  // are kept, so the expected size is 100.
  ASSERT_EQ(truncate(dir.Write("sparse", "").c_str(), (int64_t{1} << 32) + 100), 0);
  EXPECT_EQ(GetFileSizeOf(path), 100);
  ASSERT_EQ(truncate(path.c_str(), int64_t{3} << 30), 0);
  // 3 << 30 is 0xC0000000 (3221225472), which reads as -1073741824 in int32_t. This checks that a
  // size past 2^31 comes back negative rather than as the failure value.
  EXPECT_EQ(GetFileSizeOf(path), static_cast<int32_t>(0xC0000000u));
}

TEST(ChecksumTest, FilesThatCannotBeRead) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  // Opening a FIFO that has no writer can block. The FIFO case below expects the failure values,
  // so a function that blocks here hangs the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string locked = dir.Write("locked", "abc");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  // When the test runs as root, mode 0 does not stop the read, so the locked-file checks run only
  // for other users.
  const bool root = geteuid() == 0;  // root reads files whatever their mode

  struct Case {
    const char* name;
    std::string path;
  } cases[] = {
      {"missing", dir / "missing"},
      {"a folder", dir.path()},
      {"a FIFO without a writer (must not block)", fifo},
      {"Windows-style path of a missing file", "C:\\nowhere\\x.dll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The CRC failure value 0 is also the CRC of the empty file.
    EXPECT_EQ(FileCRC32(c.path), 0);
    EXPECT_EQ(ByteSumChecksum(c.path), -1);
    EXPECT_EQ(GetFileSizeOf(c.path), -1);
  }
  if (!root) {
    EXPECT_EQ(FileCRC32(locked), 0);
    EXPECT_EQ(ByteSumChecksum(locked), -1);
    EXPECT_EQ(GetFileSizeOf(locked), -1);
  }
}

TEST(ChecksumTest, BackslashPathsReachTheFile) {
  TempDir dir;
  dir.Write("sub/abc.txt", "abc");
  // The path mixes the real folder with backslash separators. The functions must treat the
  // backslashes as '/' to reach sub/abc.txt.
  const std::string windowsStyle = dir.path() + "\\sub\\abc.txt";
  EXPECT_EQ(FileCRC32(windowsStyle), 0x6C8D9D41);
  // 0x61 + 0x62 + 0x63 - 1 = 293.
  EXPECT_EQ(ByteSumChecksum(windowsStyle), static_cast<int32_t>(0x61 + 0x62 + 0x63 - 1));
  EXPECT_EQ(GetFileSizeOf(windowsStyle), 3);
}

}  // namespace
}  // namespace quilvo::packtools
