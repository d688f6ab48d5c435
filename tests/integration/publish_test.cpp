// quilvo-publish build, end to end: a release folder built from a skeleton and served by nginx
// as it is, then installed by quilvo-update with the maker's key. What the tool computes must
// agree with what the engine computes: the installed files are the release's, and the next
// run finds the installation current. Bad skeletons are refused with the file and line, and
// leave the output folder as it was.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "servers.h"
#include "temp_dir.h"

namespace quilvo {
namespace {

using testing::NginxServer;
using testing::TempDir;

std::string Q(const std::string& s) {
  return "'" + s + "'";
}

// Runs a command with its output in *out; its exit status.
int Shell(const std::string& command, std::string* out = nullptr) {
  TempDir tmp;
  const int rc = std::system((command + " > " + Q(tmp / "out") + " 2>&1").c_str());
  if (out) *out = TempDir::Read(tmp / "out");
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

const std::string kPublish = Q(QUILVO_PUBLISH);
const std::string kUpdate = Q(QUILVO_UPDATE_BIN);

constexpr char kSkeleton[] =
    "[update]\n"
    "signature=DizUvoded\n"
    "descr=Release of the demo program\n"
    "localversion={APP}\\demo-app\n"
    "[whatsnew]\n"
    "file=whatsnew.txt\n"
    "[files]\n"
    "count=4\n"
    "[file1]\n"
    "url=demo-app\n"
    "targetdir={APP}\n"
    "localversion={APP}\\demo-app\n"
    "descr=The program\n"
    "[file2]\n"
    "url=data.tx_\n"
    "compressed=1\n"
    "targetdir={APP}\n"
    "localversion={APP}\\data.txt\n"
    "[file3]\n"
    "url=reports.cab\n"
    "compressed=1\n"
    "targetdir={APP}\\reports\n"
    "[file4]\n"
    "url=layouts.cab\n"
    "compressed=1\n"
    "targetdir={APP}\\layouts\n";

class PublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "from");
    std::filesystem::copy_file(QUILVO_DEMO_APP_NEW, dir / "from/demo-app");
    dir.Write("from/data.txt", "the release's data table\n" + std::string(5000, 't'));
    dir.Write("from/whatsnew.txt", "What is new in 2.5\n");
    dir.Write("cabsrc/layout.rpt", "report layout 2.5\n");
    EXPECT_EQ(Shell("cd " + Q(dir / "cabsrc") + " && gcab -c " + Q(dir / "from/reports.cab") +
                    " layout.rpt"),
              0);
    // A cabinet that the tool writes, of the folder of its name.
    dir.Write("from/layouts/yearly.rpt", "yearly layout 2.5\n");
    dir.Write("from/layouts/sub/weekly.rpt", std::string(70000, 'w'));
    dir.Write("quilvo.inf", kSkeleton);
    EXPECT_EQ(Shell(kPublish + " keygen -p " + Q(dir / "k.pub") + " -s " + Q(dir / "k.key")), 0);
    // The installation, at the old version.
    std::filesystem::create_directories(dir / "app");
    std::filesystem::copy_file(QUILVO_DEMO_APP_OLD, dir / "app/demo-app");
    dir.Write("app/data.txt", "the old data table\n");
  }
  std::string Update(const std::string& url, int* code) {
    std::string out;
    *code = Shell("TMPDIR=" + Q(dir / "tmp") + " HOME=" + Q(dir / "home") + " " + kUpdate +
                      " --yes --public-key @" + Q(dir / "k.pub") + " --app-dir " + Q(dir / "app") +
                      " " + Q(url),
                  &out);
    return out;
  }
  TempDir dir;
};

