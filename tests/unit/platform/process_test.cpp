#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "temp_dir.h"

namespace quilvo::platform {
namespace {

using quilvo::testing::TempDir;

constexpr char kTool[] = "quilvo-lookup-probe";

// A working folder with a program of the tool's name in it and in its subfolder bin/, and
// folders elsewhere that do or do not hold it. The test runs in the working folder, with PATH
// as each case sets it; both are restored afterwards.
class ProgramLookupTest : public ::testing::Test {
 protected:
  ProgramLookupTest() {
    for (const char* planted : {"work/", "work/bin/", "first/", "second/"})
      Program(std::string(planted) + kTool);
    dir.Write(std::string("plain/") + kTool, "not executable");
    std::filesystem::create_directories(dir / (std::string("folder/") + kTool));
    std::filesystem::create_directories(dir / "empty");
    const char* path = std::getenv("PATH");
    if (path) m_oldPath = path;
    m_oldCwd = std::filesystem::current_path().string();
  }
  ~ProgramLookupTest() override {
    std::filesystem::current_path(m_oldCwd);
    if (m_oldPath)
      setenv("PATH", m_oldPath->c_str(), 1);
    else
      unsetenv("PATH");
  }

  std::string Program(const std::string& rel) {
    const std::string p =
        dir.Write(rel, "#!/bin/sh\n/usr/bin/touch \"$(/usr/bin/dirname \"$0\")/ran\"\n");
    chmod(p.c_str(), 0755);
    return p;
  }
  void EnterWorkingFolder() { std::filesystem::current_path(dir / "work"); }

  TempDir dir;

 private:
  std::optional<std::string> m_oldPath;
  std::string m_oldCwd;
};

// Only absolute PATH entries are searched. An empty entry (the working folder, to a POSIX
// shell) and a relative one (a folder below or beside the working folder) would run whatever
// was planted there under a system tool's name; they are passed over.
TEST_F(ProgramLookupTest, OnlyAbsoluteEntriesOfPathAreSearched) {
  struct Case {
    const char* name;
    std::string path;   // "$" stands for the test's folder
    const char* found;  // below the test's folder; null: nothing
  };
  const Case cases[] = {
      {"one absolute entry", "$/first", "first"},
      {"the first match wins", "$/first:$/second", "first"},
      {"an absolute entry with a trailing slash", "$/second/", "second"},
      {"an entry without the program is passed over", "$/empty:$/second", "second"},
      {"a file that is not executable is passed over", "$/plain:$/second", "second"},
      {"a folder of the program's name is passed over", "$/folder:$/second", "second"},
      {"an empty entry at the start", ":$/second", "second"},
      {"an empty entry between others", "$/empty::$/second", "second"},
      {"an empty entry at the end", "$/empty:", nullptr},
      {"only an empty entry", "", nullptr},
      {"only separators", ":::", nullptr},
      {"the working folder as a dot", ".:$/second", "second"},
      {"a dot with a slash", "./:$/second", "second"},
      {"a relative folder", "bin:$/second", "second"},
      {"a relative folder with a dot", "./bin", nullptr},
      {"a relative folder reached through the parent", "../work", nullptr},
      {"a relative entry after an absolute one without the program", "$/empty:bin", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = c.path;
    for (size_t p; (p = path.find('$')) != std::string::npos;) path.replace(p, 1, dir.path());
    setenv("PATH", path.c_str(), 1);
    EnterWorkingFolder();
    const std::string resolved = ResolveProgram(kTool);
    if (!c.found) {
      EXPECT_EQ(resolved, "") << "PATH=" << path;
      continue;
    }
    ASSERT_FALSE(resolved.empty()) << "PATH=" << path;
    EXPECT_EQ(resolved.front(), '/') << resolved;
    EXPECT_TRUE(std::filesystem::equivalent(resolved, dir / (c.found + std::string("/") + kTool)))
        << resolved;
  }
}

// What lookup refuses is not started either: a program planted in the working folder does
// not run under a bare name, whatever PATH says of that folder.
TEST_F(ProgramLookupTest, AProgramInTheWorkingFolderIsNotStartedByItsBareName) {
  for (const char* path : {":", ".", "bin"}) {
    SCOPED_TRACE(std::string("PATH=") + path);
    setenv("PATH", path, 1);
    EnterWorkingFolder();
    std::string error;
    EXPECT_EQ(RunAndWait(kTool, {}, &error), std::nullopt);
    EXPECT_NE(error.find(kTool), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir / "work/ran"));
    EXPECT_FALSE(std::filesystem::exists(dir / "work/bin/ran"));
  }
  // The same program by a path with a folder is meant to be run.
  setenv("PATH", "/usr/bin:/bin", 1);
  EnterWorkingFolder();
  EXPECT_EQ(RunAndWait(std::string("./") + kTool, {}), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "work/ran"));
}

}  // namespace
}  // namespace quilvo::platform
