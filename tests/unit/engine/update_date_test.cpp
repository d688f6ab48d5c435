/*
 * Tests how the engine reads and writes the last update date in a settings store that a fake
 * environment places in a temporary directory. The LastURLEntry's key and section together name
 * the store path ("Software\\Quilvo\\Updater" here), and its root picks the user or the machine
 * store. UpdateDateGet falls back to 1 Jan 1980 when nothing usable is stored. Without a section,
 * it uses the age of the local file instead.
 */
#include <gtest/gtest.h>

#include <utime.h>

#include "engine/dizuvoded.h"
#include "fake_env.h"
#include "platform/files.h"
#include "platform/settings_store.h"
#include "temp_dir.h"

namespace quilvo {
namespace {

using testing::FakeSystemEnv;
using testing::TempDir;

// The using declaration makes the protected FVersionState public, so tests can set its flags and
// read them back.
class DateEngine : public TDizUvoded {
 public:
  using TDizUvoded::FVersionState;
};

// Adds the encoded date and time fractions into one TDateTime; an encoding failure fails the test
// and leaves that part at zero.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  TDateTime date = 0, time = 0;
  EXPECT_TRUE(platform::TryEncodeDate(y, mo, d, date));
  EXPECT_TRUE(platform::TryEncodeTime(h, mi, s, 0, time));
  return date + time;
}

class UpdateDateTest : public ::testing::Test {
 protected:
  // Both stores live under the temporary directory, and key plus section make UpdateDateGet read
  // "Software\\Quilvo\\Updater".
  void SetUp() override {
    env.userSettings = dir / "user/quilvo/registry.ini";
    env.machineSettings = dir / "machine/quilvo/registry.ini";
    engine.SetSystemEnv(&env);
    engine.LastURLEntry().SetKey("Software\\Quilvo");
    engine.LastURLEntry().SetSection("Updater");
  }
  // Builds a new store object on the user settings file on each call.
  platform::SettingsStore User() { return platform::SettingsStore(*env.userSettings); }

  TempDir dir;
  FakeSystemEnv env;
  DateEngine engine;
};

TEST_F(UpdateDateTest, ReadsTheStoredDate) {
  struct Case {
    const char* name;
    std::optional<std::string> date, time;
    TDateTime want;
  } cases[] = {
      {"date and time", "31/08/2020", "23:00:00", At(2020, 8, 31, 23)},
      {"date only", "01/09/2020", std::nullopt, At(2020, 9, 1)},
      {"nothing stored", std::nullopt, std::nullopt, At(1980, 1, 1)},
      {"date that does not parse", "2020-09-01", "10:00:00", At(1980, 1, 1)},
      {"time that does not parse", "01/09/2020", "late", At(2020, 9, 1)},
      {"time without seconds", "01/09/2020", "10:15", At(2020, 9, 1, 10, 15)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with the whole tree removed, so values written by an earlier case cannot
    // leak into this one.
    ASSERT_TRUE(User().DeleteKey("Software"));
    if (c.date) {
      ASSERT_TRUE(User().WriteString("Software\\Quilvo\\Updater", "LastDate", *c.date));
    }
    if (c.time) {
      ASSERT_TRUE(User().WriteString("Software\\Quilvo\\Updater", "LastTime", *c.time));
    }
    // Cleared first, so the check below shows that this read set it.
    engine.FVersionState.FSaveUpdate = false;
    EXPECT_DOUBLE_EQ(engine.UpdateDateGet(), c.want);
    EXPECT_TRUE(engine.FVersionState.FSaveUpdate);
    EXPECT_TRUE(User().KeyExists("Software\\Quilvo"));  // opening the key makes it
  }
}

TEST_F(UpdateDateTest, MachineRootIsASeparateStore) {
  platform::SettingsStore machine(*env.machineSettings);
  ASSERT_TRUE(machine.WriteString("Software\\Quilvo\\Updater", "LastDate", "02/03/2021"));
  // The same value written under the machine root is not seen while the entry uses the default
  // root.
  EXPECT_DOUBLE_EQ(engine.UpdateDateGet(), At(1980, 1, 1));
  engine.LastURLEntry().SetRegRoot(lurLOCALMACHINE);
  EXPECT_DOUBLE_EQ(engine.UpdateDateGet(), At(2021, 3, 2));
}

// With an empty section, the modification time of FLocalFileDateCheck is the date. A missing file
// or an empty name gives 1980, and FSaveUpdate is left false.
TEST_F(UpdateDateTest, WithoutASectionTheLocalFilesAgeCounts) {
  engine.LastURLEntry().SetSection("");
  const std::string local = dir.Write("app/Quilvo2.exe", "x");
  const utimbuf times{0, platform::ToUnixTimeLocal(At(2020, 8, 25, 14, 30, 5))};
  ASSERT_EQ(utime(local.c_str(), &times), 0);

  engine.FVersionState.FLocalFileDateCheck = local;
  EXPECT_DOUBLE_EQ(engine.UpdateDateGet(), At(2020, 8, 25, 14, 30, 5));
  engine.FVersionState.FLocalFileDateCheck = dir / "app/missing.exe";
  EXPECT_DOUBLE_EQ(engine.UpdateDateGet(), At(1980, 1, 1));
  engine.FVersionState.FLocalFileDateCheck = "";
  EXPECT_DOUBLE_EQ(engine.UpdateDateGet(), At(1980, 1, 1));
  EXPECT_FALSE(engine.FVersionState.FSaveUpdate);

  engine.LastURLEntry().SetSave(true);
  // Saving is on, but with no section the file is never created.
  engine.UpdateDatePut(At(2020, 8, 25, 14, 30));
  EXPECT_FALSE(platform::FileExists(*env.userSettings));  // no section: nothing written
}

TEST_F(UpdateDateTest, WritesTheDateOnlyWhenAskedTo) {
  engine.UpdateDatePut(At(2020, 8, 25, 14, 30));  // Save off
  EXPECT_FALSE(platform::FileExists(*env.userSettings));

  engine.LastURLEntry().SetSave(true);
  engine.UpdateDatePut(At(2020, 8, 25, 14, 30));
  EXPECT_EQ(TempDir::Read(*env.userSettings),
            "[Software\\Quilvo\\Updater]\nLastDate=25/08/2020\nLastTime=14:30:00\n");

  // Midnight writes only the date; the stored time stays as it was.
  engine.UpdateDatePut(At(2020, 8, 26));
  EXPECT_EQ(TempDir::Read(*env.userSettings),
            "[Software\\Quilvo\\Updater]\nLastDate=26/08/2020\nLastTime=14:30:00\n");
  EXPECT_DOUBLE_EQ(engine.UpdateDateGet(), At(2020, 8, 26, 14, 30));
}

TEST_F(UpdateDateTest, UnreachableStoreIsNotAnError) {
  // A plain file named "user" blocks the store's folder, so the write is dropped quietly and the
  // read falls back to 1980.
  dir.Write("user", "a file where the store's folder would be");
  engine.LastURLEntry().SetSave(true);
  engine.UpdateDatePut(At(2020, 8, 25, 14, 30));
  EXPECT_DOUBLE_EQ(engine.UpdateDateGet(), At(1980, 1, 1));
  EXPECT_TRUE(engine.FVersionState.FSaveUpdate);
}

}  // namespace
}  // namespace quilvo
