// Whole update runs over HTTP (nginx) and FTP (pyftpdlib), and runs interrupted part-way: a
// server that dies, a cancel, a full disk. An interrupted run leaves every installed file
// either as it was or complete and new, never partial, and no temporary file behind.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "servers.h"
#include "update_run_fixture.h"

namespace quilvo {
namespace {

using testing::FaultServer;
using testing::FtpServer;
using testing::NginxServer;
using testing::TempDir;
using testing::UpdateRunFixture;

class RunOverServersTest : public UpdateRunFixture {
 protected:
  void SetUp() override {
    UpdateRunFixture::SetUp();
    env.internetRoute = true;
  }
  // Temporary files ("WUPD...") anywhere below the fixture's folder.
  int LeftoverTempFiles() const {
    int n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("WUPD", 0) == 0) ++n;
    }
    return n;
  }
  // A script that records its arguments in the program folder.
  void InstallRecorder(const std::string& name) {
    dir.Write("app/" + name, "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/" + name + ".ran\"\n");
    chmod(App(name).c_str(), 0755);
  }
};

// A download that cannot be put in place leaves the older file under the target's name: it
// is not announced as downloaded, and not unpacked.
TEST_F(RunOverServersTest, FailedReplacementIsNotPostProcessed) {
  NginxServer server(dir / "server", {});
  dir.Write("server/data.tx_", "SZDD-like bytes do not matter: nothing may look at them");
  // A folder of the target's name makes the final rename fail.
  std::filesystem::create_directories(dir / "target/data.tx_/inside");
  engine.SetUpdateType(httpUpdate);
  engine.SetURL(server.HttpUrl("/quilvo.inf"));
  std::vector<std::string> downloaded;
  engine.OnFileDownloaded = [&](TDizUvoded&, const std::string& f) { downloaded.push_back(f); };
  ASSERT_TRUE(engine.BeginRun());
  ASSERT_EQ(engine.StartConnection(), 0);
  EXPECT_FALSE(
      engine.URLGetFile(engine.HintConnect(), server.HttpUrl("/data.tx_"), dir / "target/", true));
  engine.StopConnection();
  engine.EndRun();
  EXPECT_TRUE(Has(973));
  EXPECT_TRUE(downloaded.empty());
  EXPECT_FALSE(Has(965)) << "no unpacking of what is there";
  EXPECT_TRUE(std::filesystem::exists(dir / "target/data.tx_/inside"));
  EXPECT_EQ(LeftoverTempFiles(), 0);
}

