// An installation, a temporary folder and an update "server" folder under one TempDir, with
// an engine pointed at them in file mode, a scripted user who says Yes, and helpers to publish
// control files and files. Tests of other transports swap the URL for a server's address.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fake_env.h"
#include "recording_engine.h"
#include "scripted_ui.h"
#include "temp_dir.h"

namespace quilvo::testing {

// An installation of its own, for one row of a table of runs: folders, a scripted user and an
// engine in file mode, with the control file at server/quilvo.inf.
struct Installation {
  explicit Installation(const FakeSystemEnv& base, TDizUvodedUpdate mode = wuuSilent) : env(base) {
    std::filesystem::create_directories(dir / "app");
    env.programPath = dir / "app/Quilvo2.exe";
    // Journals and kept control files stay inside the test's folder.
    env.vars["XDG_STATE_HOME"] = dir / "state";
    engine.SetSystemEnv(&env);
    engine.SetUiServices(&ui);
    engine.SetUiDispatcher(&ui);
    engine.SetAppLifecycle(&ui);
    engine.SetUpdateType(fileUpdate);
    engine.SetUpdateUpdate(mode);
    engine.SetURL(dir / "server/quilvo.inf");
  }
  // Writes the control file; "$SRV" in it stands for the server folder.
  void Publish(std::string ini) {
    const std::string server = dir / "server";
    for (size_t p; (p = ini.find("$SRV")) != std::string::npos;) ini.replace(p, 4, server);
    dir.Write("server/quilvo.inf", ini);
  }
  // Whether the user saw a call whose record starts with prefix ("ShowEULA", "AskYesNo").
  bool Called(const std::string& prefix) const {
    const auto calls = ui.Calls();
    return std::any_of(calls.begin(), calls.end(),
                       [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  }
  bool Installed(const std::string& name) const {
    return std::filesystem::exists(dir / ("app/" + name));
  }

  TempDir dir;
  FakeSystemEnv env;
  ScriptedUi ui;
  RecordingEngine engine;
};

class UpdateRunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"app", "tmp", "server", "docs"}) {
      std::filesystem::create_directories(dir / d);
    }
    chmod((dir / "tmp").c_str(), 0700);
    env.programPath = dir / "app/Quilvo2.exe";
    env.temp = dir / "tmp/";
    env.documents = dir / "docs";
    // Journals and kept control files stay inside the test's folder.
    env.vars["XDG_STATE_HOME"] = dir / "state";
    engine.SetSystemEnv(&env);
    engine.SetUiServices(&ui);
    engine.SetUiDispatcher(&ui);
    engine.SetAppLifecycle(&ui);
    engine.SetUpdateType(fileUpdate);
    engine.SetURL(dir / "server/quilvo.inf");
    engine.SetUpdateUpdate(wuuSilent);
    engine.SetExtractCAB(true);
    engine.OnSuccess = [this](TDizUvoded&) { ++successes; };
  }

  // Writes the control file; "$SRV" in it stands for the server folder.
  void Publish(std::string ini) {
    const std::string server = dir / "server";
    for (size_t p; (p = ini.find("$SRV")) != std::string::npos;) ini.replace(p, 4, server);
    dir.Write("server/quilvo.inf", ini);
  }
  std::string Server(const std::string& name) const { return dir / ("server/" + name); }
  std::string App(const std::string& name) const { return dir / ("app/" + name); }
  // A file in the download folder of the last run (each run has its own in the private
  // temporary folder), or in the private temporary folder itself before any run.
  std::string Tmp(const std::string& name) const {
    return engine.RunTempFolder().empty() ? dir / ("tmp/" + name) : engine.RunTempFolder() + name;
  }

  bool Has(int ident) const {
    const auto ids = engine.Idents();
    return std::find(ids.begin(), ids.end(), ident) != ids.end();
  }
  // The first report with this number, or null.
  const StatusReport* FindReport(int ident) const {
    for (const auto& r : engine.reports) {
      if (r.ident == ident) return &r;
    }
    return nullptr;
  }
  // The content of a file that a started program writes, once it has written it (at most 2 s);
  // empty when it never does.
  static std::string WaitForFile(const std::string& path) {
    for (int i = 0; i < 100; ++i) {
      std::error_code ec;
      if (std::filesystem::file_size(path, ec) > 0 && !ec) return TempDir::Read(path);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }
  // The reports with these numbers, in the order they were made.
  std::vector<int> Only(std::initializer_list<int> wanted) const {
    std::vector<int> out;
    for (int id : engine.Idents()) {
      if (std::find(wanted.begin(), wanted.end(), id) != wanted.end()) out.push_back(id);
    }
    return out;
  }
  // The questions the user was asked.
  std::vector<std::string> Questions() const {
    std::vector<std::string> out;
    for (const auto& c : ui.Calls()) {
      if (c.rfind("AskYesNo(", 0) == 0) out.push_back(c);
    }
    return out;
  }

  TempDir dir;
  FakeSystemEnv env;
  ScriptedUi ui;
  RecordingEngine engine;
  int successes = 0;
};

// Puts a folder in front of PATH for the life of the object: programs that the engine looks
// up by bare name (the browser, the patch tool) are found on PATH and nowhere else.
class PathPrefix {
 public:
  explicit PathPrefix(const std::string& folder) {
    const char* old = std::getenv("PATH");
    m_old = old ? old : "";
    setenv("PATH", (folder + ":" + m_old).c_str(), 1);
  }
  ~PathPrefix() { setenv("PATH", m_old.c_str(), 1); }
  PathPrefix(const PathPrefix&) = delete;
  PathPrefix& operator=(const PathPrefix&) = delete;

 private:
  std::string m_old;
};

}  // namespace quilvo::testing