TEST_F(PublishTest, ABuiltReleaseInstallsAndIsThenCurrent) {
  std::filesystem::create_directories(dir / "tmp");
  std::filesystem::create_directories(dir / "home");
  std::filesystem::create_directories(dir / "www");
  NginxServer server(dir / "www", {});
  std::string out;
  ASSERT_EQ(Shell(kPublish + " build " + Q(dir / "quilvo.inf") + " " + Q(dir / "from") + " " +
                      Q(dir / "www/release") + " --base-url " + Q(server.HttpUrl("/release")) +
                      " -s " + Q(dir / "k.key"),
                  &out),
            0)
      << out;
  // The stock tool checks the signature too.
  if (Shell("command -v minisign") == 0) {
    EXPECT_EQ(
        Shell("minisign -V -q -p " + Q(dir / "k.pub") + " -m " + Q(dir / "www/release/quilvo.inf")),
        0);
  }
  int code = 0;
  out = Update(server.HttpUrl("/release/quilvo.inf"), &code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find("Update installed."), std::string::npos) << out;
  EXPECT_EQ(TempDir::Read(dir / "app/demo-app"), TempDir::Read(dir / "from/demo-app"));
  EXPECT_EQ(TempDir::Read(dir / "app/data.txt"), TempDir::Read(dir / "from/data.txt"));
  EXPECT_EQ(TempDir::Read(dir / "app/reports/layout.rpt"), "report layout 2.5\n");
  EXPECT_EQ(TempDir::Read(dir / "app/layouts/yearly.rpt"), "yearly layout 2.5\n");
  EXPECT_EQ(TempDir::Read(dir / "app/layouts/sub/weekly.rpt"), std::string(70000, 'w'));
  out = Update(server.HttpUrl("/release/quilvo.inf"), &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("the installation is current"), std::string::npos) << out;
}