// The control file of the worked example with its addresses on an HTTP server, against an
// installation of version 2.4.2.0.
TEST_F(RunOverServersTest, WorkedExampleOverHttp) {
  NginxServer server(dir / "server", {});
  const std::string base = server.HttpUrl("/");
  std::filesystem::copy_file(QUILVO_DEMO_APP_OLD, App("Quilvo2.exe"));
  chmod(App("Quilvo2.exe").c_str(), 0755);
  dir.Write("app/reports/index.dat", "an older index");
  InstallRecorder("cleanup.exe");

  dir.Write("server/Quilvo2.ex_", "the new program, compressed");
  dir.Write("src/index.dat", std::string(20480, 'i'));
  dir.Write("src/monthly.rpt", "monthly layout");
  ASSERT_EQ(std::system(("cd " + dir / "src" + " && gcab -c -z " + Server("reports.cab") +
                         " index.dat monthly.rpt")
                            .c_str()),
            0);
  dir.Write("server/manual.pdf", "%PDF manual");
  dir.Write("server/whatsnew.txt", "Faster transfer of the files");
  std::string ini = TempDir::Read(std::string(QUILVO_SOURCE_DIR) +
                                  "/demo/worked-example/quilvo.inf");
  for (size_t p; (p = ini.find("/srv/quilvo/")) != std::string::npos;) ini.replace(p, 12, base);
  dir.Write("server/quilvo.inf", ini);

  engine.SetUpdateType(httpUpdate);
  engine.SetURL(base + "quilvo.inf");
  engine.SetUpdateUpdate(wuuPromptOnce);
  ui.yesNo = {true, true};    // the query, then the download question
  ui.whatsNewResults = {0};
  engine.DoUpdate();

  EXPECT_EQ(engine.Idents(), (std::vector<int>{968, 966, 967, 969, 970, 963,       // start
                                               918, 921,                           // connection
                                               915, 926,                           // control file
                                               933, 979, 944, 929,                 // version check
                                               936,                                // query
                                               937, 915,                           // what's new
                                               943, 971, 979, 944, 971, 979, 971,  // file selection
                                               915, 962, 915, 915,                 // downloads
                                               948, 949, 949,                      // closing
                                               959}))  // the restart, declined
      << "statuses";
  ASSERT_EQ(Questions().size(), 3u);
  EXPECT_EQ(Questions()[2], "AskYesNo(Encerre a Aplicação, para atualizar.|Confirm)=no");
  EXPECT_EQ(ui.lastWhatsNew.caption, "What is new in Quilvo");
  EXPECT_EQ(TempDir::Read(Tmp("Quilvo2.ex_")), "the new program, compressed")
      << "the component waits for the restart helper";
  EXPECT_EQ(TempDir::Read(App("reports/index.dat")), std::string(20480, 'i'));
  EXPECT_EQ(TempDir::Read(App("reports/monthly.rpt")), "monthly layout");
  EXPECT_EQ(TempDir::Read(dir / "docs/Quilvo/manual.pdf"), "%PDF manual");
  EXPECT_EQ(engine.CurVersionInfo(), "2.4.2.0");
  EXPECT_EQ(engine.NewVersionInfo(), "2.5.0.0");
  EXPECT_TRUE(engine.AppNeedsRestart());
  EXPECT_EQ(successes, 1);
  EXPECT_EQ(WaitForFile(App("cleanup.exe.ran")), "/quiet\n");
  EXPECT_FALSE(std::filesystem::exists(engine.ControlFileName()));
  EXPECT_EQ(LeftoverTempFiles(), 0);
}

TEST_F(RunOverServersTest, WholeRunOverFtp) {
  std::filesystem::create_directories(dir / "server/product");
  dir.Write("server/product/a.txt", "new a");
  dir.Write("server/product/b.dat", "new b");
  dir.Write("server/product/quilvo.inf",
            "[update]\nunconditional=1\n[files]\ncount=2\n"
            "[file1]\nurl=a.txt\ntargetdir={APP}\n"
            "[file2]\nurl=b.dat\ntargetdir={APP}\\data\n");
  dir.Write("app/a.txt", "old a");
  FtpServer server(dir / "server", {});
  for (bool passive : {true, false}) {
    SCOPED_TRACE(passive ? "passive" : "active");
    std::filesystem::remove_all(dir / "app/data");
    engine.reports.clear();
    engine.SetUpdateType(ftpUpdate);
    engine.SetHost("127.0.0.1");
    engine.SetPort(server.Port());
    engine.SetFTPPassive(passive);
    engine.SetFTPDirectory("product");
    engine.SetUserID("quser");
    engine.SetPassword("qpass");
    engine.SetURL("quilvo.inf");
    const int before = successes;
    engine.DoUpdate();
    EXPECT_EQ(TempDir::Read(App("a.txt")), "new a");
    EXPECT_EQ(TempDir::Read(App("data/b.dat")), "new b");
    EXPECT_EQ(successes, before + 1);
    EXPECT_TRUE(Has(923));
    EXPECT_TRUE(Has(974));
  }
}

