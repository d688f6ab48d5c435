// An engine wired to a scripted user and to folders of its own: tmp/ is its private temporary
// folder, out/ receives downloads, www/ is what the servers serve.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_env.h"
#include "recording_engine.h"
#include "scripted_ui.h"
#include "temp_dir.h"

namespace quilvo::testing {

class EngineFixture : public ::testing::Test {
 protected:
  EngineFixture() {
    for (const char* sub : {"tmp", "out", "www"}) std::filesystem::create_directories(dir / sub);
    env.temp = dir / "tmp/";
    env.internetRoute = true;
    engine.SetSystemEnv(&env);
    engine.SetUiServices(&ui);
    engine.SetUiDispatcher(&ui);
  }

  std::string Out(const std::string& name = "") const { return dir / ("out/" + name); }
  std::string Www(const std::string& name = "") const { return dir / ("www/" + name); }

  // Temporary files ("WUPD...") anywhere below the fixture's folder.
  int LeftoverTempFiles() const {
    int n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
      if (e.path().filename().string().rfind("WUPD", 0) == 0) ++n;
    return n;
  }

  bool Reported(int ident) const {
    const auto ids = engine.Idents();
    return std::find(ids.begin(), ids.end(), ident) != ids.end();
  }
  int CountReports(int ident) const {
    const auto ids = engine.Idents();
    return static_cast<int>(std::count(ids.begin(), ids.end(), ident));
  }
  const StatusReport* Find(int ident) const {
    for (const auto& r : engine.reports)
      if (r.ident == ident) return &r;
    return nullptr;
  }
  std::string StatusTrail() const {
    std::string s;
    for (const auto& r : engine.reports)
      s += std::to_string(r.ident) + "(" + r.param + "," + std::to_string(r.errCode) + ") ";
    return s;
  }

  // Opens the engine's connection for the current settings; fails the test when it does not.
  void Start() { ASSERT_EQ(engine.StartConnection(), 0) << StatusTrail(); }

  TempDir dir;
  FakeSystemEnv env;
  ScriptedUi ui;
  RecordingEngine engine;
};

// The body bytes of the fault server's pattern.
inline std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return s;
}

}  // namespace quilvo::testing
