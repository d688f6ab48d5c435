// Retrievals asked to uncompress: cabinets are extracted next to the download, SZDD files
// expanded, over HTTP and in file mode.

#include <cstdlib>

#include "engine_fixture.h"
#include "servers.h"
#include "szdd_compress.h"

namespace quilvo::testing {
namespace {

class UncompressTest : public EngineFixture {
 protected:
  UncompressTest() {
    dir.Write("src/a.txt", "alpha\n");
    dir.Write("src/b.txt", Pattern(70000));
    RunOrThrow("cd '" + dir / "src" + "' && gcab -c -z '" + Www("pack.cab") + "' a.txt b.txt");
    dir.Write("www/readme.tx_", SzddCompress("read me\n", 't'));
  }
  void ExpectExtracted() {
    EXPECT_EQ(TempDir::Read(Out("a.txt")), "alpha\n");
    EXPECT_EQ(TempDir::Read(Out("b.txt")), Pattern(70000));
  }
};

TEST_F(UncompressTest, OverHttp) {
  NginxServer nginx(Www(), {});
  engine.SetUpdateType(httpUpdate);
  Start();
  struct Case {
    const char* name;
    std::string file;
    bool uncompress, keep;
    std::vector<std::string> present, absent;
  };
  const Case cases[] = {
      {"cabinet", "pack.cab", true, false, {"a.txt", "b.txt"}, {"pack.cab"}},
      {"cabinet kept", "pack.cab", true, true, {"a.txt", "b.txt", "pack.cab"}, {}},
      {"not asked", "pack.cab", false, false, {"pack.cab"}, {"a.txt"}},
      {"SZDD", "readme.tx_", true, false, {"readme.txt"}, {"readme.tx_"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Out());
    std::filesystem::create_directories(Out());
    engine.reports.clear();
    engine.SetKeepIntermediateFiles(c.keep);
    EXPECT_TRUE(
        engine.URLGetFile(engine.HintConnect(), nginx.HttpUrl("/" + c.file), Out(), c.uncompress))
        << StatusTrail();
    for (const auto& f : c.present) EXPECT_TRUE(std::filesystem::exists(Out(f))) << f;
    for (const auto& f : c.absent) EXPECT_FALSE(std::filesystem::exists(Out(f))) << f;
    EXPECT_FALSE(Reported(965)) << "network retrievals extract without a report";
  }
  EXPECT_EQ(TempDir::Read(Out("readme.txt")), "read me\n");
}

TEST_F(UncompressTest, FileModeTakesAnyPathWithCabInIt) {
  engine.SetUpdateType(fileUpdate);
  std::filesystem::copy_file(Www("pack.cab"), Www("pack.CAB.v2"));
  ASSERT_TRUE(engine.URLGetFile(nullptr, Www("pack.CAB.v2"), Out(), true)) << StatusTrail();
  ExpectExtracted();
  ASSERT_NE(Find(965), nullptr);
  EXPECT_EQ(Find(965)->param, Out("pack.CAB.v2"));
  EXPECT_FALSE(std::filesystem::exists(Out("pack.CAB.v2")));
}

TEST_F(UncompressTest, FileModeWithAWholeTargetPathExtractsIntoItsFolder) {
  engine.SetUpdateType(fileUpdate);
  ASSERT_TRUE(engine.URLGetFile(nullptr, Www("pack.cab"), Out("copy.cab"), true));
  ExpectExtracted();
}

TEST_F(UncompressTest, ABrokenCabinetIsKeptAndTheRetrievalStillSucceeds) {
  engine.SetUpdateType(fileUpdate);
  dir.Write("www/broken.cab", "MSCF but not really a cabinet");
  EXPECT_TRUE(engine.URLGetFile(nullptr, Www("broken.cab"), Out(), true));
  EXPECT_EQ(TempDir::Read(Out("broken.cab")), "MSCF but not really a cabinet");
}

}  // namespace
}  // namespace quilvo::testing