// The server dies while the second of two files is being fetched.
TEST_F(RunOverServersTest, ServerKilledMidRunLosesNothing) {
  NginxServer nginx(dir / "server", {});
  auto faulty = std::make_unique<FaultServer>();
  dir.Write("server/first.txt", "first, new");
  dir.Write("app/first.txt", "first, old");
  dir.Write("app/second.bin", "second, old");
  Publish("[update]\nunconditional=1\n[files]\ncount=2\n"
          "[file1]\nurl=" + nginx.HttpUrl("/first.txt") + "\ntargetdir={APP}\n"
          "[file2]\nurl=" + faulty->Url("/trickle/1000000/4096/20") + "\ntargetdir={APP}\n");
  // The trickling file is named "20" by its address; it must not appear either.
  engine.SetUpdateType(httpUpdate);
  engine.SetURL(nginx.HttpUrl("/quilvo.inf"));
  engine.SetReceiveTimeOut(5000);
  engine.OnFileProgress = [&](TDizUvoded&, const std::string&, int pos, int size) {
    if (faulty && size == 1000000 && pos >= 16384) faulty.reset();
  };
  engine.DoUpdate();

  EXPECT_EQ(faulty, nullptr) << "the server was stopped mid-transfer";
  EXPECT_EQ(TempDir::Read(App("first.txt")), "first, new");
  EXPECT_EQ(TempDir::Read(App("second.bin")), "second, old");
  EXPECT_FALSE(std::filesystem::exists(App("20")));
  EXPECT_TRUE(Has(946));
  EXPECT_EQ(successes, 0);
  EXPECT_EQ(LeftoverTempFiles(), 0);
}

TEST_F(RunOverServersTest, CancelMidRunLosesNothing) {
  NginxServer nginx(dir / "server", {});
  FaultServer server;
  dir.Write("app/big.bin", "big, old");
  Publish("[update]\nunconditional=1\n[files]\ncount=1\n"
          "[file1]\nurl=" + server.Url("/trickle/1000000/4096/5") + "\ntargetdir={APP}\n");
  engine.SetUpdateType(httpUpdate);
  engine.SetURL(nginx.HttpUrl("/quilvo.inf"));
  int lastSize = 0, lastPos = 0;
  engine.OnFileProgress = [&](TDizUvoded&, const std::string&, int pos, int size) {
    lastSize = size;
    lastPos = pos;
  };
  engine.OnProgressCancel = [&](TDizUvoded&, bool& cancel) {
    if (lastSize == 1000000 && lastPos >= 8192) cancel = true;
  };
  engine.DoUpdate();
  EXPECT_TRUE(engine.Cancelled());
  EXPECT_TRUE(Has(964));
  EXPECT_EQ(TempDir::Read(App("big.bin")), "big, old");
  EXPECT_FALSE(std::filesystem::exists(App("5")));
  EXPECT_EQ(successes, 0);
  EXPECT_EQ(LeftoverTempFiles(), 0);
}

// A server that sends far more than the control file announced for a file: the download is
// cut off, the old file stays, the other files still arrive, and the run is no success.
TEST_F(RunOverServersTest, BodyBeyondTheAnnouncedSizeIsNotInstalled) {
  NginxServer nginx(dir / "server", {});
  FaultServer server;
  dir.Write("server/small.txt", "small, new");
  dir.Write("app/small.txt", "small, old");
  dir.Write("app/big.bin", "big, old");
  Publish("[update]\nunconditional=1\n[files]\ncount=2\n"
          "[file1]\nurl=" + server.Url("/no-length/5000000?big.bin") +
          "\ntargetdir={APP}\nfilesize=20480\nnewsize=5000000\n"
          "[file2]\nurl=" + nginx.HttpUrl("/small.txt") + "\ntargetdir={APP}\nfilesize=10\n");
  engine.SetUpdateType(httpUpdate);
  engine.SetURL(nginx.HttpUrl("/quilvo.inf"));
  engine.DoUpdate();
  const std::string big = TempDir::Read(App("big.bin"));
  EXPECT_TRUE(big == "big, old") << big.size() << " bytes in place";
  EXPECT_EQ(TempDir::Read(App("small.txt")), "small, new");
  EXPECT_TRUE(Has(946));
  EXPECT_EQ(successes, 0);
  EXPECT_EQ(LeftoverTempFiles(), 0);
}

