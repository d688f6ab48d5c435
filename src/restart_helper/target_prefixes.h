// The target folders of package-list entries: "{WIN}", "{APP}", "{SYS}", "{TMP}" and "{PF}"
// replaced by folders of this machine.
//
// A smaller set than the engine's: no documents or application-data folders, and {APP} is the
// helper's working directory (the application's folder), not the folder of a program. Called
// by the helper's package-list handling and by tests. Pure; thread-safe.
#pragma once

#include <string>

#include "platform/paths.h"
#include "platform/system_env.h"

namespace quilvo::restart_helper {

// What each name stands for; an empty value leaves its name in braces.
struct PrefixValues {
  std::string win;  // the folder that plays the Windows folder
  std::string app;  // the working directory
  std::string sys;  // the system folder
  std::string tmp;  // the private temporary folder
  std::string pf;   // $ProgramFiles
};

// The values on this machine, for the working directory workingDir.
PrefixValues MachinePrefixValues(const platform::SystemEnv& env, const std::string& workingDir);

// Prefix values join a target as the engine's do (platform::NormalizeFolder).
using platform::NormalizeFolder;

// target with every known name in braces (compared in upper case) replaced by its normalised
// value, left to right; the result with "\" turned into "/" and a trailing "/" unless empty.
// An unknown name, or one without a value, keeps its braces.
std::string ResolveTargetFolder(const std::string& target, const PrefixValues& values);

}  // namespace quilvo::restart_helper
