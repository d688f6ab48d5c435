/*
 * Exercises the temporary-file and input-file helpers in a fresh folder. A TempFile is created
 * with a name prefix and owner-only mode and then written. It is either dropped, which deletes it,
 * or moved over a target with ReplaceInto, which keeps the target's permission bits. Folder entry
 * counts confirm that no temporary file is left behind on any path, including a failed replace.
 * InputFile is checked for refusing folders and missing paths and for reading to the end.
 */
#include "platform/temp_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "temp_dir.h"

namespace quilvo::platform {
namespace {

using quilvo::testing::TempDir;

// Counts direct entries only, not recursively. directory_iterator throws if dir does not exist.
int CountEntries(const std::string& dir) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

// Returns the permission bits including setuid, setgid and sticky. st is zeroed first, so a failed
// stat gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(TempFile, IsNamedWithThePrefixAndGoneWhenNotPutInPlace) {
  TempDir dir;
  std::string path;
  {
    std::string error;
    auto t = TempFile::Create(dir.path(), "WUPD", &error);
    ASSERT_TRUE(t) << error;
    path = t->Path();
    // rfind with position 0 returning 0 is a starts-with test on the file name.
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("WUPD", 0), 0u);
    EXPECT_EQ(ModeOf(path), 0600u);
    // Data is written and the scope ends without ReplaceInto, so the destructor must remove the
    // file.
    ASSERT_TRUE(t->Write("abc", 3, &error));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(CountEntries(dir.path()), 0);
}

TEST(TempFile, ReplacesTheTargetAndKeepsItsPermissions) {
  TempDir dir;
  const std::string target = dir.Write("out/prog", "old");
  chmod(target.c_str(), 0755);
  std::string error;
  // Creation in a missing folder must fail and name that folder in the error.
  auto t = TempFile::Create(dir / "tmp", "WUPD", &error);
  EXPECT_FALSE(t) << "the folder does not exist";
  EXPECT_NE(error.find("tmp"), std::string::npos) << error;
  std::filesystem::create_directories(dir / "tmp");
  t = TempFile::Create(dir / "tmp", "WUPD", &error);
  ASSERT_TRUE(t) << error;
  std::string big(200000, 'x');  // more than the write buffer
  ASSERT_TRUE(t->Write(big.data(), big.size(), &error));
  ASSERT_TRUE(t->Write("end", 3, &error));
  // ReplaceInto comes after both writes, so buffered data must reach the file before the move. The
  // content check covers all 200000 bytes plus the tail.
  ASSERT_TRUE(t->ReplaceInto(target, &error)) << error;
  EXPECT_EQ(TempDir::Read(target), big + "end");
  // The target was set to 0755 and a temp file is created 0600, so 0755 here shows the target's
  // mode was carried over.
  EXPECT_EQ(ModeOf(target), 0755u);
  EXPECT_EQ(CountEntries(dir / "tmp"), 0);
}

TEST(TempFile, AFailedReplaceLeavesTargetAndNoTemporaryFile) {
  TempDir dir;
  std::filesystem::create_directories(dir / "target-is-a-folder");
  std::string error;
  auto t = TempFile::Create(dir.path(), "WUPD", &error);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->Write("new", 3, &error));
  EXPECT_FALSE(t->ReplaceInto(dir / "target-is-a-folder", &error));
  EXPECT_NE(error.find("target-is-a-folder"), std::string::npos) << error;
  // Destroying t after the failed replace must delete the temporary file.
  t.reset();
  EXPECT_EQ(CountEntries(dir.path()), 1);  // only the folder
}

TEST(InputFile, RefusesFoldersAndMissingFiles) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(InputFile::Open(dir.path(), &error));
  EXPECT_FALSE(InputFile::Open(dir / "missing", &error));
  EXPECT_NE(error.find("missing"), std::string::npos);
  auto in = InputFile::Open(dir.Write("f", "12345"), &error);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->Size(), 5);
  char buf[8];
  // Read returns the count of bytes read: 5 for the whole file, then 0 at its end.
  EXPECT_EQ(in->Read(buf, sizeof buf, &error), 5);
  EXPECT_EQ(in->Read(buf, sizeof buf, &error), 0);
}

}  // namespace
}  // namespace quilvo::platform
