// Signed releases over nginx: with the maker's public key set, every way of tampering with a
// release is refused with its own report, nothing is installed, the old files stay byte for
// byte, and a control file that is refused has nothing of it acted on (its runbefore program,
// which would leave a mark, never runs). Without a key, runs are as they always were.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "engine/status_codes.h"
#include "platform/settings_store.h"
#include "servers.h"
#include "signing/minisign.h"
#include "signing/sha256.h"
#include "update_run_fixture.h"

// Releases are written as designated initializers of the fields that differ.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace quilvo {
namespace {

using signing::SignatureForm;
using testing::NginxServer;
using testing::TempDir;
using testing::UpdateRunFixture;

constexpr char kOld[] = "the installed data, version 4\n";
constexpr char kNew[] = "the published data, version 5\n";

// What the maker publishes: the control file's parts, signed by the maker's key unless an
// attack says otherwise.
struct Release {
  std::string serial = "5";
  std::string rollout;  // empty: none
  std::string expires;  // empty: none
  bool withSha256 = true;
  std::string data = kNew;
  bool licence = false;  // a licence text, with its sha256
};

class SignedReleaseTest : public UpdateRunFixture {
 public:
  void SetUp() override {
    UpdateRunFixture::SetUp();
    env.internetRoute = true;
    env.userSettings = dir / "config/registry.ini";
    std::tie(pub, sec) = signing::GenerateKeyPair();
    std::tie(otherPub, otherSec) = signing::GenerateKeyPair();
    dir.Write("app/data.txt", kOld);
    // The action before the update leaves a mark: it shows whether the control file was used.
    dir.Write("bin/mark.sh", "#!/bin/sh\necho ran > \"" + dir / "mark" + "\"\n");
    chmod((dir / "bin/mark.sh").c_str(), 0755);
    engine.SetUpdateType(httpUpdate);
    engine.SetUseWinTempDir(true);
    engine.SetPublicKeys({pub});
  }

