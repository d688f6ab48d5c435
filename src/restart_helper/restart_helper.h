// The restart helper's run: wait for the host to end, take the hand-off file, put the
// application's components in place and start the application again.
//
// main() (main.cpp) splits its command line with restart::SplitHelperCommandLine and calls
// RunRestartHelper; tests call the pieces. One thread; the run blocks on the host and on each
// program it starts and waits for.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/system_env.h"

namespace quilvo::restart_helper {

inline constexpr char kDefaultLogFileName[] = "ZARUVAV.LOG";

// The host's process id from the first field: a decimal number, optionally signed, that fits
// a process id. Nothing for anything else, including an empty field.
std::optional<pid_t> ParseProcessId(const std::string& field);

// Where the hand-off file is: in the documents folder, or in the working directory when that
// folder is not known.
std::string HandOffFilePath(const platform::SystemEnv& env);

// The log file name that the hand-off file at path names (CONFIG/LOGFILENAME; the default when
// the file, the key or a value is missing), and deletes the file. A symbolic link in the
// file's place is removed, never followed; anything else that is not a regular file is left.
std::string TakeHandOffLogName(const std::string& path);

// The whole run for the fields of the command line (field 1 first): the host's process id,
// "L" for logging, the application or "null", its parameters, the temporary folder and the
// components. Returns the exit code, which carries nothing: 0.
int RunRestartHelper(const std::vector<std::string>& fields, const platform::SystemEnv& env);

}  // namespace quilvo::restart_helper
