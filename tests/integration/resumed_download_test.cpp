// Downloads that break off and are taken up again by the next run: over HTTP with a server
// that cuts the connection mid-body and honours ranges (or not), and over FTP (pyftpdlib, REST).
// Whatever the way, the installed file is the server's file byte for byte, and nothing partial
// is ever in place.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "servers.h"
#include "update_run_fixture.h"

namespace quilvo {
namespace {

using testing::FaultServer;
using testing::FtpServer;
using testing::NginxServer;
using testing::TempDir;
using testing::UpdateRunFixture;

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

class ResumedDownloadTest : public UpdateRunFixture {
 protected:
  void SetUp() override {
    UpdateRunFixture::SetUp();
    env.internetRoute = true;
  }
  // The partial files the installation keeps.
  int KeptPartials() const {
    const auto folder = dir / "state/quilvo/partial";
    if (!std::filesystem::exists(folder)) return 0;
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) n += e.is_directory();
    return n;
  }
};

// The fault server's log of /file/ requests: "NAME RANGE IF-RANGE STATUS" per line.
std::vector<std::string> FileRequests(const std::string& folder) {
  std::vector<std::string> out;
  std::istringstream in(TempDir::Read(folder + "/requests.log"));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST_F(ResumedDownloadTest, ABrokenOffDownloadIsTakenUpByTheNextRun) {
  const std::string v1 = RandomBytes(1 << 20, 1);
  const std::string v2 = RandomBytes(700000, 2);
  struct Row {
    const char* name;
    bool resume;
    enum { kSame, kChanged, kNoRanges } server;
    // The second run's request as the server logged it: the range asked for, whether it
    // named a validator (the server's ETag), and the answer.
    const char* range;
    bool ifRange;
    int status;
    bool atomic = false;
  };
  const Row rows[] = {
      {"the rest only", true, Row::kSame, "bytes=600000-", true, 206},
      {"file changed on the server", true, Row::kChanged, "bytes=600000-", true, 200},
      {"server without ranges", true, Row::kNoRanges, "bytes=600000-", true, 200},
      {"resuming turned off", false, Row::kSame, "-", false, 200},
      // The undo of the cut run leaves the kept bytes alone: they are not the installation's.
      {"all or nothing", true, Row::kSame, "bytes=600000-", true, 206, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir files;
    NginxServer nginx(dir / "server", {});
    FaultServer server(0, files.path());
    files.Write("big.bin", v1);
    files.Write("big.bin.cut", "600000");
    dir.Write("app/big.bin", "big, old");
    auto publish = [&](const std::string& content) {
      Publish("[update]\nunconditional=1\n[files]\ncount=1\n[file1]\nurl=" +
              server.Url("/file/big.bin") +
              "\ntargetdir={APP}\nfilesize=" + std::to_string(content.size()) + "\n");
    };
    publish(v1);
    engine.SetUpdateType(httpUpdate);
    engine.SetURL(nginx.HttpUrl("/quilvo.inf"));
    engine.SetResumeDownloads(row.resume);
    engine.SetAtomic(row.atomic);
    const int before = successes;
    engine.DoUpdate();
    ASSERT_EQ(successes, before) << "the cut run succeeded";
    EXPECT_EQ(TempDir::Read(App("big.bin")), "big, old");
    EXPECT_EQ(KeptPartials(), row.resume ? 1 : 0);

    std::string expected = v1;
    if (row.server == Row::kChanged) {
      files.Write("big.bin", v2);
      expected = v2;
      publish(v2);
    }
    if (row.server == Row::kNoRanges) files.Write("big.bin.norange", "");
    engine.DoUpdate();
    EXPECT_EQ(successes, before + 1);
    EXPECT_TRUE(TempDir::Read(App("big.bin")) == expected) << "the installed file differs";
    EXPECT_EQ(KeptPartials(), 0);
    const auto requests = FileRequests(files.path());
    ASSERT_EQ(requests.size(), 2u);
    std::istringstream fields(requests[1]);
    std::string name, range, ifRange;
    int status = 0;
    fields >> name >> range >> ifRange >> status;
    EXPECT_EQ(range, row.range) << requests[1];
    EXPECT_EQ(ifRange.rfind("\"", 0) == 0, row.ifRange) << requests[1];
    EXPECT_EQ(status, row.status) << requests[1];
    std::filesystem::remove(App("big.bin"));
  }
}

// A run cancelled mid-file over FTP keeps what arrived; the next run asks the server for the
// rest only (REST), and the file in place is whole.
TEST_F(ResumedDownloadTest, FtpTakesUpWhereTheCancelledRunStopped) {
  const std::string content = RandomBytes(3 << 20, 3);
  dir.Write("server/product/big.bin", content);
  dir.Write("server/product/quilvo.inf",
            "[update]\nunconditional=1\n[files]\ncount=1\n[file1]\nurl=big.bin\n"
            "targetdir={APP}\n");
  dir.Write("app/big.bin", "big, old");
  FtpServer server(dir / "server", {});
  engine.SetUpdateType(ftpUpdate);
  engine.SetHost("127.0.0.1");
  engine.SetPort(server.Port());
  engine.SetFTPPassive(true);
  engine.SetFTPDirectory("product");
  engine.SetUserID("quser");
  engine.SetPassword("qpass");
  engine.SetURL("quilvo.inf");

  int firstPos = -1, lastPos = 0;
  bool cancel = true;
  engine.OnFileProgress = [&](TDizUvoded&, const std::string&, int pos, int size) {
    if (size != static_cast<int>(content.size())) return;
    if (firstPos < 0) firstPos = pos;
    lastPos = pos;
  };
  engine.OnProgressCancel = [&](TDizUvoded&, bool& c) {
    if (cancel && lastPos >= (1 << 20)) c = true;
  };
  engine.DoUpdate();
  ASSERT_TRUE(engine.Cancelled());
  EXPECT_EQ(TempDir::Read(App("big.bin")), "big, old");
  ASSERT_EQ(KeptPartials(), 1);
  const int keptAt = lastPos;

  cancel = false;
  firstPos = -1;
  const int before = successes;
  engine.DoUpdate();
  EXPECT_EQ(successes, before + 1);
  EXPECT_TRUE(TempDir::Read(App("big.bin")) == content) << "the installed file differs";
  // The first bytes reported are already past the kept ones: they were not fetched again.
  EXPECT_GT(firstPos, keptAt);
  EXPECT_EQ(KeptPartials(), 0);
}

}  // namespace
}  // namespace quilvo
