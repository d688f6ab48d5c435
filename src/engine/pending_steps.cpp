// Steps of the run whose behaviour is not built yet. Each reports that it did nothing useful
// (a non-zero result, no text, no list), so a run that reaches one stops instead of claiming
// success.

#include "engine/dizuvoded.h"

namespace quilvo {

int TDizUvoded::EULADialog(TMemoryStream&) { return 1; }
void TDizUvoded::ExtractUpdater() {}
void TDizUvoded::ExtractPatcher() {}
int TDizUvoded::WhatsNewDialog(TMemoryStream&) { return 1; }
void TDizUvoded::DoRestart() {}
int TDizUvoded::GetControlFile() { return 1; }
int TDizUvoded::HandleActions() { return 1; }
std::unique_ptr<TStringList> TDizUvoded::GetWhatsNew() { return nullptr; }
std::unique_ptr<TMemoryStream> TDizUvoded::GetWhatsNewStream() { return nullptr; }
std::unique_ptr<TStringList> TDizUvoded::GetEULA() { return nullptr; }
std::unique_ptr<TMemoryStream> TDizUvoded::GetEULAStream() { return nullptr; }
int TDizUvoded::GetFileUpdates() { return 1; }

}  // namespace quilvo
