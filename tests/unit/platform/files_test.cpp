/*
 * Checks what the file layer leaves in a target's place and how it refuses bad paths. ReplaceFile
 * and CopyFileAtomic run through one shared table of prior targets: regular files of various
 * modes, a link to a set-user-ID file, and a dangling link. InputFile and OpenFolderBeneath are
 * checked on what they open and what they refuse. Each case builds a fresh temporary tree and
 * inspects the result with lstat, so a symbolic link is seen as itself.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>

#include "temp_dir.h"

namespace quilvo::platform {
namespace {

using quilvo::testing::TempDir;

// Uses lstat rather than stat, so for a symbolic link the mode is the link's own, telling a
// replaced link from one still in place. Returns nullopt when nothing is there.
std::optional<mode_t> LinkMode(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mode;
}

// What sits in the target's place before a new file is put there, and what the new file's
// permission bits must be afterwards. The new file's source is always mode 0644. "outside"
// stands for a file elsewhere that a link may point at: it must come through untouched.
struct TargetCase {
  const char* name;
  std::optional<mode_t> regularMode;  // a regular file of this mode, or...
  bool linkToOutside = false;         // ...a link to the outside file (mode 04755), or...
  bool danglingLink = false;          // ...a link to nothing
  // Expected permission bits of the new file. This is the old regular file's mode with
  // set-user-ID, set-group-ID and sticky bits cleared (04755 becomes 0755, 03775 becomes 0775), or
  // the source's 0644 when no regular file was there.
  mode_t want;
};

const TargetCase kTargetCases[] = {
    {"no target", std::nullopt, false, false, 0644},
    {"plain program", 0755, false, false, 0755},
    {"private file", 0600, false, false, 0600},
    {"set-user-ID program", 04755, false, false, 0755},
    {"set-group-ID and sticky", 03775, false, false, 0775},
    {"link to a set-user-ID program", std::nullopt, true, false, 0644},
    {"dangling link", std::nullopt, false, true, 0644},
};

// put is the function under test, taking a source, a target and an error out-parameter. Each row
// gets its own temporary folder, so no case sees another's leftovers.
void CheckTargetCases(
    const std::function<bool(const std::string&, const std::string&, std::string*)>& put) {
  for (const TargetCase& c : kTargetCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string source = dir.Write("new/prog", "new contents");
    ASSERT_EQ(chmod(source.c_str(), 0644), 0);
    const std::string outside = dir.Write("elsewhere/prog", "root's program");
    ASSERT_EQ(chmod(outside.c_str(), 04755), 0);
    const std::string target = dir / "app/prog";
    std::filesystem::create_directories(dir / "app");
    if (c.regularMode) {
      dir.Write("app/prog", "old contents");
      ASSERT_EQ(chmod(target.c_str(), *c.regularMode), 0);
    }
    if (c.linkToOutside) {
      ASSERT_EQ(symlink(outside.c_str(), target.c_str()), 0);
    }
    if (c.danglingLink) {
      ASSERT_EQ(symlink((dir / "nowhere/prog").c_str(), target.c_str()), 0);
    }

    std::string error;
    ASSERT_TRUE(put(source, target, &error)) << error;
    // The target must now be a regular file, not a link. The outside file must keep its contents
    // and its 04755 mode, showing nothing was written through the link. The absent nowhere folder
    // shows a dangling link's destination was never created.
    const auto mode = LinkMode(target);
    ASSERT_TRUE(mode);
    EXPECT_TRUE(S_ISREG(*mode)) << "the link itself is replaced by the new file";
    EXPECT_EQ(*mode & 07777, c.want) << std::oct << (*mode & 07777);
    EXPECT_EQ(TempDir::Read(target), "new contents");
    EXPECT_EQ(TempDir::Read(outside), "root's program");
    EXPECT_EQ(LinkMode(outside).value_or(0) & 07777, 04755u);
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
  }
}

TEST(ReplaceFile, TakesPlainPermissionsAndNeverWritesThroughALink) {
  CheckTargetCases([](const std::string& s, const std::string& t, std::string* e) {
    return ReplaceFile(s, t, e);
  });
}

TEST(CopyFileAtomic, TakesPlainPermissionsAndNeverWritesThroughALink) {
  CheckTargetCases([](const std::string& s, const std::string& t, std::string* e) {
    return CopyFileAtomic(s, t, e);
  });
}

// A folder is refused like a missing file, and the missing path's error names it. Read returns the
// byte count, 5 for this file, then 0 at end of file.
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
  EXPECT_EQ(in->Read(buf, sizeof buf, &error), 5);
  EXPECT_EQ(in->Read(buf, sizeof buf, &error), 0);
}

// What the unpackers stand on: a folder below a base is entered without following any link
// below the base, whatever create says.
TEST(OpenFolderBeneath, NeverPassesALinkBelowTheBase) {
  // The first row uses a backslash and still opens base/a/b, so both separators are accepted. A
  // ".." part is refused with EINVAL.
  struct Case {
    const char* name;
    const char* base;      // below the test folder
    const char* relative;  // below base
    bool create;
    int wantErrno;  // 0: opens
    const char* mustNotExist;
  } cases[] = {
      {"existing folders", "base", "a\\b", false, 0, nullptr},
      {"made as needed", "base", "a/new/deeper", true, 0, nullptr},
      {"base itself", "base", "", false, 0, nullptr},
      {"base may be a link", "base-link", "a/b", false, 0, nullptr},
      {"missing without create", "base", "a/none", false, ENOENT, "base/a/none"},
      {"link to a folder", "base", "a/out/sub", true, ELOOP, "outside/sub"},
      {"dangling link", "base", "dangling/sub", true, ELOOP, "outside/missing"},
      {"a file in the way", "base", "a/file/sub", true, ENOTDIR, nullptr},
      {"parent part", "base", "a/../../outside", false, EINVAL, nullptr},
  };
  // Each row starts from base/a/b, a file at base/a/file, and three links: base/a/out to the
  // outside folder, base/dangling to a missing outside path, and base-link to base itself.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::create_directories(dir / "base/a/b");
    std::filesystem::create_directories(dir / "outside");
    dir.Write("base/a/file", "x");
    ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "base/a/out").c_str()), 0);
    ASSERT_EQ(symlink((dir / "outside/missing").c_str(), (dir / "base/dangling").c_str()), 0);
    ASSERT_EQ(symlink((dir / "base").c_str(), (dir / "base-link").c_str()), 0);

    std::string error;
    // errno is cleared before the call and saved right after it, since close may change it.
    errno = 0;
    const int fd = OpenFolderBeneath(dir / c.base, c.relative, c.create, &error);
    const int err = errno;
    if (fd >= 0) close(fd);
    // A refusal must both set the expected errno and name the test folder in the error text.
    if (c.wantErrno == 0) {
      EXPECT_GE(fd, 0) << error;
    } else {
      EXPECT_LT(fd, 0);
      EXPECT_EQ(err, c.wantErrno) << error;
      EXPECT_NE(error.find(dir.path()), std::string::npos) << error;
    }
    // For refused links, this shows no folder was made on the link's far side, such as outside/sub
    // for a/out/sub.
    if (c.mustNotExist) {
      EXPECT_FALSE(std::filesystem::exists(dir / c.mustNotExist)) << c.mustNotExist;
    }
  }
}

}  // namespace
}  // namespace quilvo::platform
