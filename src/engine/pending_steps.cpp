// Steps of the run whose behaviour is not built yet. Each reports that it did nothing useful
// (a non-zero result, no text, no list), so a run that reaches one stops instead of claiming
// success.

#include "engine/dizuvoded.h"

namespace quilvo {

void TDizUvoded::ExtractUpdater() {}
bool TDizUvoded::IsNewVersion(std::string&, std::string&, int, int) { return false; }
void TDizUvoded::DoRestart() {}
int TDizUvoded::StartConnection() { return 1; }
int TDizUvoded::StopConnection() { return 1; }
int TDizUvoded::FTPConnect() { return 1; }
int TDizUvoded::DoVersionCheck() { return 1; }
std::string TDizUvoded::GetOSVersion() { return {}; }
std::string TDizUvoded::GetIDE() { return {}; }
std::string TDizUvoded::GetIEVersion() { return {}; }
std::string TDizUvoded::GetInstalledIDEs() { return {}; }
int TDizUvoded::GetFileDetails() { return 1; }
int TDizUvoded::ProcessFileDetails() { return 1; }
std::string TDizUvoded::URLGet() { return {}; }

}  // namespace quilvo
