// HTTP and HTTPS retrieval against nginx, the login loop, the proxy, and the request we send.

#include "engine_fixture.h"
#include "servers.h"

namespace quilvo::testing {
namespace {

class HttpTest : public EngineFixture {
 protected:
  void StartHttp() {
    engine.SetUpdateType(httpUpdate);
    Start();
    engine.reports.clear();
  }
  bool Get(const std::string& url) {
    return engine.URLGetFile(engine.HintConnect(), url, Out(), false);
  }
};

TEST_F(HttpTest, DownloadsInBlocksAndReplacesTheTarget) {
  const std::string body = Pattern(100000);
  dir.Write("www/setup.bin", body);
  dir.Write("out/setup.bin", "old version");
  NginxServer nginx(Www(), {});
  StartHttp();

  std::vector<int> positions;
  int size = -1;
  engine.OnFileProgress = [&](TDizUvoded&, const std::string& file, int pos, int sz) {
    EXPECT_EQ(file, Out("setup.bin"));
    positions.push_back(pos);
    size = sz;
  };
  int downloaded = 0;
  engine.OnFileDownloaded = [&](TDizUvoded&, const std::string& file) {
    EXPECT_EQ(file, Out("setup.bin"));
    ++downloaded;
  };
  const std::string url = nginx.HttpUrl("/setup.bin");
  ASSERT_TRUE(Get(url)) << StatusTrail();
  EXPECT_EQ(TempDir::Read(Out("setup.bin")), body);
  EXPECT_EQ(downloaded, 1);
  EXPECT_EQ(size, 100000);
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.back(), 100000);
  for (size_t i = 1; i < positions.size(); ++i) {
    EXPECT_LE(positions[i] - positions[i - 1], 4096);
  }
  EXPECT_GE(positions.size(), 100000u / 4096);
  // One UI pass per block.
  EXPECT_GE(ui.processEventsCount, static_cast<int>(positions.size()));
  EXPECT_EQ(engine.reports.front().ident, 915);
  EXPECT_EQ(engine.reports.front().param, url);
  EXPECT_EQ(LeftoverTempFiles(), 0);
}

TEST_F(HttpTest, HiddenUrlNamesOnlyTheFile) {
  dir.Write("www/a.txt", "a");
  NginxServer nginx(Www(), {});
  engine.SetHideURLInLogFile(true);
  StartHttp();
  ASSERT_TRUE(Get(nginx.HttpUrl("/a.txt?x")));
  EXPECT_EQ(engine.reports.front().param, "x");
  EXPECT_EQ(TempDir::Read(Out("x")), "a") << "the query names the target, as on every platform";
}

TEST_F(HttpTest, AnEmptyBodyReplacesTheTargetButCountsAsFailure) {
  dir.Write("www/empty.txt", "");
  dir.Write("out/empty.txt", "old");
  NginxServer nginx(Www(), {});
  StartHttp();
  EXPECT_FALSE(Get(nginx.HttpUrl("/empty.txt")));
  EXPECT_EQ(TempDir::Read(Out("empty.txt")), "");
  EXPECT_EQ(LeftoverTempFiles(), 0);
}

TEST_F(HttpTest, NotFoundReportsTheStatusAndKeepsTheTarget) {
  dir.Write("out/gone.txt", "old");
  NginxServer nginx(Www(), {});
  StartHttp();
  EXPECT_FALSE(Get(nginx.HttpUrl("/gone.txt")));
  const StatusReport* r = Find(916);
  ASSERT_NE(r, nullptr) << StatusTrail();
  EXPECT_EQ(r->param, "404");
  EXPECT_EQ(r->statusCode, 6);
  EXPECT_EQ(r->errCode, 404);
  EXPECT_EQ(TempDir::Read(Out("gone.txt")), "old");
  EXPECT_EQ(LeftoverTempFiles(), 0);
}

TEST_F(HttpTest, AlreadyCancelledReadsNothing) {
  dir.Write("www/a.txt", "abc");
  dir.Write("out/a.txt", "old");
  NginxServer nginx(Www(), {});
  StartHttp();
  engine.Cancel();
  EXPECT_FALSE(Get(nginx.HttpUrl("/a.txt")));
  EXPECT_TRUE(engine.Cancelled());
  EXPECT_EQ(TempDir::Read(Out("a.txt")), "old");
  EXPECT_EQ(LeftoverTempFiles(), 0);
}

TEST_F(HttpTest, CertificatesAreCheckedUnlessDisabled) {
  dir.Write("www/a.txt", "secure");
  NginxServer::Options tls;
  tls.https = true;
  NginxServer nginx(Www(), tls);
  const std::string good = nginx.HttpsUrl("/a.txt");
  const std::string wrongName =
      "https://127.0.0.1:" + std::to_string(nginx.WrongNamePort()) + "/a.txt";
  struct Case {
    const char* name;
    std::string url;
    bool trustTestCa;
    TDizUvodedCertCheck check;
    bool ok;
    int errCode;  // of the 976 report when it fails
  };
  const Case cases[] = {
      {"trusted, right name", good, true, ccEnable, true, 0},
      {"trusted, wrong name", wrongName, true, ccEnable, false, 12038},
      {"unknown authority", good, false, ccEnable, false, 12045},
      {"unknown authority accepted when disabled", good, false, ccDisable, true, 0},
      {"wrong name accepted when disabled", wrongName, false, ccDisable, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingEngine e;
    FakeSystemEnv caEnv = env;
    caEnv.vars["CURL_CA_BUNDLE"] =
        c.trustTestCa ? std::optional<std::string>(nginx.Certificates().caFile) : std::nullopt;
    e.SetSystemEnv(&caEnv);
    e.SetCertCheck(c.check);
    ASSERT_EQ(e.StartConnection(), 0);
    std::filesystem::remove(Out("a.txt"));
    EXPECT_EQ(e.URLGetFile(e.HintConnect(), c.url, Out(), false), c.ok);
    if (c.ok) {
      EXPECT_EQ(TempDir::Read(Out("a.txt")), "secure");
    } else {
      const auto ids = e.Idents();
      ASSERT_GE(ids.size(), 2u);
      EXPECT_EQ(std::vector<int>(ids.end() - 2, ids.end()), (std::vector<int>{976, 917}));
      EXPECT_EQ(e.reports[e.reports.size() - 2].errCode, c.errCode);
      EXPECT_FALSE(std::filesystem::exists(Out("a.txt")));
    }
  }
}

// An https address keeps its protection through redirections: one to plain http is refused
// before anything is fetched from there. Other redirections are followed.
TEST_F(HttpTest, HttpsIsNeverRedirectedToPlainHttp) {
  std::filesystem::create_directories(dir / "certs");
  const TestCertificates certs = TestCertificates::Make(dir / "certs");
  FaultServer tls(certs);
  FaultServer plain;
  const std::string toHttp = "/redirect-url/http/127.0.0.1:" + std::to_string(plain.Port());
  const std::string toHttps = "/redirect-url/https/127.0.0.1:" + std::to_string(tls.Port());
  struct Case {
    const char* name;
    std::string url;
    bool ok;
  };
  const Case cases[] = {
      {"https to http", tls.Url(toHttp + "/ok/100?a.bin"), false},
      {"HTTPS in capitals to http", "HTTPS" + tls.Url(toHttp + "/ok/100?a.bin").substr(5), false},
      {"https to https", tls.Url(toHttps + "/ok/100?a.bin"), true},
      {"http to https", plain.Url(toHttps + "/ok/100?a.bin"), true},
      {"http to http", plain.Url(toHttp + "/ok/100?a.bin"), true},
  };
  FakeSystemEnv caEnv = env;
  caEnv.vars["CURL_CA_BUNDLE"] = certs.caFile;
  engine.SetSystemEnv(&caEnv);
  StartHttp();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("out/a.bin", "old");
    engine.reports.clear();
    EXPECT_EQ(Get(c.url), c.ok) << c.url;
    if (c.ok) {
      EXPECT_EQ(TempDir::Read(Out("a.bin")), Pattern(100));
      continue;
    }
    EXPECT_EQ(engine.Idents(), (std::vector<int>{915, 976, 917}));
    const StatusReport* failure = Find(976);
    EXPECT_TRUE(failure && failure->errCode == 12156);
    EXPECT_TRUE(failure && failure->param.find("redirection from https") != std::string::npos);
    EXPECT_EQ(TempDir::Read(Out("a.bin")), "old");
    EXPECT_EQ(LeftoverTempFiles(), 0);
  }
}

class HttpAuthTest : public HttpTest {
 protected:
  HttpAuthTest() { dir.Write("www/auth/app.inf", "[update]\n"); }
  static NginxServer::Options AuthOptions() {
    NginxServer::Options o;
    o.authUser = "ana";
    o.authPassword = "s3cret:x";
    return o;
  }
  NginxServer nginx{Www(), AuthOptions()};
  std::string Url() const { return nginx.HttpUrl("/auth/app.inf"); }
  std::string Caption() const { return "Connect to 127.0.0.1:" + std::to_string(nginx.HttpPort()); }
};

TEST_F(HttpAuthTest, AutoPromptsUntilTheServerAccepts) {
  engine.SetAuthenticate(waAuto);
  ui.logins = {{true, "ana", "wrong"}, {true, "ana", "s3cret:x"}};
  StartHttp();
  ASSERT_TRUE(Get(Url())) << StatusTrail();
  EXPECT_EQ(TempDir::Read(Out("app.inf")), "[update]\n");
  const auto calls = ui.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "ShowLogin(" + Caption() + "|)=ok");
  EXPECT_EQ(calls[1], "ShowLogin(" + Caption() + "|ana)=ok");
  EXPECT_EQ(engine.UserID(), "ana");
  EXPECT_EQ(engine.Password(), "s3cret:x");
  // The answers hold for later retrievals: no more prompts.
  ASSERT_TRUE(Get(Url()));
  EXPECT_EQ(ui.Calls().size(), 2u);
}

