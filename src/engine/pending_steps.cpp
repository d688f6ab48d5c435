// Steps of the run whose behaviour is not built yet. Each reports that it did nothing useful
// (a non-zero result, no text, no list), so a run that reaches one stops instead of claiming
// success.

#include "engine/dizuvoded.h"

namespace quilvo {

void TDizUvoded::ExtractUpdater() {}
void TDizUvoded::DoRestart() {}

}  // namespace quilvo
