// Facts about a running process, read from /proc: who owns it and when it started. The
// restart hand-off uses them to be sure that the process it waits for is the user's own
// program, and not another one that has taken over its id. Thread-safe.
#pragma once

#include <sys/types.h>

#include <optional>

namespace quilvo::platform {

// The start time of process pid (0: this process) in clock ticks since boot, or nothing when
// there is no such process or it cannot be read. Two processes that had one id one after the
// other have different start times.
std::optional<unsigned long long> ProcessStartTime(pid_t pid);

// The real user id of process pid, or nothing when there is no such process.
std::optional<uid_t> ProcessOwner(pid_t pid);

}  // namespace quilvo::platform
