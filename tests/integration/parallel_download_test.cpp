// Runs that fetch several files at once (Parallel > 1) over nginx and the fault server: the
// files ahead really are fetched while an earlier one is still coming, yet the run installs
// and reports exactly what the one-at-a-time run does, and a cancel or an all-or-nothing
// failure leaves neither a partial file in place nor a temporary one behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "servers.h"
#include "update_run_fixture.h"

namespace quilvo {
namespace {

using testing::FaultServer;
using testing::NginxServer;
using testing::TempDir;
using testing::UpdateRunFixture;

class ParallelDownloadTest : public UpdateRunFixture {
 protected:
  void SetUp() override {
    UpdateRunFixture::SetUp();
    env.internetRoute = true;
    engine.SetUpdateType(httpUpdate);
    engine.SetParallel(4);
  }
  int LeftoverTempFiles() const {
    int n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
      n += e.path().filename().string().rfind("WUPD", 0) == 0;
    return n;
  }
  // The installation as it was before any run: "old N" in every file.
  void ResetInstallation(int files) {
    std::filesystem::remove_all(dir / "app");
    for (int i = 1; i <= files; ++i)
      dir.Write("app/f" + std::to_string(i), "old " + std::to_string(i));
  }
};

std::string Bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// A release of nine files over nginx, one of them missing on the server, the first of them
// slow (from the fault server): fetched one at a time and four at a time, the run ends with
// the same files in place and the same status reports in the same order; only the side by
// side run has the files after the slow one before the slow one is complete.
TEST_F(ParallelDownloadTest, SideBySideRunInstallsAndReportsAsTheSequentialOne) {
  NginxServer nginx(dir / "server", {});
  FaultServer slow;
  constexpr int kFiles = 9;
  std::string ini = "[update]\nunconditional=1\n[files]\ncount=" + std::to_string(kFiles) + "\n";
  for (int i = 1; i <= kFiles; ++i) {
    const std::string name = "f" + std::to_string(i);
    std::string url = nginx.HttpUrl("/" + name);
    if (i == 1) url = slow.Url("/trickle/200000/16384/40?f1");
    if (i != 1 && i != 5) dir.Write("server/" + name, Bytes(1000 * i * i, i));
    ini += "[file" + std::to_string(i) + "]\nurl=" + url + "\ntargetdir={APP}\n";
  }
  Publish(ini);
  engine.SetURL(nginx.HttpUrl("/quilvo.inf"));

  struct Outcome {
    std::vector<std::pair<int, std::string>> reports;
    std::vector<std::string> files;
    size_t fetchedBeforeTheSlowOneWasDone = 0;
  };
  auto run = [&](int parallel) {
    ResetInstallation(kFiles);
    engine.reports.clear();
    engine.SetParallel(parallel);
    Outcome out;
    engine.OnFileDownloaded = [&](TDizUvoded&, const std::string& file) {
      if (std::filesystem::path(file).filename() == "f1") {
        for (const auto& r : nginx.Requests())
          out.fetchedBeforeTheSlowOneWasDone += r.path.rfind("/f", 0) == 0;
      }
    };
    engine.DoUpdate();
    for (const auto& r : engine.reports) out.reports.emplace_back(r.ident, r.param);
    for (int i = 1; i <= kFiles; ++i)
      out.files.push_back(TempDir::Read(App("f" + std::to_string(i))));
    EXPECT_EQ(LeftoverTempFiles(), 0);
    return out;
  };
  const Outcome one = run(1);
  const Outcome four = run(4);
  EXPECT_EQ(one.fetchedBeforeTheSlowOneWasDone, 0u);
  EXPECT_GE(four.fetchedBeforeTheSlowOneWasDone, 3u);
  EXPECT_EQ(four.files, one.files);
  EXPECT_EQ(four.files[1], Bytes(4000, 2));
  EXPECT_EQ(four.files[4], "old 5") << "the missing file is not replaced";
  ASSERT_EQ(four.reports.size(), one.reports.size());
  for (size_t i = 0; i < one.reports.size(); ++i) {
    EXPECT_EQ(four.reports[i], one.reports[i]) << "report " << i;
  }
  EXPECT_EQ(successes, 0) << "a missing file makes neither run a success";
}

// While files come side by side, the run ends early: cancelled by the user, or stopped by an
// all-or-nothing file that failed. Every file is old, nothing is left behind.
TEST_F(ParallelDownloadTest, AnEarlyEndLeavesNothingPartial) {
  NginxServer nginx(dir / "server", {});
  FaultServer slow;
  dir.Write("server/f1", Bytes(5000, 1));
  struct Row {
    const char* name;
    bool cancel;
  };
  for (const Row& row : {Row{"cancel", true}, Row{"all or nothing, a file fails", false}}) {
    SCOPED_TRACE(row.name);
    ResetInstallation(5);
    // The second file fails at once in the all-or-nothing row; in the cancel row it is slow.
    const std::string second =
        row.cancel ? slow.Url("/trickle/300000/4096/20?f2") : nginx.HttpUrl("/missing/f2");
    Publish(
        "[update]\nunconditional=1\n[files]\ncount=5\n"
        "[file1]\nurl=" +
        nginx.HttpUrl("/f1") +
        "\ntargetdir={APP}\n"
        "[file2]\nurl=" +
        second +
        "\ntargetdir={APP}\n"
        "[file3]\nurl=" +
        slow.Url("/trickle/300000/4096/20?f3") +
        "\ntargetdir={APP}\n"
        "[file4]\nurl=" +
        slow.Url("/trickle/300000/4096/20?f4") +
        "\ntargetdir={APP}\n"
        "[file5]\nurl=" +
        slow.Url("/trickle/300000/4096/20?f5") + "\ntargetdir={APP}\n");
    engine.SetURL(nginx.HttpUrl("/quilvo.inf"));
    engine.SetAtomic(!row.cancel);
    engine.OnFileProgress = [&](TDizUvoded&, const std::string& file, int pos, int) {
      if (row.cancel && std::filesystem::path(file).filename() == "f2" && pos >= 16384)
        engine.Cancel();
    };
    engine.DoUpdate();
    EXPECT_EQ(engine.Cancelled(), row.cancel);
    for (int i = 2; i <= 5; ++i) {
      EXPECT_EQ(TempDir::Read(App("f" + std::to_string(i))), "old " + std::to_string(i));
    }
    // All or nothing undoes the first file too; a cancel without it keeps what was complete.
    EXPECT_EQ(TempDir::Read(App("f1")), row.cancel ? Bytes(5000, 1) : "old 1");
    EXPECT_EQ(LeftoverTempFiles(), 0);
    EXPECT_EQ(successes, 0);
  }
}

}  // namespace
}  // namespace quilvo
