// The file-mode transport and the pre-download hook.

#include "engine_fixture.h"
#include "platform/paths.h"

namespace quilvo::testing {
namespace {

class FileModeTest : public EngineFixture {
 protected:
  FileModeTest() { engine.SetUpdateType(fileUpdate); }
};

TEST_F(FileModeTest, CopiesToAFolderOrAPath) {
  const std::string src = dir.Write("www/setup.bin", Pattern(100000));
  struct Case {
    const char* name;
    std::string tgt;
    std::string expectedTarget;
  };
  const Case cases[] = {
      {"folder", Out(), Out("setup.bin")},
      {"whole path", Out("renamed.bin"), Out("renamed.bin")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("out/" + platform::ExtractFileName(c.expectedTarget), "old");
    std::vector<int> positions;
    engine.OnFileProgress = [&](TDizUvoded&, const std::string& file, int pos, int size) {
      EXPECT_EQ(file, src);
      EXPECT_EQ(size, 100000);
      positions.push_back(pos);
    };
    ASSERT_TRUE(engine.URLGetFile(nullptr, src, c.tgt, false)) << StatusTrail();
    EXPECT_EQ(TempDir::Read(c.expectedTarget), Pattern(100000));
    // 32 KiB blocks: 32768, 65536, 98304, 100000, then the final empty read.
    EXPECT_EQ(positions, (std::vector<int>{32768, 65536, 98304, 100000, 100000}));
  }
  EXPECT_EQ(LeftoverTempFiles(), 0);
}

TEST_F(FileModeTest, Failures) {
  const std::string src = dir.Write("www/a.txt", "a");
  std::filesystem::create_directories(dir / "www/folder");
  struct Case {
    const char* name;
    std::string url, tgt;
    int ident, statusCode, errCode;
  };
  const Case cases[] = {
      {"onto itself", src, src, 912, 10, 3},
      {"missing source", dir / "www/none.txt", Out(), 913, 2, 1},
      {"a folder as source", dir / "www/folder", Out("x"), 913, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine.reports.clear();
    EXPECT_FALSE(engine.URLGetFile(nullptr, c.url, c.tgt, false));
    ASSERT_FALSE(engine.reports.empty());
    const auto& r = engine.reports.back();
    EXPECT_EQ(r.ident, c.ident);
    EXPECT_EQ(r.param, c.url);
    EXPECT_EQ(r.statusCode, c.statusCode);
    EXPECT_EQ(r.errCode, c.errCode);
  }
  EXPECT_EQ(TempDir::Read(src), "a");
}

TEST_F(FileModeTest, EmptySourceGivesAnEmptyTarget) {
  const std::string src = dir.Write("www/empty.txt", "");
  dir.Write("out/empty.txt", "old");
  EXPECT_TRUE(engine.URLGetFile(nullptr, src, Out(), false));
  EXPECT_EQ(TempDir::Read(Out("empty.txt")), "");
}

TEST_F(FileModeTest, CancelKeepsTheOldTarget) {
  const std::string src = dir.Write("www/big.bin", Pattern(200000));
  dir.Write("out/big.bin", "old");
  int blocks = 0;
  engine.OnProgressCancel = [&](TDizUvoded&, bool& cancel) {
    if (++blocks == 2) cancel = true;
  };
  EXPECT_FALSE(engine.URLGetFile(nullptr, src, Out(), false));
  EXPECT_TRUE(engine.Cancelled());
  EXPECT_EQ(CountReports(964), 1);
  EXPECT_EQ(TempDir::Read(Out("big.bin")), "old");
  EXPECT_EQ(LeftoverTempFiles(), 0);
}

TEST_F(FileModeTest, HookTakesOverWhenTheFileIsThere) {
  dir.Write("out/app.inf", "from the hook");
  std::vector<std::string> downloaded;
  engine.OnFileDownloaded = [&](TDizUvoded&, const std::string& f) { downloaded.push_back(f); };
  std::vector<std::string> hookUrls;
  engine.OnBeforeUrlToFile = [&](Pointer, const std::string& url, const std::string& tgt, bool&,
                                 bool& handled, bool& success) {
    hookUrls.push_back(url);
    EXPECT_EQ(tgt, Out());
    handled = true;
    success = true;
  };
  EXPECT_TRUE(engine.URLGetFile(nullptr, "http://h/app.inf", Out(), false));
  EXPECT_EQ(downloaded, std::vector<std::string>{Out("app.inf")});
  EXPECT_EQ(engine.Idents(), std::vector<int>{915});

  // Handled, but the file is not there: the engine's own transport runs.
  const std::string src = dir.Write("www/other.inf", "copied");
  EXPECT_TRUE(engine.URLGetFile(nullptr, src, Out(), false));
  EXPECT_EQ(TempDir::Read(Out("other.inf")), "copied");
  EXPECT_EQ(hookUrls, (std::vector<std::string>{"http://h/app.inf", src}));
}

}  // namespace
}  // namespace quilvo::testing
