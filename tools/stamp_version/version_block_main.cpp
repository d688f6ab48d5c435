// Writes the VS_VERSIONINFO block that the build stamps into a program's ".quilvo_version"
// section (see cmake/QuilvoVersion.cmake).
//
//   quilvo_version_block OUT MAJOR MINOR RELEASE BUILD [PRODUCT [DESCRIPTION]]
//
// Exits 0 on success, 2 on bad arguments, 1 when the file cannot be written.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/version_resource.h"

namespace {

bool ParsePart(const char* text, uint16_t& out) {
  const std::string_view s(text);
  unsigned v = 0;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v > 0xFFFF) return false;
  out = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || argc > 8) {
    std::fprintf(stderr,
                 "usage: %s OUT MAJOR MINOR RELEASE BUILD [PRODUCT [DESCRIPTION]]\n", argv[0]);
    return 2;
  }
  quilvo::platform::VersionStamp stamp;
  if (!ParsePart(argv[2], stamp.major) || !ParsePart(argv[3], stamp.minor) ||
      !ParsePart(argv[4], stamp.release) || !ParsePart(argv[5], stamp.build)) {
    std::fprintf(stderr, "%s: each version part must be a number from 0 to 65535\n", argv[0]);
    return 2;
  }
  if (argc > 6) stamp.productName = argv[6];
  if (argc > 7) stamp.fileDescription = argv[7];

  const std::string block = quilvo::platform::BuildVersionInfoBlock(stamp);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], argv[1], std::strerror(errno));
    return 1;
  }
  return 0;
}
