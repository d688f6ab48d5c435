// The engine's log file: its process-wide name and where a name points, and the source from
// which Error() learns of a pending failure. Thread-safe.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/paths.h"

namespace quilvo {

// The process-wide log file name; every assignment to any engine's LogFileName sets it.
std::string ProcessLogFileName();
void SetProcessLogFileName(const std::string& name);

// Where a log file name points (see platform/paths.h).
using platform::ResolveLogFileName;

// A failure for Error() to report: its code and its text.
struct PendingError {
  int Code = 0;
  std::string Text;
};

// Where Error() learns of the pending failure. It gets the calling thread's errno as it was
// when Error() was entered. Nothing means there is nothing to report. The default reports the
// errno with its system text; the transfer layer installs one that knows its own failures and
// the server's last response, and falls back to the errno.
using LastErrorSource = std::function<std::optional<PendingError>(int systemErrno)>;

}  // namespace quilvo
