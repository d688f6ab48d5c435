// FTP retrieval against pyftpdlib: logins, passive and active mode, the working directory.

#include "engine_fixture.h"
#include "servers.h"

namespace quilvo::testing {
namespace {

class FtpTest : public EngineFixture {
 protected:
  FtpTest() {
    dir.Write("www/pub/app.inf", "[update]\nversion=2\n");
    dir.Write("www/pub/big.bin", Pattern(300000));
  }
  void Connect(const FtpServer& server, const std::string& user, const std::string& password,
               bool passive) {
    engine.SetUpdateType(ftpUpdate);
    engine.SetHost("127.0.0.1");
    engine.SetPort(server.Port());
    engine.SetUserID(user);
    engine.SetPassword(password);
    engine.SetFTPPassive(passive);
    Start();
    ASSERT_EQ(engine.FTPConnect(), 0) << StatusTrail();
  }
  bool Get(const std::string& name) {
    return engine.URLGetFile(engine.HintConnect(), name, Out(), false);
  }
  FtpServer server{Www(), {}};
};

TEST_F(FtpTest, DownloadsWithEveryLoginAndMode) {
  struct Case {
    const char* name;
    std::string user, password;
    bool passive;
  };
  const Case cases[] = {
      {"user, passive", "quser", "qpass", true},
      {"user, active", "quser", "qpass", false},
      {"anonymous, passive", "", "", true},
      {"anonymous, active", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Out("big.bin"));
    engine.reports.clear();
    engine.SetFTPDirectory("pub");
    Connect(server, c.user, c.password, c.passive);
    int lastPos = 0, size = 0;
    engine.OnFileProgress = [&](TDizUvoded&, const std::string&, int pos, int sz) {
      lastPos = pos;
      size = sz;
    };
    ASSERT_TRUE(Get("big.bin")) << StatusTrail();
    EXPECT_EQ(TempDir::Read(Out("big.bin")), Pattern(300000));
    EXPECT_EQ(lastPos, 300000);
    EXPECT_EQ(size, 300000) << "the size comes from the server's listing";
    EXPECT_NE(Find(974), nullptr);
    EXPECT_EQ(Find(974)->param, "pub");
    engine.StopConnection();
    engine.OnFileProgress = nullptr;
  }
  EXPECT_EQ(LeftoverTempFiles(), 0);
}

TEST_F(FtpTest, TheDirectoryIsChangedOncePerConnection) {
  engine.SetFTPDirectory("/pub");
  Connect(server, "quser", "qpass", true);
  ASSERT_TRUE(Get("app.inf")) << StatusTrail();
  ASSERT_TRUE(Get("ftp://ignored/path/big.bin")) << "only the name after the last / counts";
  EXPECT_EQ(CountReports(974), 1);
  EXPECT_EQ(TempDir::Read(Out("app.inf")), "[update]\nversion=2\n");
  // A new connection changes it again.
  ASSERT_EQ(engine.FTPConnect(), 0);
  ASSERT_TRUE(Get("app.inf"));
  EXPECT_EQ(CountReports(974), 2);
}

TEST_F(FtpTest, MissingDirectory) {
  engine.SetFTPDirectory("nope");
  Connect(server, "quser", "qpass", true);
  EXPECT_FALSE(Get("app.inf"));
  EXPECT_EQ(engine.reports.back().ident, 975) << StatusTrail();
  EXPECT_EQ(engine.reports.back().param, "nope");
  EXPECT_EQ(engine.reports.back().errCode, 8);
}

TEST_F(FtpTest, MissingFileReportsTheServersAnswer) {
  dir.Write("out/gone.bin", "old");
  engine.SetFTPDirectory("pub");
  Connect(server, "quser", "qpass", true);
  engine.reports.clear();
  EXPECT_FALSE(Get("gone.bin"));
  EXPECT_EQ(engine.Idents(), (std::vector<int>{915, 974, 925, 946, 976, 917})) << StatusTrail();
  EXPECT_EQ(Find(925)->errCode, 12003);
  EXPECT_EQ(Find(946)->param, "gone.bin");
  EXPECT_EQ(Find(976)->param.rfind("550", 0), 0u) << "the server's own words: " << Find(976)->param;
  EXPECT_EQ(TempDir::Read(Out("gone.bin")), "old");
  EXPECT_EQ(LeftoverTempFiles(), 0);
}

// A change of directory that the server refuses leaves the working directory as it was: the
// next change starts from there, and a retrieval without one fetches from there. Each row is
// one connection; its steps set FTPDirectory and fetch app.inf, whose text tells where it came
// from.
TEST_F(FtpTest, ARefusedChangeOfDirectoryLeavesTheWorkingDirectory) {
  dir.Write("www/app.inf", "login folder");
  dir.Write("www/pub/app.inf", "pub");
  dir.Write("www/pub/sub/app.inf", "pub/sub");
  dir.Write("www/other/app.inf", "other");
  struct Step {
    const char* ftpDirectory;
    const char* fetched;  // the text of the file fetched; null: the retrieval fails
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a refused relative change, then a relative one", {{"nope", nullptr}, {"pub", "pub"}}},
      {"a refused change two levels deep, then one to a real subfolder",
       {{"nope/deeper", nullptr}, {"pub/sub", "pub/sub"}}},
      {"a refused change into a real folder's missing child, then to that folder",
       {{"pub/nope", nullptr}, {"pub", "pub"}}},
      {"a refused absolute change, then a relative one", {{"/nope", nullptr}, {"other", "other"}}},
      {"refused twice, then a relative change",
       {{"nope", nullptr}, {"nope2", nullptr}, {"pub/sub", "pub/sub"}}},
      {"a refused change, then none", {{"nope", nullptr}, {"", "login folder"}}},
      {"a refused change into a real folder's missing child, then none",
       {{"pub/nope", nullptr}, {"", "login folder"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.SetFTPDirectory("");
    Connect(server, "quser", "qpass", true);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1) + ", FTPDirectory \"" + step.ftpDirectory +
                   "\"");
      std::filesystem::remove(Out("app.inf"));
      engine.reports.clear();
      engine.SetFTPDirectory(step.ftpDirectory);
      const bool ok = Get("app.inf");
      if (!step.fetched) {
        EXPECT_FALSE(ok);
        EXPECT_NE(Find(975), nullptr) << StatusTrail();
        EXPECT_FALSE(std::filesystem::exists(Out("app.inf")));
        continue;
      }
      EXPECT_TRUE(ok) << StatusTrail();
      EXPECT_EQ(TempDir::Read(Out("app.inf")), step.fetched);
    }
    engine.StopConnection();
  }
  EXPECT_EQ(LeftoverTempFiles(), 0);
}

}  // namespace
}  // namespace quilvo::testing
