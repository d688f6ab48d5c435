// What one update run knows about itself, as plain values: the run's own state, which
// DoUpdate resets at its start in one assignment, and the plan it leaves for the restart
// hand-off. Plain data; they belong to the engine's thread.
#pragma once

#include <string>
#include <vector>

namespace quilvo {

// What the restart hand-off needs: the application to start again, its parameters, the
// components that only the restart installs, and where they wait.
struct TRestartPlan {
  std::string FAppName;         // appname of section application, prefixes expanded
  std::string FAppParam;        // appparam, after OnSetAppParams; " " when there is none
  std::string FAppComps;        // appcomps: the component names, blank-separated
  bool FSilentRestart = false;  // silentrestart: no confirmation before the restart
  // The components this run fetched, by file name in the order of the list, and the folder
  // they were fetched into.
  std::vector<std::string> Components;
  std::string Folder;
};

struct TRunState {
  std::string FControlFileName;           // the local copy of the control file
  bool FAppCompsIncluded = false;         // an application component was fetched
  bool FFTPDirSet = false;                // the FTP folder of the run has been entered
  std::vector<std::string> FFailedFiles;  // listed files not put in place
  bool FJournalKept = false;              // the run's journal is the installation's last kept one
  TRestartPlan Restart;
};

}  // namespace quilvo
