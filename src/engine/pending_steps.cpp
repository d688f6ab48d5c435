// Steps of the run whose behaviour is not built yet: the restart hand-off. They do nothing,
// and nothing in the run depends on them having done something: a run that fetched
// application components ends with AppNeedsRestart() true and the components waiting in its
// kept temporary folder, and the caller must not report that run as installed.

#include "engine/dizuvoded.h"

namespace quilvo {

void TDizUvoded::ExtractUpdater() {}
void TDizUvoded::DoRestart() {}

}  // namespace quilvo
