// The cabinets the publisher writes, read back by cabextract (the referee) and by our own
// extraction: the same files, folders, bytes and times, across block boundaries.
#include "packtools/cabinet_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "fixtures.h"
#include "packtools/cabinet.h"
#include "temp_dir.h"

namespace quilvo::packtools {
namespace {

using testing::ListTree;
using testing::Quote;
using testing::RunShell;
using testing::TempDir;

TEST(BuildCabinet, ReadersGetBackWhatWasWritten) {
  const std::time_t when = 1700000000;  // 2023-11-14 22:13:20 UTC (tests run in UTC)
  const std::vector<CabinetSource> entries = {
      {"a.txt", "first", when},
      {"sub\\big.bin", testing::NoiseBytes(100000, 3), when + 2},
      {"sub\\deeper\\c.txt", "", when + 4},
      {"sub\\exactly-a-block.bin", std::string(32768, 'b'), when},
      {"relat\xC3\xB3rio.txt", "utf-8 name", when},
  };
  std::string error;
  const std::optional<std::string> cab = BuildCabinet(entries, &error);
  ASSERT_TRUE(cab) << error;
  TempDir dir;
  dir.Write("x.cab", *cab);
  ASSERT_EQ(ExtractCabinet(dir / "x.cab", dir / "ours", &error), kCabinetExtracted) << error;
  // cabextract is optional: `command -v` exits 0 only when it is on PATH, and without it only our
  // own extraction is checked.
  const bool referee = RunShell("command -v cabextract >/dev/null") == 0;
  if (referee) {
    EXPECT_EQ(RunShell("cabextract -q -d " + Quote(dir / "theirs") + " " + Quote(dir / "x.cab")),
              0);
  }
  for (const CabinetSource& e : entries) {
    std::string path = e.name;
    // Names are stored with backslash separators and extract as nested folders, so the expected
    // path uses '/'.
    std::replace(path.begin(), path.end(), '\\', '/');
    SCOPED_TRACE(path);
    // EXPECT_TRUE on == keeps gtest from printing both 100000-byte strings when they differ.
    EXPECT_TRUE(TempDir::Read(dir / ("ours/" + path)) == e.data);
    struct stat st {};
    ASSERT_EQ(stat((dir / ("ours/" + path)).c_str(), &st), 0);
    // The time is checked exactly, and only on our extraction, not on cabextract's.
    EXPECT_EQ(st.st_mtime, e.mtime);
    if (referee) {
      EXPECT_TRUE(TempDir::Read(dir / ("theirs/" + path)) == e.data);
    }
  }
}

// Each case breaks the format in one way: an empty name, a 256-byte name, or time 0, which is
// before 1980. The error is matched by a substring.
TEST(BuildCabinet, RefusesWhatTheFormatCannotHold) {
  struct Case {
    const char* name;
    std::vector<CabinetSource> entries;
    std::string says;
  } cases[] = {
      {"an empty name", {{"", "x", 1700000000}}, "cannot be stored"},
      {"a name too long", {{std::string(256, 'n'), "x", 1700000000}}, "cannot be stored"},
      {"a time before 1980", {{"old.txt", "x", 0}}, "1980 to 2107"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(BuildCabinet(c.entries, &error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace quilvo::packtools
