// The post-update report against a real listener on 127.0.0.1:80. ctest gives the cases that
// listen there a loopback of their own, in which they may bind port 80 (support/run_privileged.sh).

#include <filesystem>

#include "engine_fixture.h"
#include "servers.h"

namespace quilvo::testing {
namespace {

class PostReportTest : public EngineFixture {
 protected:
  PostReportTest() {
    std::filesystem::create_directories(dir / "posts");
    reply = std::string("answer\x01\x80\xE9\xFF\r\nend", 15);
    dir.Write("reply.bin", reply);
  }
  std::vector<std::string> Posts() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir / "posts"))
      out.push_back(TempDir::Read(e.path().string()));
    return out;
  }
  std::string reply;
};

TEST_F(PostReportTest, SendsTheBodyByteForByteAndKeepsTheAnswer) {
  FaultServer listener(80, dir / "posts", dir / "reply.bin");
  const std::string data = std::string("app=Quilvo&ver=2.4&name=Jos\xE9&x=\x80\xFF", 34);
  auto& info = engine.PostUpdateInfo();
  info.SetServer("127.0.0.1");
  info.SetAction("/cgi/report.php");
  info.SetData(data);
  engine.SetAgent("QuilvoTest/1.0");
  engine.DoPostUpdateInfo();
  EXPECT_EQ(info.PostResult(), reply);
  EXPECT_TRUE(engine.reports.empty()) << StatusTrail();
  const auto posts = Posts();
  ASSERT_EQ(posts.size(), 1u);
  const std::string& req = posts[0];
  EXPECT_EQ(req.rfind("POST /cgi/report.php HTTP/1.1\r\n", 0), 0u) << req;
  EXPECT_NE(req.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos)
      << req;
  EXPECT_NE(req.find("\r\nUser-Agent: QuilvoTest/1.0\r\n"), std::string::npos) << req;
  EXPECT_NE(req.find("\r\nHost: 127.0.0.1\r\n"), std::string::npos) << "port 80 is implied";
  const size_t bodyAt = req.find("\r\n\r\n");
  ASSERT_NE(bodyAt, std::string::npos);
  EXPECT_EQ(req.substr(bodyAt + 4), data);
}

TEST_F(PostReportTest, NothingIsSentWithoutServerOrAction) {
  FaultServer listener(80, dir / "posts", dir / "reply.bin");
  auto& info = engine.PostUpdateInfo();
  for (auto [server, action] : {std::pair{"", "/x"}, std::pair{"127.0.0.1", ""}}) {
    info.SetServer(server);
    info.SetAction(action);
    engine.DoPostUpdateInfo();
  }
  EXPECT_TRUE(Posts().empty());
  EXPECT_TRUE(engine.reports.empty());
}

TEST_F(PostReportTest, ServerThatCannotBeReachedOrAskedFor) {
  auto& info = engine.PostUpdateInfo();
  info.SetData("a=1");
  struct Case {
    const char* name;
    const char* server;
    const char* action;
    int ident, statusCode;
  };
  // 127.0.0.3 is loopback too, but nothing listens there.
  const Case cases[] = {
      {"nothing listens", "127.0.0.3", "/r", 951, 16},
      {"not a host name", "bad host/x", "/r", 951, 16},
      {"a line end in the object", "127.0.0.3", "/r\r\nX-Injected: 1", 952, 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine.reports.clear();
    info.SetServer(c.server);
    info.SetAction(c.action);
    engine.DoPostUpdateInfo();
    ASSERT_EQ(engine.reports.size(), 1u) << StatusTrail();
    EXPECT_EQ(engine.reports[0].ident, c.ident);
    EXPECT_EQ(engine.reports[0].statusCode, c.statusCode);
    EXPECT_EQ(engine.reports[0].errCode, 5);
    EXPECT_EQ(engine.reports[0].param, "");
  }
}

}  // namespace
}  // namespace quilvo::testing