TEST_F(HttpAuthTest, OutcomesByMode) {
  struct Case {
    const char* name;
    TDizUvodedAuthentication mode;
    std::string user, password;
    std::deque<ScriptedUi::Login> answers;
    bool ok;
    int lastStatus;
    size_t prompts;
  };
  const Case cases[] = {
      {"never: a 401 is a failure", waNever, "", "", {}, false, 916, 0},
      {"never: stored credentials are sent", waNever, "ana", "s3cret:x", {}, true, 0, 0},
      {"auto: cancelling the prompt", waAuto, "", "", {{false, "", ""}}, false, 956, 1},
      {"always: asks first", waAlways, "", "", {{true, "ana", "s3cret:x"}}, true, 0, 1},
      {"always: cancelled up front", waAlways, "ana", "", {{false, "", ""}}, false, 956, 1},
      {"always: a wrong answer is not asked again",
       waAlways,
       "",
       "",
       {{true, "ana", "bad"}},
       false,
       916,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingEngine e;
    ScriptedUi u;
    u.logins = c.answers;
    e.SetSystemEnv(&env);
    e.SetUiServices(&u);
    e.SetAuthenticate(c.mode);
    e.SetUserID(c.user);
    e.SetPassword(c.password);
    ASSERT_EQ(e.StartConnection(), 0);
    EXPECT_EQ(e.URLGetFile(e.HintConnect(), Url(), Out(), false), c.ok);
    EXPECT_EQ(u.Calls().size(), c.prompts);
    if (!c.ok) {
      EXPECT_EQ(e.Idents().back(), c.lastStatus);
      if (c.lastStatus == 916) {
        EXPECT_EQ(e.reports.back().param, "401");
      }
    }
  }
}

TEST_F(HttpTest, RequestCarriesAgentNoCacheAndBasicCredentials) {
  FaultServer origin;
  engine.SetAgent("QuilvoTest/1.0");
  engine.SetUserID("Aladdin");
  engine.SetPassword("open sesame");
  StartHttp();
  ASSERT_TRUE(Get(origin.Url("/echo"))) << StatusTrail();
  const std::string head = TempDir::Read(Out("echo"));
  EXPECT_NE(head.find("GET /echo HTTP/1.1"), std::string::npos) << head;
  EXPECT_NE(head.find("User-Agent: QuilvoTest/1.0"), std::string::npos) << head;
  EXPECT_NE(head.find("Cache-Control: no-cache"), std::string::npos) << head;
  EXPECT_NE(head.find("Pragma: no-cache"), std::string::npos) << head;
  EXPECT_NE(head.find("Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="), std::string::npos)
      << head;
}

TEST_F(HttpTest, ProxyWithCredentialsFromTheUrl) {
  FaultServer origin;
  TinyProxy proxy("pxuser", "pxpass");
  engine.SetProxy(proxy.Address());
  StartHttp();

  // Without credentials the proxy refuses.
  EXPECT_FALSE(Get(origin.Url("/echo")));
  ASSERT_NE(Find(916), nullptr) << StatusTrail();
  EXPECT_EQ(Find(916)->param, "407");

  engine.SetProxyUserID("pxuser");
  engine.SetProxyPassword("pxpass");
  ASSERT_TRUE(Get(origin.Url("/echo"))) << StatusTrail();
  const std::string head = TempDir::Read(Out("echo"));
  EXPECT_NE(head.find("tinyproxy"), std::string::npos) << "came through the proxy:\n" << head;
  EXPECT_EQ(head.find("pxpass"), std::string::npos) << "proxy credentials reached the server";
  EXPECT_EQ(head.find("Authorization"), std::string::npos) << head;
}

}  // namespace
}  // namespace quilvo::testing
