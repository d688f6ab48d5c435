// The restart helper's command line: the one place where it is built (by the engine's
// hand-off) and split (by the helper).
//
// The line carries, separated by blanks: the process id to wait for, "L" or "X" for logging,
// the application to start again (or "null"), its parameters, the quoted temporary folder and
// the component names. A double quote switches quoting on and off and is dropped; a backslash
// is an ordinary character, also right before a closing quote. Both sides use
// SplitHelperCommandLine, so the helper sees exactly the fields that the engine's report of
// the line shows. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quilvo::restart {

// The fields of line: characters up to code 32 separate fields; before a field, blanks and
// pairs of double quotes are skipped, so an empty quoted field vanishes and the next one takes
// its place; inside a field a double quote toggles quoting (blanks inside quotes belong to the
// field) and is dropped. Fields are counted up to the first empty one.
std::vector<std::string> SplitHelperCommandLine(std::string_view line);

// What the hand-off tells the helper.
struct HelperFields {
  long long processId = 0;  // the process the helper waits for
  bool logging = false;     // "L", else "X"
  bool autoRestart = true;  // otherwise the application field is "null"
  std::string appName;      // the application, relative to workingFolder unless absolute
  std::string appParam;     // its parameters; " " when there are none
  std::string tempFolder;   // where the components wait
  std::string components;   // blank-separated component names
};

struct HelperCommandLine {
  std::string line;            // the parameters of the helper, as reported and passed
  std::string quotedAppParam;  // the parameter field as it travels (quoted when it has a blank)
  std::vector<std::string> expectedFields;  // what the helper must see, field by field
  std::string error;  // why the line cannot carry the fields; empty when it can
};

// Builds the line. The application is taken unchanged when it is absolute (a leading "/" or
// "\", or a colon anywhere, as a drive path has), else workingFolder + "/" + the name. The
// application and the parameters are quoted when they hold a blank or another separator; the
// temporary folder is always quoted. The result is split again: when the fields the helper
// would see differ from the intended ones (an empty temporary folder, which the helper's
// splitting drops; a double quote inside a value; empty parameters that are not " "), or
// when a component is not a plain file name (a folder part, "." or ".."), which the helper
// would refuse once the host has ended, error says so, and the line must not be used.
HelperCommandLine BuildHelperCommandLine(const HelperFields& fields,
                                         const std::string& workingFolder);

}  // namespace quilvo::restart
