// What one update run knows about itself, as plain values: the run's own state, which
// DoUpdate resets at its start in one assignment, the plan it leaves for the restart
// hand-off, and what the version check found, which outlives the reset. Plain data; they
// belong to the engine's thread.
#pragma once

#include <string>
#include <vector>

#include "platform/datetime.h"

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
  // The control file asks for the application to be updated and restarted, and nothing since
  // (the user, a failed file) has said no.
  bool FAppClose = false;
  TRestartPlan Restart;
};

// What the version check of a control file found. DoUpdate's reset of TRunState leaves it: a
// value stays until a later check sets it again (a control file without a date leaves the
// dates and the local file of the last one that had one).
struct TVersionState {
  std::string FLocalFileDateCheck;  // localversion of a date-based update, prefixes expanded
  platform::TDateTime FNewVersionDate = 0;
  platform::TDateTime FCurVersionDate = 0;
  std::string FCurVersionInfo;
  std::string FNewVersionInfo;
  std::string FUpdateDescription;
  // The stored update date was found where LastURLEntry names it: the new one goes there too.
  bool FSaveUpdate = false;
};

}  // namespace quilvo
