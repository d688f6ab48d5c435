#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "engine/dizuvoded.h"
#include "fake_env.h"
#include "packtools/probes.h"
#include "platform/settings_store.h"
#include "temp_dir.h"

namespace quilvo {
namespace {

// What a shell that sources os-release says the machine is called.
std::string ShellPrettyName() {
  std::string out;
  if (std::FILE* p = popen(". /etc/os-release 2>/dev/null || . /usr/lib/os-release; "
                           "printf %s \"$PRETTY_NAME\"",
                           "r")) {
    std::array<char, 256> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    pclose(p);
  }
  return out;
}

TEST(SystemProbes, DescribeThisMachine) {
  TDizUvoded engine;
  const std::string expected = ShellPrettyName();
  ASSERT_FALSE(expected.empty()) << "this machine has no os-release PRETTY_NAME";
  EXPECT_EQ(engine.GetOSVersion(), expected);
  EXPECT_EQ(engine.GetIEVersion(), "(not found)");
  EXPECT_EQ(engine.GetIDE(), "");
}

// The environments come from the machine root of the settings store: none on a plain
// workstation, and the registered ones, in table order, once their keys exist.
TEST(SystemProbes, InstalledEnvironmentsFromTheMachineStore) {
  testing::TempDir dir;
  testing::FakeSystemEnv env;
  env.machineSettings = dir / "machine/registry.ini";
  TDizUvoded engine;
  engine.SetSystemEnv(&env);
  EXPECT_EQ(engine.GetInstalledIDEs(), "");

  const auto keys = packtools::IdeKeys();
  ASSERT_GE(keys.size(), 2u);
  platform::SettingsStore store(*env.machineSettings);
  ASSERT_TRUE(store.CreateKey(keys[1].key));
  EXPECT_EQ(engine.GetInstalledIDEs(), keys[1].name);
  ASSERT_TRUE(store.WriteString(keys[0].key, "RootDir", "/opt/ide"));
  EXPECT_EQ(engine.GetInstalledIDEs(), std::string(keys[0].name) + keys[1].name);
}

}  // namespace
}  // namespace quilvo
