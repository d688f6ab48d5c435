// Servers that misbehave, cancels, bad addresses, read-only and full disks: a retrieval ends
// with false and a status, the old target stays, and no temporary file is left.

#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "engine_fixture.h"
#include "servers.h"

namespace quilvo::testing {
namespace {

// Every case fetches into out/, where target.bin first holds "old", so a failed retrieval can be
// checked for leaving it, and for leaving no WUPD temporary file.
class FaultsTest : public EngineFixture {
 protected:
  FaultsTest() {
    engine.SetUpdateType(httpUpdate);
    // A short receive time-out keeps the silent-server cases well within their five-second bounds.
    engine.SetReceiveTimeOut(400);
    dir.Write("out/target.bin", "old");
  }
  bool Get(const std::string& path) {
    // The part after '?' names the file written into Out(); the checks read it back as
    // out/target.bin.
    return engine.URLGetFile(engine.HintConnect(), server.Url(path) + "?target.bin", Out(), false);
  }
  void ExpectUntouched() {
    EXPECT_EQ(TempDir::Read(Out("target.bin")), "old");
    EXPECT_EQ(LeftoverTempFiles(), 0);
  }
  FaultServer server;
};

TEST_F(FaultsTest, ShortBodyIsReportedAndDiscarded) {
  Start();
  const std::string url = server.Url("/close-early/10000/3000") + "?target.bin";
  EXPECT_FALSE(engine.URLGetFile(engine.HintConnect(), url, Out(), false));
  // Find returns the first report with that ident, and a short body must produce one that carries
  // the full URL, query included.
  const StatusReport* r = Find(908);
  ASSERT_NE(r, nullptr) << StatusTrail();
  EXPECT_EQ(r->param, url);
  EXPECT_EQ(r->statusCode, 20);
  EXPECT_EQ(r->errCode, 10);
  ExpectUntouched();
}

// No Content-Length means nothing bounds the body here, so all 50000 pattern bytes are put in
// place.
TEST_F(FaultsTest, WithoutContentLengthAnyLengthIsAccepted) {
  Start();
  ASSERT_TRUE(Get("/no-length/50000")) << StatusTrail();
  EXPECT_EQ(TempDir::Read(Out("target.bin")), Pattern(50000));
  EXPECT_EQ(LeftoverTempFiles(), 0);
}

// The same trickling download is cancelled in two ways once three progress blocks have come:
// through OnProgressCancel setting cancel, or through Cancel() called from the scripted UI's event
// hook.
TEST_F(FaultsTest, CancelMidTransfer) {
  struct Case {
    const char* name;
    bool viaHandler;  // else Cancel() arrives through the UI event loop
  };
  for (const Case c : {Case{"handler", true}, Case{"Cancel() from the UI", false}}) {
    SCOPED_TRACE(c.name);
    // A fresh engine and UI for each case, so that one case's cancelled state and reports do not
    // leak into the next.
    RecordingEngine e;
    ScriptedUi u;
    e.SetSystemEnv(&env);
    e.SetUiServices(&u);
    e.SetUiDispatcher(&u);
    int blocks = 0;
    e.OnFileProgress = [&](TDizUvoded&, const std::string&, int, int) { ++blocks; };
    e.OnProgressCancel = [&](TDizUvoded&, bool& cancel) {
      if (c.viaHandler && blocks >= 3) cancel = true;
    };
    u.onProcessEvents = [&] {
      if (!c.viaHandler && blocks >= 3) e.Cancel();
    };
    ASSERT_EQ(e.StartConnection(), 0);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(e.URLGetFile(e.HintConnect(), server.Url("/trickle/100000/100/20?target.bin"),
                              Out(), false));
    // The bound shows that the cancel cut the trickle short instead of waiting for it to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_TRUE(e.Cancelled());
    const auto ids = e.Idents();
    // The cancel condition stays true for every later block, yet 964 must be reported exactly
    // once.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 964), 1);
    ExpectUntouched();
  }
}

TEST_F(FaultsTest, StatusesFromTheServer) {
  Start();
  // Redirect codes and error codes end alike: the last report is 916, with the code both as its
  // text and as errCode.
  for (int code : {300, 301, 403, 404, 410, 500, 503}) {
    SCOPED_TRACE(code);
    engine.reports.clear();
    EXPECT_FALSE(Get("/status/" + std::to_string(code)));
    ASSERT_FALSE(engine.reports.empty());
    EXPECT_EQ(engine.reports.back().ident, 916);
    EXPECT_EQ(engine.reports.back().param, std::to_string(code));
    EXPECT_EQ(engine.reports.back().errCode, code);
    ExpectUntouched();
  }
}

TEST_F(FaultsTest, RedirectsAreFollowedButNotForEver) {
  Start();
  ASSERT_TRUE(Get("/redirect-to/ok/1234")) << StatusTrail();
  EXPECT_EQ(TempDir::Read(Out("target.bin")), Pattern(1234));
  // The target is reset to "old" so that ExpectUntouched judges the second fetch on its own.
  dir.Write("out/target.bin", "old");
  engine.reports.clear();
  EXPECT_FALSE(Get("/redirect/0"));
  // A redirect chain that never reaches a body is dropped with 915, 976 and 917, and the 976
  // carries errCode 12156.
  EXPECT_EQ(engine.Idents(), (std::vector<int>{915, 976, 917})) << StatusTrail();
  EXPECT_EQ(engine.reports[1].errCode, 12156);
  ExpectUntouched();
}

TEST_F(FaultsTest, TimeOutsEndSilentServers) {
  Start();
  struct Case {
    const char* name;
    const char* path;
    std::vector<int> tail;
  };
  const Case cases[] = {
      {"never answers", "/silent", {976, 917}},
      {"stops in the middle of the body", "/stall/100000/5000", {976}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine.reports.clear();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(Get(c.path));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    const auto ids = engine.Idents();
    ASSERT_GE(ids.size(), c.tail.size()) << StatusTrail();
    // Only the tail is compared, since the idents before it depend on how far the request got.
    EXPECT_EQ(std::vector<int>(ids.end() - c.tail.size(), ids.end()), c.tail) << StatusTrail();
    EXPECT_EQ(Find(976)->errCode, 12002);
    ExpectUntouched();
  }
}

// A cancel from another thread ends a request that a silent server holds, long before the
// receive time-out would; the target stays as it was.
TEST_F(FaultsTest, ACancelEndsAWaitForASilentServer) {
  // With a 60000 receive time-out, only the cancel can end the silent wait inside the ten-second
  // bound.
  engine.SetReceiveTimeOut(60000);
  Start();
  // Cancel() arrives from a second thread while Get blocks on this one, about 300 ms into the
  // wait.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    engine.Cancel();
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(Get("/silent"));
  // Joined before the checks, so the thread is done with the engine before the test goes on.
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  ExpectUntouched();
}

// A server that keeps sending just often enough to beat the receive time-out, or that takes
// longer than the time limit, is dropped; the limits say nothing against a steady transfer.
TEST_F(FaultsTest, StallsAndTimeLimitsEndATransfer) {
  struct Case {
    const char* name;
    const char* path;
    int receiveTimeOut;   // also the stall window
    int maxTransferTime;  // 0: none
    const char* says;     // in the failure's text; null: the transfer succeeds
  };
  const Case cases[] = {
      {"a body byte every 100 ms", "/trickle/60/1/100", 1500, 0, "stalled"},
      {"a head byte every 30 ms", "/trickle-head/200/30", 1500, 0, "stalled"},
      {"steady, but beyond the time limit", "/trickle/1000000/4096/20", 1500, 500,
       "longer than its limit"},
      {"steady and within the limits", "/trickle/20000/4096/20", 1500, 60000, nullptr},
      // A burst counts for the window it came in, not for the ones after it. The time limit
      // only bounds the case should the stall go unnoticed.
      {"a 64 KiB burst, then a byte every 300 ms", "/burst-trickle/70000/65536/1/300", 1500, 20000,
       "stalled"},
      {"a 64 KiB burst, then a byte every 100 ms", "/burst-trickle/70000/65536/1/100", 1000, 20000,
       "stalled"},
      {"a 64 KiB burst, then steady", "/burst-trickle/100000/65536/1024/100", 1000, 20000, nullptr},
      {"steady over several windows", "/trickle/40000/1024/100", 1000, 20000, nullptr},
  };
  // A fresh engine for each row keeps one row's time-out and limit from carrying into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingEngine e;
    e.SetSystemEnv(&env);
    e.SetUiServices(&ui);
    e.SetReceiveTimeOut(c.receiveTimeOut);
    e.SetMaxTransferTime(c.maxTransferTime);
    ASSERT_EQ(e.StartConnection(), 0);
    // Rewritten each row because a successful row replaces the target.
    dir.Write("out/target.bin", "old");
    const bool ok = e.URLGetFile(e.HintConnect(), server.Url(std::string(c.path) + "?target.bin"),
                                 Out(), false);
    if (!c.says) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(LeftoverTempFiles(), 0);
      continue;
    }
    EXPECT_FALSE(ok);
    const StatusReport* failure = nullptr;
    // This keeps the last 976 report, whereas Find would return the first.
    for (const auto& r : e.reports)
      if (r.ident == 976) failure = &r;
    if (!failure) {
      ADD_FAILURE() << "no failure reported";
      continue;
    }
    EXPECT_EQ(failure->errCode, 12002);
    // The failure text tells a stall apart from an exceeded time limit, both reported as 976 with
    // errCode 12002.
    EXPECT_NE(failure->param.find(c.says), std::string::npos) << failure->param;
    ExpectUntouched();
  }
}

// The announced download size of a file entry bounds its body: the transfer stops one byte
// past it, whether or not the server announced a length, and nothing is put in place.
TEST_F(FaultsTest, BodyLargerThanItsAnnouncedSizeIsRefused) {
  struct Case {
    const char* name;
    std::string path;
    int fileSize;      // of the entry; 0: none given
    size_t installed;  // the length put in place; 0: the old target stays
  };
  const Case cases[] = {
      {"far larger, no length announced", "/no-length/3000000", 20480, 0},
      {"far larger, and says so", "/ok/3000000", 20480, 0},
      {"one byte more", "/no-length/20481", 20480, 0},
      {"exactly the announced size", "/no-length/20480", 20480, 20480},
      {"smaller than announced", "/no-length/1000", 20480, 1000},
      {"no size announced", "/no-length/100000", 0, 100000},
  };
  engine.SetUpdateUpdate(wuuSilent);
  engine.SetUseWinTempDir(false);
  // The temporary folder lies inside the fixture's folder, so any WUPD file that GetFileUpdates
  // leaves is counted.
  engine.SetTempDirectory(dir / "tmp/");
  Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("out/target.bin", "old");
    engine.reports.clear();
    // One entry per row, so GetFileUpdates fetches only that row's URL with that row's size.
    engine.FileList().Clear();
    TFileDescription& entry = engine.FileList().Add();
    entry.SetURL(server.Url(c.path + "?target.bin"));
    entry.SetTargetDir(Out());
    entry.SetFileSize(c.fileSize);
    int received = 0;
    // received keeps the highest position reported; in refused rows it must not pass 20480,
    // showing that reading stopped at the bound rather than after the whole body.
    engine.OnFileProgress = [&](TDizUvoded&, const std::string&, int pos, int) {
      received = std::max(received, pos);
    };
    const int result = engine.GetFileUpdates();
    // Against an entry of 20480, a body of 20481 is refused, one of 20480 or 1000 is installed
    // whole, and with size 0 a body of 100000 passes.
    if (c.installed) {
      EXPECT_EQ(result, 0) << StatusTrail();
      const std::string body = TempDir::Read(Out("target.bin"));
      EXPECT_TRUE(body == Pattern(c.installed)) << body.size() << " bytes in place";
      EXPECT_EQ(LeftoverTempFiles(), 0);
      continue;
    }
    EXPECT_EQ(result, -1);
    EXPECT_LE(received, c.fileSize) << "reading stops at the announced size";
    const StatusReport* failure = Find(976);
    // A refused row needs all of these: a 976 with errCode 223 naming the bound, plus 908 and 946.
    EXPECT_TRUE(failure && failure->errCode == 223) << StatusTrail();
    EXPECT_TRUE(failure && failure->param.find("20480 bytes") != std::string::npos);
    EXPECT_TRUE(Reported(908)) << StatusTrail();
    EXPECT_TRUE(Reported(946)) << StatusTrail();
    const std::string target = TempDir::Read(Out("target.bin"));
    EXPECT_TRUE(target == "old") << target.size() << " bytes in place";
    EXPECT_EQ(LeftoverTempFiles(), 0);
  }
  // The handler captures this iteration's received by reference, so it is cleared once the loop is
  // over.
  engine.OnFileProgress = nullptr;
}

