// Unpacking onto a file system too small for the result: nothing is written. A real tmpfs of
// 1 MiB plays the small disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures.h"
#include "packtools/cabinet.h"
#include "packtools/lz_expand.h"
#include "small_tmpfs.h"
#include "szdd_compress.h"
#include "temp_dir.h"

namespace quilvo::packtools {
namespace {

using testing::ListTree;
using testing::Quote;
using testing::RunShell;
using testing::SmallTmpfs;
using testing::TempDir;

// Compressible enough that 3 MiB packs into a small cabinet and an SZDD file under 1 MiB.
std::string Content(size_t n) {
  return std::string(n, 'q');
}

// What is unpacked onto the 1 MiB disk: what fits, and what does not.
struct SizeCase {
  const char* name;
  size_t size;
  bool fits;
};
constexpr SizeCase kSizes[] = {{"fits", 200 * 1024, true},
                               {"three times the disk", 3 << 20, false}};

TEST(FreeSpace, CabinetThatDoesNotFitWritesNothing) {
  QUILVO_REQUIRE_TOOL("gcab");
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    SmallTmpfs fs;
    MOUNT_SMALL_TMPFS(fs, tmp / "disk", "1m");
    // The small entry comes first: it would fit, and must not be written either.
    tmp.Write("src/a.txt", "small\n");
    tmp.Write("src/sub/big.txt", Content(c.size));
    ASSERT_EQ(RunShell("cd " + Quote(tmp / "src") + " && gcab -cz " + Quote(tmp / "in.cab") +
                       " a.txt sub/big.txt"),
              0);
    tmp.Write("disk/dest/a.txt", "older a.txt");
    const auto before = ListTree(tmp / "disk");
    std::string error;
    const int rc = ExtractCabinet(tmp / "in.cab", tmp / "disk/dest", &error);
    if (c.fits) {
      ASSERT_EQ(rc, kCabinetExtracted) << error;
      EXPECT_EQ(TempDir::Read(tmp / "disk/dest/a.txt"), "small\n");
      EXPECT_TRUE(TempDir::Read(tmp / "disk/dest/sub/big.txt") == Content(c.size));
    } else {
      EXPECT_EQ(rc, kCabinetFailed);
      EXPECT_NE(error.find("not enough free space in " + tmp / "disk/dest"), std::string::npos)
          << error;
      EXPECT_NE(error.find(std::to_string(6 + c.size) + " bytes needed"), std::string::npos)
          << error;
      EXPECT_EQ(ListTree(tmp / "disk"), before);
      EXPECT_EQ(TempDir::Read(tmp / "disk/dest/a.txt"), "older a.txt");
    }
  }
}

TEST(FreeSpace, SzddFileThatDoesNotFitIsNotExpanded) {
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    SmallTmpfs fs;
    MOUNT_SMALL_TMPFS(fs, tmp / "disk", "1m");
    const std::string packed = tmp.Write("disk/data.tx_", SzddCompress(Content(c.size), 't'));
    const auto before = ListTree(tmp / "disk");
    const LzExpandResult r = ExpandLZFile(packed);
    if (c.fits) {
      ASSERT_EQ(r.outcome, LzExpandOutcome::kExpanded) << r.error;
      EXPECT_TRUE(TempDir::Read(tmp / "disk/data.txt") == Content(c.size));
    } else {
      EXPECT_EQ(r.outcome, LzExpandOutcome::kFailed);
      EXPECT_NE(r.error.find("not enough free space in " + tmp / "disk/"), std::string::npos)
          << r.error;
      EXPECT_NE(r.error.find(std::to_string(c.size) + " bytes needed"), std::string::npos)
          << r.error;
      EXPECT_EQ(ListTree(tmp / "disk"), before) << "the compressed file stays, nothing else";
    }
  }
}

}  // namespace
}  // namespace quilvo::packtools
