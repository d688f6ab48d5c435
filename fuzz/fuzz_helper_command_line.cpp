// The restart helper's command line: splitting arbitrary bytes, and building a line from
// arbitrary fields. Whatever line the builder accepts must split back into exactly the fields
// it promises the helper.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "restart/command_line.h"

namespace {

// The input's parts between NUL bytes, as many as there are.
std::vector<std::string> Parts(std::string_view in) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= in.size()) {
    const size_t end = in.find('\0', start);
    parts.emplace_back(in.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  for (const std::string& field : quilvo::restart::SplitHelperCommandLine(in)) {
    // Fields are counted up to the first empty one, and quotes are never part of one.
    if (field.empty() || field.find('"') != std::string::npos) std::abort();
  }

  // NUL-separated: flags, application, parameters, temporary folder, components, working
  // folder.
  const std::vector<std::string> parts = Parts(in);
  auto part = [&](size_t i) { return i < parts.size() ? parts[i] : std::string(); };
  quilvo::restart::HelperFields f;
  const std::string flags = part(0);
  f.processId = static_cast<long long>(flags.size() * 7919 + 1);
  f.logging = !flags.empty() && (flags[0] & 1);
  f.autoRestart = flags.size() < 2 || (flags[1] & 1);
  f.appName = part(1);
  f.appParam = part(2);
  f.tempFolder = part(3);
  f.components = part(4);
  const quilvo::restart::HelperCommandLine built =
      quilvo::restart::BuildHelperCommandLine(f, part(5));
  if (built.error.empty() &&
      quilvo::restart::SplitHelperCommandLine(built.line) != built.expectedFields)
    std::abort();
  return 0;
}
