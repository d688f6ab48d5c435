// The patch tool (patcher.exe) as the engine carries it: the program built with this engine,
// stripped, put into the library at build time. The engine writes it out (ExtractPatcher) when
// no patcher.exe is on PATH.
#pragma once

#include <string_view>

namespace quilvo::patch {

// The program's bytes, in static storage; never empty in a complete build.
std::string_view PatcherImage();

}  // namespace quilvo::patch
