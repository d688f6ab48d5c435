// wusetup.exe: the restart helper. The host starts it with one line of fields and exits; this
// program waits for that, puts the application's components in place and starts the
// application again. See restart_helper.h.
#include <string>

#include "platform/system_env.h"
#include "restart/command_line.h"
#include "restart_helper/restart_helper.h"

int main(int argc, char** argv) {
  // The host passes the whole line as one argument; a line typed in a shell arrives in
  // pieces. Joined, both split the same way.
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return quilvo::restart_helper::RunRestartHelper(quilvo::restart::SplitHelperCommandLine(line),
                                                  quilvo::platform::DefaultSystemEnv());
}
