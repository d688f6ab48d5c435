// Patches in zstd's patch-from form: ours and the stock tool's read each other's, a patch that
// cannot be applied leaves the file as it was, and patcher.exe takes the command lines the
// engine and the restart helper give it.

#include "patcher/zstd_patch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "temp_dir.h"

namespace quilvo::patch {
namespace {

using testing::TempDir;

// A real program, and the same program as a rebuild might leave it: a block inserted in the
// middle, a few bytes changed near the start and a tail added.
struct Versions {
  std::string old, now;
  Versions() {
    std::string error;
    EXPECT_TRUE(platform::ReadWholeFile("/bin/ls", old, &error)) << error;
    now = old;
    now.insert(now.size() / 2, std::string(4096, 'Q'));
    for (size_t i = 1000; i < 1100; ++i) now[i] = static_cast<char>(now[i] ^ 0x5A);
    now += "version 2.5.0.0";
  }
};

int Shell(const std::string& command) {
  const int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(ZstdPatch, OursAndTheStockToolReadEachOthersPatches) {
  TempDir dir;
  const Versions v;
  const std::string old = dir.Write("old", v.old);
  dir.Write("new", v.now);

  std::string error;
  const std::optional<std::string> ours = MakePatch(v.old, v.now, 19, &error);
  ASSERT_TRUE(ours) << error;
  // Only what changed travels.
  EXPECT_LT(ours->size(), v.now.size() / 20);
  dir.Write("ours.pat", *ours);
  ASSERT_EQ(Shell("zstd -q -d --patch-from=" + old + " " + dir / "ours.pat" + " -o " +
                  dir / "by-stock" + " 2>/dev/null"),
            0);
  EXPECT_TRUE(TempDir::Read(dir / "by-stock") == v.now);

  ASSERT_EQ(Shell("zstd -q -19 --patch-from=" + old + " " + dir / "new" + " -o " +
                  dir / "stock.pat" + " 2>/dev/null"),
            0);
  const std::optional<std::string> applied =
      ApplyPatch(v.old, TempDir::Read(dir / "stock.pat"), &error);
  ASSERT_TRUE(applied) << error;
  EXPECT_TRUE(*applied == v.now);

  const std::optional<PatchHeader> header = ReadPatchHeader(*ours);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->baseSize, v.old.size());
  EXPECT_EQ(header->targetSize, v.now.size());
  EXPECT_FALSE(ReadPatchHeader(TempDir::Read(dir / "stock.pat")));
}

// Whatever is wrong with a patch, the file it was to change keeps its bytes and no temporary
// file is left beside it.
TEST(ZstdPatch, APatchThatCannotApplyLeavesTheFileAsItWas) {
  const Versions v;
  std::string error;
  const std::string ours = *MakePatch(v.old, v.now, 3, &error);
  TempDir stockDir;
  stockDir.Write("old", v.old);
  stockDir.Write("new", v.now);
  ASSERT_EQ(Shell("zstd -q --patch-from=" + stockDir / "old" + " " + stockDir / "new" + " -o " +
                  stockDir / "stock.pat" + " 2>/dev/null"),
            0);
  const std::string stock = TempDir::Read(stockDir / "stock.pat");
  std::string otherBase = v.old;
  otherBase[otherBase.size() / 3] ^= 1;
  std::string flipped = ours;
  flipped[flipped.size() / 2] ^= 0x40;

  struct Case {
    const char* name;
    std::string target;
    std::string patch;
  } cases[] = {
      {"our patch on another version", otherBase, ours},
      {"a stock patch on another version", otherBase, stock},
      {"a damaged patch", v.old, flipped},
      {"a patch cut short", v.old, ours.substr(0, ours.size() - 200)},
      {"not a patch", v.old, "just some text\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string target = dir.Write("app.EXE", c.target);
    const std::string patch = dir.Write("p/app.PAT", c.patch);
    error.clear();
    EXPECT_FALSE(PatchFileInPlace(patch, target, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(TempDir::Read(target) == c.target) << "the target changed";
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      files += !e.is_directory();
    EXPECT_EQ(files, 1) << "a file besides the target";
  }

  // And one that fits: the new bytes, under the old file's mode.
  TempDir dir;
  const std::string target = dir.Write("app.EXE", v.old);
  chmod(target.c_str(), 0750);
  ASSERT_TRUE(PatchFileInPlace(dir.Write("app.PAT", ours), target, &error)) << error;
  EXPECT_TRUE(TempDir::Read(target) == v.now);
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
}

// The engine's "patcher.exe -v app.PAT <path>>> ZARUVAV.LOG" and the helper's
// "patcher.exe -v <T><N> <P> >>ZARUVAVLOG", as the words a program started without a shell
// receives; the tool's lines go to the log named after ">>".
TEST(PatcherProgram, TakesTheEnginesAndTheHelpersCommandLines) {
  const Versions v;
  std::string error;
  const std::string ours = *MakePatch(v.old, v.now, 3, &error);
  struct Case {
    const char* name;
    std::string words;  // after the program, for sh; the target is app.EXE in the folder
    const char* log;
    bool works;
  } cases[] = {
      {"the engine's", "-v app.PAT \"$PWD/app.EXE>>\" ZARUVAV.LOG", "ZARUVAV.LOG", true},
      {"the helper's", "-v \"$PWD/app.PAT\" app.EXE \">>ZARUVAVLOG\"", "ZARUVAVLOG", true},
      {"without logging", "app.PAT app.EXE", nullptr, true},
      {"on another version", "-v app.PAT app.EXE \">>ZARUVAVLOG\"", "ZARUVAVLOG", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string base = v.old;
    if (!c.works) base[10] ^= 1;
    dir.Write("app.EXE", base);
    dir.Write("app.PAT", ours);
    const int rc =
        Shell("cd " + dir.path() + " && " + QUILVO_PATCHER + " " + c.words + " 2>/dev/null");
    EXPECT_EQ(rc, c.works ? 0 : 1);
    EXPECT_TRUE(TempDir::Read(dir / "app.EXE") == (c.works ? v.now : base));
    if (c.log) {
      const std::string log = TempDir::Read(dir / c.log);
      EXPECT_NE(log.find(c.works ? "patcher patched " : "patcher failed: "), std::string::npos)
          << log;
    }
  }
  EXPECT_EQ(Shell(std::string(QUILVO_PATCHER) + " onlyone 2>/dev/null"), 2);
}

}  // namespace
}  // namespace quilvo::patch
