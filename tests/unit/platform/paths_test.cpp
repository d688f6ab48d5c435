/*
 * Checks the path splitters on both separators, each splitting at the last '/' or '\\', and
 * NativePath turning backslashes into slashes.
 */
#include <gtest/gtest.h>

#include "platform/paths.h"

namespace quilvo::platform {
namespace {

TEST(PathsTest, SplitsEitherSeparator) {
  // The path keeps its trailing separator while the dir drops it, except that "/x" keeps "/"; the
  // extension is the part from the last dot, ".gz" for "x.tar.gz".
  struct Case {
    const char* path;
    const char* name;
    const char* filePath;
    const char* dir;
    const char* ext;
  } cases[] = {
      {"/opt/q/Quilvo2.exe", "Quilvo2.exe", "/opt/q/", "/opt/q", ".exe"},
      {"/opt/q\\Quilvo2.ex_", "Quilvo2.ex_", "/opt/q\\", "/opt/q", ".ex_"},
      {"C:\\Prog\\x.tar.gz", "x.tar.gz", "C:\\Prog\\", "C:\\Prog", ".gz"},
      {"/x", "x", "/", "/", ""},
      {"plain", "plain", "", "", ""},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExtractFileName(c.path), c.name);
    EXPECT_EQ(ExtractFilePath(c.path), c.filePath);
    EXPECT_EQ(ExtractFileDir(c.path), c.dir);
    EXPECT_EQ(ExtractFileExt(c.path), c.ext);
  }
  EXPECT_EQ(NativePath("{APP}\\reports\\index.dat"), "{APP}/reports/index.dat");
}

}  // namespace
}  // namespace quilvo::platform