  std::string ControlFile(const Release& r) {
    std::string ini = "[update]\nsignature=DizUvoded\nunconditional=1\nserial=" + r.serial + "\n";
    if (!r.expires.empty()) ini += "expires=" + r.expires + "\n";
    if (!r.rollout.empty()) ini += "rollout=" + r.rollout + "\n";
    ini += "[action]\nrunbefore=" + dir / "bin/mark.sh" + "\n";
    if (r.licence) {
      std::string error;
      dir.Write("sha/eula.txt", "the licence\n");
      ini += "[eula]\nfile=" + server->HttpUrl("/eula.txt") +
             "\nsha256=" + *signing::Sha256OfFile(dir / "sha/eula.txt", &error) + "\n";
    }
    ini += "[files]\ncount=1\n[file1]\nurl=" + server->HttpUrl("/data.txt") + "\ntargetdir={APP}\n";
    if (r.withSha256) {
      std::string error;
      dir.Write("sha/data.txt", r.data);
      ini += "sha256=" + *signing::Sha256OfFile(dir / "sha/data.txt", &error) + "\n";
    }
    return ini;
  }
  // Publishes the release: its files, its control file and the control file's signature.
  void Publish(const Release& r) {
    dir.Write("server/data.txt", r.data);
    dir.Write("server/eula.txt", "the licence\n");
    const std::string ini = ControlFile(r);
    dir.Write("server/quilvo.inf", ini);
    dir.Write("server/quilvo.inf.minisig",
              signing::FormatSignature(
                  signing::SignData(sec, ini, SignatureForm::kPrehashed, "timestamp:1")));
  }
  // One run; true when it installed the update.
  bool Run() {
    std::filesystem::remove(dir / "mark");
    successes = 0;
    engine.reports.clear();
    engine.SetURL(server->HttpUrl("/quilvo.inf"));
    engine.DoUpdate();
    // The action is started detached: give it the moment it needs to leave its mark.
    for (int i = 0; i < 50 && !std::filesystem::exists(dir / "mark"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return successes == 1;
  }

  signing::PublicKey pub, otherPub;
  signing::SecretKey sec, otherSec;
  std::unique_ptr<NginxServer> server;
  using UpdateRunFixture::dir;
};

TEST_F(SignedReleaseTest, AttacksAreRefusedAndNothingIsInstalled) {
  server = std::make_unique<NginxServer>(dir / "server", NginxServer::Options{});
  struct Case {
    const char* name;
    std::function<void(SignedReleaseTest&)> attack;  // after the release is published
    Release release;
    int status;            // the refusal reported
    bool controlFileUsed;  // the control file passed, a file of it did not
  };
  const std::vector<Case> cases = {
      {"control file changed after signing",
       [](SignedReleaseTest& t) {
         t.dir.Write("server/quilvo.inf",
                     TempDir::Read(t.dir / "server/quilvo.inf") + "[file2]\nurl=x\n");
       },
       {},
       983,
       false},
      {"no signature",
       [](SignedReleaseTest& t) { std::filesystem::remove(t.dir / "server/quilvo.inf.minisig"); },
       {},
       983,
       false},
      {"signed by another key",
       [](SignedReleaseTest& t) {
         t.dir.Write("server/quilvo.inf.minisig",
                     signing::FormatSignature(
                         signing::SignData(t.otherSec, TempDir::Read(t.dir / "server/quilvo.inf"),
                                           SignatureForm::kPrehashed, "timestamp:1")));
       },
       {},
       983,
       false},
      {"a signature over other bytes",
       [](SignedReleaseTest& t) {
         t.dir.Write("server/quilvo.inf.minisig",
                     signing::FormatSignature(signing::SignData(
                         t.sec, "[update]\nserial=5\n", SignatureForm::kPrehashed, "timestamp:1")));
       },
       {},
       983,
       false},
      {"a garbage signature",
       [](SignedReleaseTest& t) { t.dir.Write("server/quilvo.inf.minisig", "not a signature\n"); },
       {},
       983,
       false},
      {"a huge signature",
       [](SignedReleaseTest& t) {
         t.dir.Write("server/quilvo.inf.minisig", std::string(8 << 20, 'A'));
       },
       {},
       983,
       false},
      {"a truncated signature",
       [](SignedReleaseTest& t) {
         const std::string s = TempDir::Read(t.dir / "server/quilvo.inf.minisig");
         t.dir.Write("server/quilvo.inf.minisig", s.substr(0, s.size() - 30));
       },
       {},
       983,
       false},
      {"an expired release",
       [](SignedReleaseTest&) {},
       {.expires = "2020-01-01T00:00:00Z"},
       986,
       false},
      {"a file that is not the one signed",
       [](SignedReleaseTest& t) { t.dir.Write("server/data.txt", "the attacker's data, v5\n"); },
       {},
       984,
       true},
      {"an entry without sha256", [](SignedReleaseTest&) {}, {.withSha256 = false}, 984, true},
      {"a licence that is not the one signed",
       [](SignedReleaseTest& t) { t.dir.Write("server/eula.txt", "other terms\n"); },
       {.licence = true},
       984,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Publish(c.release);
    c.attack(*this);
    EXPECT_FALSE(Run());
    EXPECT_TRUE(Has(c.status)) << "reports: " << engine.reports.size();
    EXPECT_EQ(TempDir::Read(App("data.txt")), kOld);
    EXPECT_EQ(std::filesystem::exists(dir / "mark"), c.controlFileUsed)
        << "the control file's action ran (or did not)";
    if (!c.controlFileUsed) {
      for (const auto& r : engine.reports)
        EXPECT_EQ(r.param.find("data.txt"), std::string::npos)
            << "reported after the refusal: " << r.ident << " " << r.param;
    }
  }
  // The untouched release goes through, and then is current.
  Publish({});
  EXPECT_TRUE(Run());
  EXPECT_EQ(TempDir::Read(App("data.txt")), kNew);
}

// An older release, replayed after a newer one was accepted, would take the installation
// back: its lower serial is refused. The same serial again is fine (a release published
// twice), and a higher one goes on.
// The hourly check of an unchanged release costs the server its headers: the control file
// kept from the last check is asked for conditionally, a 304 reuses it through the same
// reports, and its signature is checked again. A changed release is fetched whole; a kept
// copy changed on disk is not used: the control file is fetched whole instead.
TEST_F(SignedReleaseTest, AnUnchangedControlFileIsAnsweredWithHeadersOnly) {
  server = std::make_unique<NginxServer>(dir / "server", NginxServer::Options{});
  auto controlRequests = [&] {
    std::vector<NginxServer::Served> out;
    for (const NginxServer::Served& r : server->Requests())
      if (r.path == "/quilvo.inf") out.push_back(r);
    return out;
  };
  auto reportTexts = [&] {
    std::vector<std::string> out;
    for (const testing::StatusReport& r : engine.reports)
      out.push_back(std::to_string(r.ident) + " " + r.param);
    return out;
  };
  Publish({.serial = "1"});
  ASSERT_TRUE(Run());
  const std::vector<std::string> fresh = reportTexts();
  ASSERT_TRUE(Run());
  EXPECT_EQ(reportTexts(), fresh);
  std::vector<NginxServer::Served> asked = controlRequests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].status, 200);
  EXPECT_EQ(asked[1].status, 304);
  EXPECT_LT(asked[1].bytesSent, asked[0].bytesSent);

  Publish({.serial = "2", .data = "the third version"});
  // Uploaded later, as a real release is: its validator differs. (One changed within the same
  // second at the same size looks unchanged to nginx; its signature then tells it apart, as
  // OlderReleasesAreNotTakenBack shows.)
  std::filesystem::last_write_time(
      dir / "server/quilvo.inf",
      std::filesystem::last_write_time(dir / "server/quilvo.inf") + std::chrono::seconds(10));
  ASSERT_TRUE(Run());
  EXPECT_EQ(TempDir::Read(App("data.txt")), "the third version");
  asked = controlRequests();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[2].status, 200);

