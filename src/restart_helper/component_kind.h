// What the restart helper does with one component, decided by its name alone.
//
// Used by the helper's component loop (restart_helper.cpp) and by tests. Pure; thread-safe.
#pragma once

#include <string_view>

namespace quilvo::restart_helper {

enum class ComponentKind {
  kReplacement,  // "..._NEW": copied over the file of its name without the suffix
  kPackageList,  // ".INF": names further components, each with its own target folder
  kPatch,        // ".PAT": applied by the external patch tool
  kCabinet,      // ".CAB": extracted into the target folder
  kProgram,      // ".EXE": run to completion, then deleted
  kLzFile,       // anything else: expanded (or copied when not compressed) into the target
};

// The first kind whose rule matches name; suffix and extensions compared without regard to
// ASCII case. The extension is the text from the last point of the file name on.
ComponentKind ClassifyComponent(std::string_view name);

// True when name is one plain file name: not empty, no "/", "\" or NUL, not "." or "..". Only such
// names are looked up in the temporary folder.
bool IsPlainFileName(std::string_view name);

}  // namespace quilvo::restart_helper