TEST_F(FaultsTest, OddContentLengthsEndWithAStatus) {
  Start();
  // The body is 10 bytes whatever length is claimed: a fetch may succeed with those 10 bytes, or
  // fail with a closing 908, 917 or 976.
  for (const char* length : {"1000", "99999999999999999999", "abc", "-5", "10,20"}) {
    SCOPED_TRACE(length);
    engine.reports.clear();
    const bool ok = Get(std::string("/length/") + length);
    if (ok) {
      EXPECT_EQ(TempDir::Read(Out("target.bin")), Pattern(10));
      dir.Write("out/target.bin", "old");
    } else {
      // A lie about the length or a length the client cannot take: either way, reported.
      ASSERT_GE(engine.reports.size(), 2u) << StatusTrail();
      const int last = engine.reports.back().ident;
      EXPECT_TRUE(last == 908 || last == 917 || last == 976) << StatusTrail();
      ExpectUntouched();
    }
  }
}

TEST_F(FaultsTest, MalformedAddresses) {
  Start();
  for (const char* url :
       {"http://", "http://[::1/x", "not a url", "ftp://127.0.0.1/x", "file:///etc/passwd",
        "http://127.0.0.1:99999/x", "http://nonexistent.invalid/x"}) {
    SCOPED_TRACE(url);
    engine.reports.clear();
    // Empty, broken, non-http, bad-port and unresolvable addresses all end with 917, which carries
    // the URL exactly as given.
    EXPECT_FALSE(engine.URLGetFile(engine.HintConnect(), url, Out(), false));
    ASSERT_FALSE(engine.reports.empty());
    EXPECT_EQ(engine.reports.back().ident, 917) << StatusTrail();
    EXPECT_EQ(engine.reports.back().param, url);
    EXPECT_EQ(LeftoverTempFiles(), 0);
  }
}

