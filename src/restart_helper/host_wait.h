// Waiting for the host program to end before the helper touches any of its files.
//
// Called once, at the start of the helper, on its only thread.
#pragma once

#include <sys/types.h>

#include <optional>

namespace quilvo::restart_helper {

// The start time of process pid (0: this process) in clock ticks since boot, from /proc, or
// nothing when it cannot be read.
std::optional<unsigned long long> ProcessStartTime(pid_t pid);

// Blocks, without a time limit, until process pid has ended (a zombie has ended). Returns at
// once when there is no such process, when it cannot be opened, or when the process of that
// id started after this one: the host started the helper, so such a process took over the id
// of a host that has already gone.
void WaitForHost(pid_t pid);

}  // namespace quilvo::restart_helper