  // The kept copy, changed where it lies; the server still says "unchanged".
  std::string kept;
  for (const auto& f : std::filesystem::recursive_directory_iterator(dir / "state"))
    if (f.path().filename() == "control") kept = f.path().string();
  ASSERT_FALSE(kept.empty());
  std::string bytes = TempDir::Read(kept);
  bytes.replace(bytes.find("serial=2"), 8, "serial=3");
  dir.Write(kept.substr(dir.path().size() + 1), bytes);
  dir.Write("app/data.txt", kOld);
  ASSERT_TRUE(Run());
  asked = controlRequests();
  ASSERT_EQ(asked.size(), 5u);
  EXPECT_EQ(asked[3].status, 304);
  EXPECT_EQ(asked[4].status, 200);
  EXPECT_EQ(TempDir::Read(App("data.txt")), "the third version");
  EXPECT_EQ(TempDir::Read(kept), TempDir::Read(dir / "server/quilvo.inf"));
  EXPECT_FALSE(Has(kStatusSignatureRefused));
}

TEST_F(SignedReleaseTest, OlderReleasesAreNotTakenBack) {
  server = std::make_unique<NginxServer>(dir / "server", NginxServer::Options{});
  Publish({.serial = "6"});
  ASSERT_TRUE(Run());
  dir.Write("app/data.txt", kOld);
  struct Case {
    const char* serial;
    bool installs;
  } cases[] = {{"5", false}, {"", false}, {"6", true}, {"7", true}, {"6", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("serial ") + c.serial);
    dir.Write("app/data.txt", kOld);
    Publish({.serial = c.serial});
    EXPECT_EQ(Run(), c.installs);
    EXPECT_EQ(Has(985), !c.installs);
    EXPECT_EQ(TempDir::Read(App("data.txt")), c.installs ? kNew : kOld);
  }
}

// A phased release reaches the installations whose slice is below its percentage, and
// widening it (the same release again, a higher percentage and serial) reaches the rest.
TEST_F(SignedReleaseTest, PhasedReleasesReachTheirSliceFirst) {
  server = std::make_unique<NginxServer>(dir / "server", NginxServer::Options{});
  struct Case {
    const char* name;
    std::string bucket;  // the installation's stored slice
    std::string rollout;
    std::string serial;
    bool offered;
  } cases[] = {
      {"slice below", "9", "10", "5", true},   {"slice at the limit", "10", "10", "5", false},
      {"slice above", "42", "10", "5", false}, {"widened to reach it", "42", "50", "6", true},
      {"everyone", "99", "100", "5", true},    {"no one", "0", "0", "5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir / "config/registry.ini");
    platform::SettingsStore store(dir / "config/registry.ini");
    ASSERT_TRUE(store.WriteString(engine.RolloutSettingsSection(), "bucket", c.bucket));
    dir.Write("app/data.txt", kOld);
    Publish({.serial = c.serial, .rollout = c.rollout});
    EXPECT_EQ(Run(), c.offered);
    EXPECT_EQ(Has(987), !c.offered);
    EXPECT_EQ(TempDir::Read(App("data.txt")), c.offered ? kNew : kOld);
    EXPECT_EQ(std::filesystem::exists(dir / "mark"), c.offered) << "nothing of it is acted on";
  }
  // An installation without a slice draws one, once, and keeps it.
  std::filesystem::remove(dir / "config/registry.ini");
  Publish({.rollout = "50"});
  Run();
  std::string first, second;
  ASSERT_TRUE(platform::SettingsStore(dir / "config/registry.ini")
                  .ReadString(engine.RolloutSettingsSection(), "bucket", first));
  Run();
  ASSERT_TRUE(platform::SettingsStore(dir / "config/registry.ini")
                  .ReadString(engine.RolloutSettingsSection(), "bucket", second));
  EXPECT_EQ(first, second);
}

// Downloaded straight into the installation (no private temporary folder), a file that is
// not the one signed still never replaces the installed one.
TEST_F(SignedReleaseTest, FilesFetchedIntoTheirFolderAreCheckedFirst) {
  server = std::make_unique<NginxServer>(dir / "server", NginxServer::Options{});
  engine.SetUseWinTempDir(false);
  engine.SetTempDirectory(dir / "tmp");
  Publish({});
  dir.Write("server/data.txt", "the attacker's data, v5\n");
  EXPECT_FALSE(Run());
  EXPECT_TRUE(Has(984));
  EXPECT_EQ(TempDir::Read(App("data.txt")), kOld);
  Publish({});
  EXPECT_TRUE(Run());
  EXPECT_EQ(TempDir::Read(App("data.txt")), kNew);
}

}  // namespace
}  // namespace quilvo
