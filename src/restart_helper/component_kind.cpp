/*
 * Decides a component's kind from its name, and checks that a name is one plain file name; neither
 * function touches any file.
 */
#include "restart_helper/component_kind.h"

#include "platform/paths.h"
#include "platform/text_codec.h"

namespace quilvo::restart_helper {

// The "_NEW" suffix is tested before any extension, so "SETUP.EXE_NEW" is a replacement, not a
// program.
ComponentKind ClassifyComponent(std::string_view name) {
  constexpr std::string_view kNewSuffix = "_NEW";
  if (name.size() >= kNewSuffix.size() &&
      platform::EqualsIgnoreAsciiCase(name.substr(name.size() - kNewSuffix.size()), kNewSuffix))
    return ComponentKind::kReplacement;
  const std::string ext = platform::ExtractFileExt(name);
  if (platform::EqualsIgnoreAsciiCase(ext, ".INF")) return ComponentKind::kPackageList;
  if (platform::EqualsIgnoreAsciiCase(ext, ".PAT")) return ComponentKind::kPatch;
  if (platform::EqualsIgnoreAsciiCase(ext, ".CAB")) return ComponentKind::kCabinet;
  if (platform::EqualsIgnoreAsciiCase(ext, ".EXE")) return ComponentKind::kProgram;
  return ComponentKind::kLzFile;
}

bool IsPlainFileName(std::string_view name) {
  // The explicit length 3 keeps the NUL byte in the set.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace quilvo::restart_helper
