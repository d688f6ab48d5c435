/*
 * Exercises SettingsStore, an INI file at a given path whose sections are backslash-separated key
 * names, against real files in a temporary folder. The tests cover writes, reads, deletion,
 * enumeration, kept comments, refused values, file modes and concurrent writers in forked
 * processes. Keys and value names match regardless of case, and several stores or processes may
 * use one path at once; each test reads the file back to check the exact text.
 */
#include "platform/settings_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace quilvo::platform {
namespace {

using quilvo::testing::TempDir;

TEST(SettingsStoreTest, WritesReadsAndDeletesValues) {
  TempDir dir;
  SettingsStore store(dir / "cfg/quilvo/registry.ini");  // folders made by the first write
  std::string v;
  // Before any write the file is absent, so reads and key checks return false.
  EXPECT_FALSE(store.ReadString("Software\\Quilvo", "LastDate", v));
  EXPECT_FALSE(store.KeyExists("Software\\Quilvo"));

  ASSERT_TRUE(store.WriteString("Software\\Quilvo\\Updater", "LastDate", "25/08/2020"));
  // A differently cased key name reaches the same section, which keeps its first spelling.
  ASSERT_TRUE(store.WriteString("software\\QUILVO\\updater", "LastTime", "14:30:00"));
  // Rewriting as "lastdate" replaces the value while the stored name keeps its first spelling,
  // LastDate.
  ASSERT_TRUE(store.WriteString("Software\\Quilvo\\Updater", "lastdate", "26/08/2020"));

  EXPECT_EQ(TempDir::Read(store.Path()),
            "[Software\\Quilvo\\Updater]\nLastDate=26/08/2020\nLastTime=14:30:00\n");
  // Leading, trailing and doubled backslashes are ignored, so this names the same key as above.
  ASSERT_TRUE(store.ReadString("\\Software\\\\Quilvo\\Updater\\", "LASTTIME", v));
  EXPECT_EQ(v, "14:30:00");
  EXPECT_TRUE(store.KeyExists("Software"));  // a key above one with values exists
  EXPECT_TRUE(store.KeyExists("Software\\Quilvo\\Updater"));
  // Key existence goes by whole components: "Quil" does not match the start of "Quilvo".
  EXPECT_FALSE(store.KeyExists("Software\\Quil"));
  EXPECT_EQ(store.ValueNames("Software\\Quilvo\\Updater"),
            (std::vector<std::string>{"LastDate", "LastTime"}));

  ASSERT_TRUE(store.DeleteValue("Software\\Quilvo\\Updater", "LastDate"));
  // Deleting a value that is not there still succeeds.
  ASSERT_TRUE(store.DeleteValue("Software\\Quilvo\\Updater", "NeverThere"));
  EXPECT_FALSE(store.ValueExists("Software\\Quilvo\\Updater", "LastDate"));
  EXPECT_TRUE(store.ValueExists("Software\\Quilvo\\Updater", "LastTime"));

  // Deleting a key takes its subkeys with it, so afterwards nothing under Software has values and
  // Software no longer exists.
  ASSERT_TRUE(store.DeleteKey("Software\\Quilvo"));
  EXPECT_FALSE(store.KeyExists("Software"));
}

TEST(SettingsStoreTest, EnumeratesSubKeys) {
  TempDir dir;
  // Sections without values still count as keys, "ide" is the same component as "IDE", and IDEX is
  // a separate name, not a continuation of IDE.
  const std::string path = dir.Write("registry.ini",
                                     "; installed software\n"
                                     "[SOFTWARE\\Vendor\\IDE\\5.0]\nRootDir=/opt/ide5\n"
                                     "[SOFTWARE\\Vendor\\IDE\\7.0\\Tools]\nx=1\n"
                                     "[SOFTWARE\\Vendor\\ide\\5.0\\Extra]\n"
                                     "[SOFTWARE\\Vendor\\IDEX]\n"
                                     "[SOFTWARE\\Other]\n");
  const SettingsStore store(path);
  // SubKeys lists each next component once: IDE\\5.0 and ide\\5.0\\Extra give one "5.0", and 7.0
  // exists only through its Tools subkey.
  EXPECT_EQ(store.SubKeys("SOFTWARE\\Vendor\\IDE"), (std::vector<std::string>{"5.0", "7.0"}));
  EXPECT_EQ(store.SubKeys("software\\vendor"), (std::vector<std::string>{"IDE", "IDEX"}));
  // An empty key is the root, whose only child here is SOFTWARE.
  EXPECT_EQ(store.SubKeys(""), (std::vector<std::string>{"SOFTWARE"}));
  EXPECT_TRUE(store.SubKeys("SOFTWARE\\Nothing").empty());
  std::string v;
  ASSERT_TRUE(store.ReadString("SOFTWARE\\Vendor\\IDE\\5.0", "rootdir", v));
  EXPECT_EQ(v, "/opt/ide5");
}

TEST(SettingsStoreTest, KeepsCommentsAndRefusesBrokenValues) {
  TempDir dir;
  // The text holds a comment before [A], one inside it, blanks around "=", a blank line, and [a]
  // repeating [A] after [B].
  const std::string path = dir.Write("r.ini",
                                     "; kept\n[A]\n; about x\nx = 1\n\n[B]\ny=2\n[a]\nz=3\n");
  SettingsStore store(path);
  std::string v;
  ASSERT_TRUE(store.ReadString("A", "z", v));  // the repeated section is the same key
  EXPECT_EQ(v, "3");
  // The rewrite also drops the blanks in "x = 1", while the comments and the blank line stay.
  ASSERT_TRUE(store.WriteString("A", "w", "4"));
  // The repeated section's lines join the first one's; the new value follows the last value.
  EXPECT_EQ(TempDir::Read(path), "; kept\n[A]\n; about x\nx=1\n\nz=3\nw=4\n[B]\ny=2\n");

  const std::string before = TempDir::Read(path);
  std::string error;
  // A line break in a value would split it over two lines, so the write is refused, as is a name
  // holding "=".
  EXPECT_FALSE(store.WriteString("A", "multi", "line\nbreak", &error));
  EXPECT_NE(error.find("Invalid argument"), std::string::npos) << error;
  EXPECT_FALSE(store.WriteString("A", "a=b", "x"));
  // Both refusals leave the file byte for byte as it was.
  EXPECT_EQ(TempDir::Read(path), before);
}

TEST(SettingsStoreTest, UnreadableStoreIsNeverOverwritten) {
  TempDir dir;
  {
    // Too large to be a store: reading it fails, and so must the write.
    const std::string huge = dir.Write("huge.ini", "[K]\nkeep=me\n");
    // truncate extends the file to 300 MiB without writing data; the error must name the file and
    // the size must be unchanged afterwards.
    ASSERT_EQ(truncate(huge.c_str(), int64_t{300} << 20), 0);
    SettingsStore store(huge);
    std::string error;
    EXPECT_FALSE(store.WriteString("K", "other", "1", &error));
    EXPECT_NE(error.find("huge.ini"), std::string::npos) << error;
    struct stat st {};
    ASSERT_EQ(stat(huge.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, int64_t{300} << 20);
  }
  if (geteuid() == 0) return;  // root reads files whatever their mode
  const std::string path = dir.Write("r.ini", "[K]\nkeep=me\n");
  // Mode 0 makes the file unreadable, and the failed write must not replace it, as the read after
  // restoring the mode shows.
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  SettingsStore store(path);
  std::string error;
  EXPECT_FALSE(store.WriteString("K", "other", "1", &error));
  EXPECT_NE(error.find("r.ini"), std::string::npos) << error;
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(TempDir::Read(path), "[K]\nkeep=me\n");
}

TEST(SettingsStoreTest, NewFilesTakeTheGivenModeAndOldFilesKeepTheirs) {
  TempDir dir;
  // With no mode given, a newly created file is 0600.
  SettingsStore user(dir / "user.ini");
  ASSERT_TRUE(user.WriteString("K", "v", "1"));
  struct stat st {};
  ASSERT_EQ(stat(user.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // An explicit 0644 applies only to a new file: after chmod 0640, a rewrite keeps 0640.
  SettingsStore machine(dir / "machine.ini", 0644);
  ASSERT_TRUE(machine.WriteString("K", "v", "1"));
  ASSERT_EQ(chmod(machine.Path().c_str(), 0640), 0);
  ASSERT_TRUE(machine.WriteString("K", "v", "2"));
  ASSERT_EQ(stat(machine.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Several processes writing different values into one store at the same moment: every value
// survives, and no temporary file is left behind.
TEST(SettingsStoreTest, ConcurrentWritersFromSeveralProcessesLoseNothing) {
  TempDir dir;
  const std::string path = dir / "shared/registry.ini";
  // Each process writes 40 values into a key of its own and overwrites its one value under Shared
  // 40 times, so a lost update shows as a missing name or a stale value.
  constexpr int kProcesses = 6;
  constexpr int kWrites = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // _exit ends the child without running static destructors or atexit handlers; any failed write
    // turns into exit status 1.
    if (pid == 0) {
      SettingsStore store(path);
      bool ok = true;
      for (int i = 0; i < kWrites; ++i) {
        ok &= store.WriteString("Writers\\P" + std::to_string(p), "V" + std::to_string(i),
                                std::to_string(p * 1000 + i));
        ok &= store.WriteString("Shared", "P" + std::to_string(p), std::to_string(i));
      }
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A failed write in any child shows here as a nonzero exit status.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const SettingsStore store(path);
  for (int p = 0; p < kProcesses; ++p) {
    SCOPED_TRACE("process " + std::to_string(p));
    EXPECT_EQ(store.ValueNames("Writers\\P" + std::to_string(p)).size(),
              static_cast<size_t>(kWrites));
    std::string v;
    ASSERT_TRUE(store.ReadString("Writers\\P" + std::to_string(p), "V17", v));
    EXPECT_EQ(v, std::to_string(p * 1000 + 17));
    ASSERT_TRUE(store.ReadString("Shared", "P" + std::to_string(p), v));
    // Each process's last write to Shared was i = 39, so any earlier value here means a later
    // write was lost.
    EXPECT_EQ(v, std::to_string(kWrites - 1));
  }
  EXPECT_EQ(store.SubKeys("Writers").size(), static_cast<size_t>(kProcesses));
  // Counting every entry shows that no temporary file from the writers is left beside the store.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir / "shared")) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 2);  // the store and its lock file
}

}  // namespace
}  // namespace quilvo::platform
