// Waiting for the host program to end before the helper touches any of its files.
//
// Called once, at the start of the helper, on its only thread.
#pragma once

#include <sys/types.h>

#include <optional>

#include "platform/process_info.h"

namespace quilvo::restart_helper {

using platform::ProcessStartTime;

// What became of the wait for the host.
enum class HostWait {
  kEnded,    // it was there and has ended
  kGone,     // no such process (or it could not be watched): nothing to wait for
  kNotOurs,  // the process of that id belongs to another user: never waited for
  kReused,   // the process of that id is not the host: it started at another time
};

// Blocks, without a time limit, until process pid has ended (a zombie has ended). Returns at
// once when there is no such process, when it cannot be opened, when it is another user's,
// or when it is not the host that the hand-off means: its start time differs from
// expectedStart (when the hand-off gave one), or it started after this one (the host started
// the helper, so such a process took over the id of a host that has already gone).
HostWait WaitForHost(pid_t pid, std::optional<unsigned long long> expectedStart = std::nullopt);

}  // namespace quilvo::restart_helper