// A release built with --previous carries a patch from the previous version of each file that
// changed. A client that applies patches and has exactly that version fetches the patch
// instead of the whole file; any other client fetches the whole file. Either way the
// installed file is the release's.
TEST_F(PublishTest, APatchFromThePreviousReleaseTravelsInsteadOfTheWholeFile) {
  std::filesystem::create_directories(dir / "tmp");
  std::filesystem::create_directories(dir / "home");
  std::filesystem::create_directories(dir / "www");
  std::filesystem::create_directories(dir / "previous");
  std::filesystem::copy_file(QUILVO_DEMO_APP_OLD, dir / "previous/demo-app");
  dir.Write("patched.inf",
            "[update]\nsignature=DizUvoded\nlocalversion={APP}\\demo-app\n"
            "[files]\ncount=1\n[file1]\nurl=demo-app\n"
            "targetdir={APP}\nlocalversion={APP}\\demo-app\n");
  NginxServer server(dir / "www", {});
  std::string out;
  ASSERT_EQ(Shell(kPublish + " build " + Q(dir / "patched.inf") + " " + Q(dir / "from") + " " +
                      Q(dir / "www/release") + " --base-url " + Q(server.HttpUrl("/release")) +
                      " -s " + Q(dir / "k.key") + " --previous " + Q(dir / "previous"),
                  &out),
            0)
      << out;
  ASSERT_TRUE(std::filesystem::exists(dir / "www/release/demo-app.PAT"));
  EXPECT_LT(std::filesystem::file_size(dir / "www/release/demo-app.PAT"),
            std::filesystem::file_size(dir / "from/demo-app") / 4);

  const std::string whole = server.HttpUrl("/release/demo-app") + "\n";
  const std::string patch = server.HttpUrl("/release/demo-app.PAT") + "\n";
  struct Case {
    const char* name;
    bool patches;
    std::string installed;  // the installation's demo-app before the run
    bool patchFetched;
    bool damaged = false;  // the patch on the server is not the one signed
  } cases[] = {
      {"patches applied, the previous version installed", true, TempDir::Read(QUILVO_DEMO_APP_OLD),
       true},
      {"patches applied, another version installed", true, "a version of its own", false},
      {"patches not applied", false, TempDir::Read(QUILVO_DEMO_APP_OLD), false},
      {"a damaged patch", true, TempDir::Read(QUILVO_DEMO_APP_OLD), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("app/demo-app", c.installed);
    if (c.damaged) {
      std::string bytes = TempDir::Read(dir / "www/release/demo-app.PAT");
      bytes[bytes.size() / 2] ^= 0x20;
      dir.Write("www/release/demo-app.PAT", bytes);
    }
    int code = 0;
    out =
        Shell("TMPDIR=" + Q(dir / "tmp") + " HOME=" + Q(dir / "home") + " " + kUpdate + " --yes" +
                  (c.patches ? " --patches" : "") + " --public-key @" + Q(dir / "k.pub") +
                  " --app-dir " + Q(dir / "app") + " " + Q(server.HttpUrl("/release/patched.inf")),
              &out) == 0
            ? out
            : (code = 1, out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_TRUE(TempDir::Read(dir / "app/demo-app") == TempDir::Read(dir / "from/demo-app"));
    EXPECT_EQ(out.find("Download : " + patch) != std::string::npos, c.patchFetched) << out;
    // A patch that is not the one signed is refused, and the whole file comes after all.
    EXPECT_EQ(out.find("Download : " + whole) != std::string::npos, !c.patchFetched || c.damaged)
        << out;
  }
}

TEST_F(PublishTest, BadSkeletonsNameTheFileAndLineAndLeaveTheOutputAlone) {
  dir.Write("out/quilvo.inf", "the release being served\n");
  auto with = [](const std::string& from, const std::string& to) {
    std::string s = kSkeleton;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  struct Case {
    const char* name;
    std::string skeleton;
    std::function<void(const TempDir&)> prepare;
    std::string says;
  } cases[] = {
      {"an entry without url", with("url=demo-app\n", ""), {}, "bad.inf:9: [file1] has no url"},
      {"a count that is no number",
       with("count=4", "count=three"),
       {},
       "bad.inf:8: [files] count=three is not a number"},
      {"compressed without a compressed name",
       with("url=data.tx_", "url=data.txt"),
       {},
       "bad.inf:16: [file2] compressed=1 needs a name ending in"},
      {"no file for the compressed name", kSkeleton,
       [](const TempDir& d) { std::filesystem::remove(d / "from/data.txt"); },
       "bad.inf:15: [file2] data.tx_ is the compressed form of one file data.tx? in"},
      {"two files for the compressed name", kSkeleton,
       [](const TempDir& d) { d.Write("from/data.txx", "another"); }, "there are several"},
      {"a missing file",
       with("url=demo-app\n", "url=nothing.bin\n"),
       {},
       "bad.inf:10: cannot read"},
      {"a localversion outside the installation",
       with("localversion={APP}\\demo-app\n[whatsnew]", "localversion={WIN}\\x\n[whatsnew]"),
       {},
       "bad.inf:4: [update] localversion={WIN}\\x is not a file of the installation"},
      {"two entries published under one name",
       with("url=reports.cab", "url=demo-app\ncompressed=0"),
       {},
       "two entries would both be published as demo-app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir from;
    dir.Write("bad.inf", c.skeleton);
    if (c.prepare) c.prepare(dir);
    std::string out;
    EXPECT_EQ(Shell(kPublish + " build " + Q(dir / "bad.inf") + " " + Q(dir / "from") + " " +
                        Q(dir / "out"),
                    &out),
              1);
    EXPECT_NE(out.find(c.says == std::string() ? "?" : c.says), std::string::npos) << out;
    EXPECT_EQ(TempDir::Read(dir / "out/quilvo.inf"), "the release being served\n");
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_EQ(e.path().filename().string().find(".building-"), std::string::npos) << e.path();
    // Undo what prepare did.
    std::filesystem::remove(dir / "from/data.txx");
    dir.Write("from/data.txt", "the release's data table\n" + std::string(5000, 't'));
  }
}

}  // namespace
}  // namespace quilvo
