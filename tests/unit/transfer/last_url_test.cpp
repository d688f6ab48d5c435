// The remembered control-file address in the settings store.

#include <gtest/gtest.h>

#include "engine/dizuvoded.h"
#include "fake_env.h"
#include "platform/settings_store.h"
#include "temp_dir.h"

namespace quilvo {
namespace {

using testing::FakeSystemEnv;
using testing::TempDir;

// Points the engine's user and machine settings files into a fresh temporary folder through a fake
// system environment, so the tests touch no real store.
class LastUrlTest : public ::testing::Test {
 protected:
  LastUrlTest() {
    env.userSettings = dir / "user/registry.ini";
    env.machineSettings = dir / "machine/registry.ini";
    // The engine holds a pointer to env. Members are destroyed in reverse order of declaration, so
    // the engine goes before env and dir.
    engine.SetSystemEnv(&env);
  }
  // Sets all four last-URL options on every call, so nothing from an earlier case carries into the
  // next.
  void Configure(bool save, const std::string& key, const std::string& section,
                 TLastURLReg root = lurLOCALUSER) {
    engine.LastURLEntry().SetSave(save);
    engine.LastURLEntry().SetKey(key);
    engine.LastURLEntry().SetSection(section);
    engine.LastURLEntry().SetRegRoot(root);
  }
  // Reads LastURL under key straight from the file, bypassing the engine. The read's result is
  // ignored, so a missing value compares as v's initial empty string.
  std::string Stored(const std::string& file, const std::string& key) {
    std::string v;
    (void)platform::SettingsStore(file).ReadString(key, "LastURL", v);
    return v;
  }

  TempDir dir;
  FakeSystemEnv env;
  TDizUvoded engine;
};

TEST_F(LastUrlTest, StoredUnderKeyAndSectionOfTheChosenRoot) {
  struct Case {
    const char* name;
    TLastURLReg root;
    std::string file;
  };
  // Each root maps to its own file. The stored key joins key and section with a backslash, so
  // "Software\\VX" and "Updates" give "Software\\VX\\Updates".
  const Case cases[] = {
      {"user", lurLOCALUSER, dir / "user/registry.ini"},
      {"machine", lurLOCALMACHINE, dir / "machine/registry.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Configure(true, "Software\\VX", "Updates", c.root);
    // Empty at the start of each case, so the user-root value written in the first case does not
    // show through the machine root in the second.
    EXPECT_EQ(engine.URLGet(), "");
    engine.URLPut(std::string("https://new.example/app.inf?") + c.name);
    EXPECT_EQ(Stored(c.file, "Software\\VX\\Updates"),
              std::string("https://new.example/app.inf?") + c.name);
    EXPECT_EQ(engine.URLGet(), std::string("https://new.example/app.inf?") + c.name);
  }
}

TEST_F(LastUrlTest, UnusedWithoutSaveKeyOrSection) {
  // A value is stored in advance under the key and section the cases use, to show that a disabled
  // entry neither reads nor replaces it.
  ASSERT_TRUE(platform::SettingsStore(dir / "user/registry.ini")
                  .WriteString("VX\\Updates", "LastURL", "http://stored/app.inf"));
  struct Case {
    const char* name;
    bool save;
    std::string key, section;
  };
  const Case cases[] = {
      {"save off", false, "VX", "Updates"},
      {"no section, as the host configures it", true, "VX", ""},
      {"no key", true, "", "Updates"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Configure(c.save, c.key, c.section);
    EXPECT_EQ(engine.URLGet(), "");
    engine.URLPut("http://other/app.inf");
  }
  // No case wrote anything. The stored value is unchanged, and the no-section case left nothing
  // under the key with an empty section, "VX\\".
  EXPECT_EQ(Stored(dir / "user/registry.ini", "VX\\Updates"), "http://stored/app.inf");
  EXPECT_EQ(Stored(dir / "user/registry.ini", "VX\\"), "");
}

TEST_F(LastUrlTest, AStoreThatCannotBeWrittenIsQuiet) {
  // The settings file's parent is a regular file, so the store cannot be written. URLPut must
  // return quietly, and URLGet then finds nothing.
  env.userSettings = dir / "missing-parent-is-a-file/registry.ini";
  dir.Write("missing-parent-is-a-file", "not a folder");
  Configure(true, "VX", "Updates");
  engine.URLPut("http://new/app.inf");
  EXPECT_EQ(engine.URLGet(), "");
}

}  // namespace
}  // namespace quilvo
