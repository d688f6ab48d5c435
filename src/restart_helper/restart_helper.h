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

// What the hand-off file says.
struct HandOff {
  std::string logName = kDefaultLogFileName;    // CONFIG/LOGFILENAME, when not empty
  std::optional<unsigned long long> hostStart;  // CONFIG/HOSTSTART: the host's start time
  // CONFIG/STARTCHECK: journal the components and watch the restarted application this long
  std::optional<int> startCheckMs;
  bool remove = false;  // the file was read (or is a link): delete it once the host is gone
};

// Reads the hand-off file at path without deleting it. A symbolic link in the file's place is
// not followed (remove says to delete the link); anything else that is not a regular file is
// left alone. A file that is not the user's own, or that others may write, is not read (its
// log name could send our lines into someone else's file) nor deleted: the defaults are
// returned, and *refused (when given) says why.
HandOff ReadHandOffFile(const std::string& path, std::string* refused = nullptr);

// The whole run for the fields of the command line (field 1 first): the host's process id,
// "L" for logging, the application or "null", its parameters, the temporary folder and the
// components. Returns the exit code, which carries nothing: 0.
int RunRestartHelper(const std::vector<std::string>& fields, const platform::SystemEnv& env);

}  // namespace quilvo::restart_helper
