// Where the host keeps what it writes and reads besides its program.
//
// Run from a folder of its own (a build folder, an installation unpacked into a folder the
// user may write), the host keeps the layout it has always had, all beside its program:
// MORVANE.ini, Quilvo2.conf and the folders TMP/, LOG/ and BACKUP/.
//
// Installed as a system program (its folder is /usr, /bin or /sbin, or below them) or in a
// folder the user cannot write, nothing may be written beside it. The same layout then lives
// in the user's XDG folders:
//
//   MORVANE.ini                      $XDG_CONFIG_HOME/quilvo/         (~/.config/quilvo/)
//   Quilvo2.conf                     $XDG_CONFIG_HOME/quilvo/ when the file is there, else the
//                                    machine's /etc/xdg/quilvo/
//   TMP/, LOG/, BACKUP/              $XDG_STATE_HOME/quilvo/host/     (~/.local/state/quilvo/host/)
//
// A relative XDG_CONFIG_HOME or XDG_STATE_HOME is ignored, as the XDG rules ask. The program's
// own folder stays the installation the engine updates ({APP}), the working folder and where
// MORVANE.EXE is looked for; the engine's log (ZARUVAV.LOG) is in the documents folder in both
// layouts. Reads the environment through the given SystemEnv; no window; thread-safe.
#pragma once

#include <string>

#include "platform/system_env.h"

namespace quilvo::host {

struct HostFolders {
  bool installed = false;  // the XDG layout rather than the program's folder
  // Each ends with "/"; empty when it cannot be known (neither the XDG variable nor HOME).
  std::string settings;  // MORVANE.ini
  std::string config;    // Quilvo2.conf
  std::string temp;      // TMP/
  std::string log;       // LOG/
  std::string backup;    // BACKUP/
};

// Whether folder (an absolute path, resolved through links when it exists) is where the system's
// programs live: /usr, /bin, /sbin or anything below them.
bool IsSystemProgramFolder(const std::string& folder);

// The folders for the program in programFolder. programFolderWritable says whether the user
// may write there (see HostFoldersFor); it is asked separately so that tests can answer it
// for a folder root could write. Never fails; creates nothing.
HostFolders ResolveHostFolders(const std::string& programFolder, bool programFolderWritable,
                               const platform::SystemEnv& env);

// ResolveHostFolders with the writability of programFolder as access(2) tells it.
HostFolders HostFoldersFor(const std::string& programFolder, const platform::SystemEnv& env);

}  // namespace quilvo::host
