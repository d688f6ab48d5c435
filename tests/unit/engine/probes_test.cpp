#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "engine/dizuvoded.h"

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

}  // namespace
}  // namespace quilvo