TEST_F(FaultsTest, NoConnectionHandle) {
  EXPECT_FALSE(engine.URLGetFile(nullptr, server.Url("/ok/10"), Out(), false));
  // A null handle fails with 915, 976 and 917, and after Start, a pointer to a plain int is not
  // taken for the handle either.
  EXPECT_EQ(engine.Idents(), (std::vector<int>{915, 976, 917}));
  Start();
  int foreign = 0;
  EXPECT_FALSE(engine.URLGetFile(&foreign, server.Url("/ok/10"), Out(), false))
      << "a pointer that is not our handle is never used as one";
}

// A small tmpfs at dir/<name>, unmounted with the fixture.
class Tmpfs {
 public:
  // The mount needs privilege; when it fails, the constructor throws with strerror's text instead
  // of leaving a plain folder behind.
  Tmpfs(const std::string& path, const char* size) : m_path(path) {
    std::filesystem::create_directories(path);
    const std::string opts = std::string("size=") + size;
    if (mount("tmpfs", path.c_str(), "tmpfs", 0, opts.c_str()) != 0)
      throw std::runtime_error("mount tmpfs at " + path + ": " + strerror(errno));
  }
  // MNT_DETACH detaches the mount even while something below it is still open.
  ~Tmpfs() { umount2(m_path.c_str(), MNT_DETACH); }
  void ReadOnly() {
    // Remounted in place: files already written stay readable, but no new write or rename
    // succeeds.
    if (mount(nullptr, m_path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      throw std::runtime_error("remount read-only: " + std::string(strerror(errno)));
  }

 private:
  std::string m_path;
};

// ctest runs these cases through support/run_privileged.sh, as root of a namespace of their own.
#define REQUIRE_ROOT() \
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root: run it with ctest, or as root"

TEST_F(FaultsTest, ReadOnlyTargetFolder) {
  REQUIRE_ROOT();
  Tmpfs fs(dir / "ro", "1m");
  // Written before ReadOnly, since afterwards the folder takes no writes.
  dir.Write("ro/target.bin", "old");
  fs.ReadOnly();
  // The log goes to env.documents under the name set here, where it is read back below.
  env.documents = dir / "docs";
  engine.SetLogFileName("ZARUVAV.LOG");
  Start();
  EXPECT_FALSE(engine.URLGetFile(engine.HintConnect(), server.Url("/ok/5000?target.bin"),
                                 dir / "ro/", false));
  // The download into tmp/ succeeds, but putting it in the read-only folder fails as 973 with
  // errCode 7.
  ASSERT_NE(Find(973), nullptr) << StatusTrail();
  EXPECT_EQ(Find(973)->errCode, 7);
  EXPECT_EQ(TempDir::Read(dir / "ro/target.bin"), "old");
  EXPECT_EQ(LeftoverTempFiles(), 0);
  // The log has the line even with Logging off.
  const std::string log = TempDir::Read(dir / "docs/ZARUVAV.LOG");
  // rfind at 0 checks for a prefix: the line names the WUPD file in tmp/ and then the target.
  EXPECT_EQ(log.rfind("Unable to rename file " + dir.path() + "/tmp/WUPD", 0), 0u) << log;
  EXPECT_NE(log.find(" to " + dir.path() + "/ro/target.bin: "), std::string::npos) << log;
}

TEST_F(FaultsTest, FullTemporaryFolder) {
  REQUIRE_ROOT();
  Tmpfs fs(dir / "tmp", "64k");
  Start();
  // The 500000-byte body cannot fit in a 64k temporary folder, and this failure reaches the caller
  // as a runtime_error rather than as false.
  EXPECT_THROW(Get("/ok/500000"), std::runtime_error);
  ExpectUntouched();
}

TEST_F(FaultsTest, FullTargetFileSystem) {
  REQUIRE_ROOT();
  Tmpfs fs(dir / "small", "64k");
  dir.Write("small/target.bin", "old");
  Start();
  EXPECT_FALSE(engine.URLGetFile(engine.HintConnect(), server.Url("/ok/500000?target.bin"),
                                 dir / "small/", false));
  // The temporary file in tmp/ fits, but the 64k target file system cannot take 500000 bytes, so
  // putting the file in place fails as 973.
  EXPECT_NE(Find(973), nullptr) << StatusTrail();
  EXPECT_EQ(TempDir::Read(dir / "small/target.bin"), "old");
  EXPECT_EQ(LeftoverTempFiles(), 0);

  // With room on the other file system the same download is put in place.
  engine.reports.clear();
  EXPECT_TRUE(engine.URLGetFile(engine.HintConnect(), server.Url("/ok/20000?target.bin"),
                                dir / "small/", false))
      << StatusTrail();
  EXPECT_EQ(TempDir::Read(dir / "small/target.bin"), Pattern(20000));
  EXPECT_EQ(LeftoverTempFiles(), 0);
}

}  // namespace
}  // namespace quilvo::testing