// The announced size of a file entry bounds that file's download only: the next file of the
// run, and the control file of the next run on the same engine, are fetched without it. Each
// row is a run over nginx; a second run then fetches a control file larger than any size the
// first run announced.
TEST_F(RunOverServersTest, AnAnnouncedSizeBoundsItsOwnDownloadOnly) {
  struct Entry {
    const char* name;
    size_t body;      // bytes the server has
    size_t fileSize;  // announced; 0: none
    bool installed;
  };
  struct Case {
    const char* name;
    std::vector<Entry> entries;
  };
  const Case cases[] = {
      {"a small limit, then a larger file without one",
       {{"a.bin", 1000, 2000, true}, {"b.bin", 100000, 0, true}}},
      {"a small limit, then a larger file with a larger one",
       {{"a.bin", 1000, 2000, true}, {"b.bin", 100000, 150000, true}}},
      {"exactly at the limit, then a larger file without one",
       {{"a.bin", 2000, 2000, true}, {"b.bin", 100000, 0, true}}},
      {"a file beyond its limit, then a larger one without a limit",
       {{"a.bin", 5000, 2000, false}, {"b.bin", 100000, 0, true}}},
      {"a limit on the last file only", {{"a.bin", 100000, 0, true}, {"b.bin", 100, 200, true}}},
  };
  NginxServer nginx(dir / "server", {});
  engine.SetUpdateType(httpUpdate);
  engine.SetURL(nginx.HttpUrl("/quilvo.inf"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string ini =
        "[update]\nunconditional=1\n[files]\ncount=" + std::to_string(c.entries.size()) + "\n";
    size_t largestLimit = 0;
    bool allInstalled = true;
    for (size_t i = 0; i < c.entries.size(); ++i) {
      const Entry& e = c.entries[i];
      dir.Write(std::string("server/") + e.name, std::string(e.body, e.name[0]));
      dir.Write(std::string("app/") + e.name, "old");
      ini += "[file" + std::to_string(i + 1) +
             "]\nurl=" + nginx.HttpUrl(std::string("/") + e.name) + "\ntargetdir={APP}\n";
      if (e.fileSize) ini += "filesize=" + std::to_string(e.fileSize) + "\n";
      largestLimit = std::max(largestLimit, e.fileSize);
      allInstalled = allInstalled && e.installed;
    }
    Publish(ini);
    engine.reports.clear();
    int before = successes;
    engine.DoUpdate();
    for (const Entry& e : c.entries) {
      SCOPED_TRACE(e.name);
      const std::string got = TempDir::Read(App(e.name));
      if (e.installed) {
        EXPECT_TRUE(got == std::string(e.body, e.name[0])) << got.size() << " bytes in place";
      } else {
        EXPECT_EQ(got, "old");
      }
    }
    EXPECT_EQ(successes, before + (allInstalled ? 1 : 0));

    // The next run's control file is larger than any size announced above.
    SCOPED_TRACE("the next run");
    dir.Write("server/c.txt", "c, new");
    dir.Write("app/c.txt", "c, old");
    std::string next =
        "[update]\nunconditional=1\n[files]\ncount=1\n[file1]\nurl=" + nginx.HttpUrl("/c.txt") +
        "\ntargetdir={APP}\n";
    while (next.size() <= largestLimit + 1000) next += "; padding, as a long comment would be\n";
    Publish(next);
    engine.reports.clear();
    before = successes;
    engine.DoUpdate();
    EXPECT_EQ(TempDir::Read(App("c.txt")), "c, new");
    EXPECT_EQ(successes, before + 1);
    EXPECT_EQ(LeftoverTempFiles(), 0);
  }
}

// The installation's data folder is a tiny file system that the new file does not fit in.
TEST_F(RunOverServersTest, FullDiskLosesNothing) {
  // ctest runs this case as root of a namespace of its own (support/run_privileged.sh).
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root: run it with ctest, or as root";
  const std::string data = dir / "app/data";
  std::filesystem::create_directories(data);
  ASSERT_EQ(mount("tmpfs", data.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{data};
  dir.Write("app/data/table.dat", "table, old");
  dir.Write("server/table.dat", std::string(1 << 20, 'n'));
  Publish("[update]\nunconditional=1\n[files]\ncount=1\n"
          "[file1]\nurl=$SRV/table.dat\ntargetdir={APP}\\data\n");
  engine.DoUpdate();
  EXPECT_EQ(TempDir::Read(data + "/table.dat"), "table, old");
  EXPECT_EQ(successes, 0) << "a file that could not be put in place is no success";
  EXPECT_EQ(LeftoverTempFiles(), 0);
}

}  // namespace
}  // namespace quilvo
