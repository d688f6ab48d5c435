// Opening and closing the connection in every mode, the connection state and the FTP login.

#include <stdexcept>

#include "engine_fixture.h"
#include "servers.h"

namespace quilvo::testing {
namespace {

// Each test below that needs settings of its own builds a fresh RecordingEngine; the rest use the
// fixture's engine, whose environment has a route to the internet.
class ConnectionTest : public EngineFixture {};

TEST_F(ConnectionTest, StartAndStopInEveryMode) {
  // One row per mode: the settings and the route, then what StartConnection returns, the status
  // idents it reports, whether a connect handle exists afterwards, and the idents StopConnection
  // reports.
  struct Case {
    const char* name;
    TDizUvodedType type;
    TDizUvodedConnect connect;
    bool online;
    int result;
    std::vector<int> startStatuses;
    bool handle;
    std::vector<int> stopStatuses;
  };
  // Reading one row: "online http" expects StartConnection to give 0 with {918, 921}, a handle,
  // and two 949s on stop, while "offline without dialling" expects 1, a lone 918 and no handle.
  const Case cases[] = {
      {"file mode opens nothing", fileUpdate, wucNoConnect, true, 0, {}, false, {}},
      {"wucNone", httpUpdate, wucNone, true, 0, {918}, false, {949}},
      {"offline without dialling", httpUpdate, wucNoConnect, false, 1, {918}, false, {949}},
      {"online http", httpUpdate, wucNoConnect, true, 0, {918, 921}, true, {949, 949}},
      {"offline, prompt to dial",
       httpUpdate,
       wucConnectPrompt,
       false,
       0,
       {918, 919, 921},
       true,
       {949, 949}},
      {"offline, dial silently, hang up after",
       httpUpdate,
       wucConnectSilentHangup,
       false,
       0,
       {918, 920, 921},
       true,
       {949, 955, 949}},
      {"online, hang-up mode but nothing dialled",
       httpUpdate,
       wucConnectPromptHangup,
       true,
       0,
       {918, 921},
       true,
       {949, 949}},
      {"ftp mode leaves the connection to FTPConnect",
       ftpUpdate,
       wucNoConnect,
       true,
       0,
       {918, 921},
       false,
       {949, 949}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingEngine e;
    // A copy of the fixture's environment with only the route changed, so each row's route stays
    // inside its iteration and the fixture's env keeps its own.
    FakeSystemEnv offline = env;
    offline.internetRoute = c.online;
    e.SetSystemEnv(&offline);
    e.SetUiServices(&ui);
    e.SetUpdateType(c.type);
    e.SetUpdateConnect(c.connect);
    e.SetURL("http://updates.example/app.inf");
    EXPECT_EQ(e.StartConnection(), c.result);
    EXPECT_EQ(e.Idents(), c.startStatuses);
    EXPECT_EQ(e.HintConnect() != nullptr, c.handle);
    // InProgress follows only the result, the type and the connect mode, so the ftp row expects it
    // true although no handle exists.
    EXPECT_EQ(e.InProgress(), c.result == 0 && c.type != fileUpdate && c.connect != wucNone);
    // Clearing the reports leaves Idents after the stop holding only what StopConnection reported.
    e.reports.clear();
    EXPECT_EQ(e.StopConnection(), 0);
    EXPECT_EQ(e.Idents(), c.stopStatuses);
    // Stopping always returns 0 and clears the handle and the in-progress state, even in the
    // offline row whose start returned 1.
    EXPECT_EQ(e.HintConnect(), nullptr);
    EXPECT_FALSE(e.InProgress());
  }
}

TEST_F(ConnectionTest, StopDeletesTheLocalControlFileInEveryMode) {
  // The control file's local copy is named by the run; an engine descendant stands in for it.
  struct WithControlFile : RecordingEngine {
    // Set writes the path straight into FRun.FControlFileName, so the test needs no fetched
    // control file.
    void Set(const std::string& p) { FRun.FControlFileName = p; }
  };
  // File mode opens no connection, yet its StopConnection must still remove the file, just as http
  // mode does.
  for (auto type : {fileUpdate, httpUpdate}) {
    WithControlFile e;
    e.SetSystemEnv(&env);
    e.SetUpdateType(type);
    const std::string control = dir.Write("tmp/app.inf", "[update]\n");
    e.Set(control);
    ASSERT_EQ(e.StartConnection(), 0);
    EXPECT_EQ(e.StopConnection(), 0);
    EXPECT_FALSE(std::filesystem::exists(control)) << type;
  }
}

// Connected depends on env.internetRoute and the URL: with no route and no URL it is false and
// ConnectionType is -1, while with a route and a remote URL the type is kConnectionLan.
TEST_F(ConnectionTest, ConnectedStateAndType) {
  env.internetRoute = false;
  EXPECT_FALSE(engine.Connected());
  EXPECT_EQ(engine.ConnectionType(), -1);
  engine.SetURL("http://127.0.0.1:8080/app.inf");
  EXPECT_TRUE(engine.Connected()) << "a loopback control file needs no network";
  env.internetRoute = true;
  engine.SetURL("http://updates.example/app.inf");
  EXPECT_TRUE(engine.Connected());
  EXPECT_EQ(engine.ConnectionType(), TDizUvoded::kConnectionLan);
}

TEST_F(ConnectionTest, HtmlDialogGoesThroughTheUi) {
  engine.ShowHTMLDialog("http://127.0.0.1/page.html");
  EXPECT_EQ(ui.Calls().back(), "ShowHTMLDialog(http://127.0.0.1/page.html|owned)");
  // The scripted UI records each call with its URL; once htmlDialogFailure is set, the dialog
  // fails and the caller sees a runtime_error.
  ui.htmlDialogFailure = "no browser";
  EXPECT_THROW(engine.ShowHTMLDialog("x"), std::runtime_error);
}

// Two local FTP servers serve www/: named, which the rows show turning away a login without a
// password, and anonymous.
TEST_F(ConnectionTest, FtpLogins) {
  dir.Write("www/f.txt", "x");
  FtpServer named(Www(), {"quser", "qpass", false});
  FtpServer anonymous(Www(), {"", "", true});
  struct Case {
    const char* name;
    const FtpServer* server;
    std::string user, password;
    int portAdd;
    int result;
  };
  const Case cases[] = {
      {"user and password", &named, "quser", "qpass", 0, 0},
      {"wrong password", &named, "quser", "nope", 0, -1},
      {"only the low 16 bits of Port count", &named, "quser", "qpass", 65536, 0},
      {"no credentials is anonymous", &anonymous, "", "", 0, 0},
      {"a user without password logs in anonymously", &anonymous, "quser", "", 0, 0},
      {"anonymous refused", &named, "quser", "", 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingEngine e;
    e.SetSystemEnv(&env);
    e.SetUpdateType(ftpUpdate);
    e.SetHost("127.0.0.1");
    // A portAdd of 65536 still reaches the same server: for a server on 2121, 2121 + 65536 =
    // 67657, whose low 16 bits are 2121 again.
    e.SetPort(c.server->Port() + c.portAdd);
    e.SetUserID(c.user);
    e.SetPassword(c.password);
    // In ftp mode StartConnection opens no handle, so FTPConnect does the login; its first report
    // must be 923 with the host.
    ASSERT_EQ(e.StartConnection(), 0);
    e.reports.clear();
    EXPECT_EQ(e.FTPConnect(), c.result);
    ASSERT_FALSE(e.reports.empty());
    EXPECT_EQ(e.reports[0].ident, 923);
    EXPECT_EQ(e.reports[0].param, "127.0.0.1");
    EXPECT_EQ(e.HintConnect() != nullptr, c.result == 0);
    e.reports.clear();
    e.StopConnection();
    // A successful login reports an extra 954 before the two 949s on stop, whereas a failed one
    // reports only the 949s.
    if (c.result == 0) {
      EXPECT_EQ(e.Idents(), (std::vector<int>{954, 949, 949}));
    } else {
      EXPECT_EQ(e.Idents(), (std::vector<int>{949, 949}));
    }
  }
}

// StartConnection was never called, so no internet handle exists and FTPConnect gives -1.
TEST_F(ConnectionTest, FtpConnectWithoutAnInternetHandleFails) {
  engine.SetUpdateType(ftpUpdate);
  engine.SetHost("127.0.0.1");
  EXPECT_EQ(engine.FTPConnect(), -1);
}

}  // namespace
}  // namespace quilvo::testing
