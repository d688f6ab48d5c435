#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "restart_helper/host_wait.h"

namespace quilvo::restart_helper {

HostWait WaitForHost(pid_t pid, std::optional<unsigned long long> expectedStart) {
  if (pid <= 0) return HostWait::kGone;
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return HostWait::kGone;  // gone already, or not to be watched
  // Read after the descriptor is open: if the id was taken over before that, the new
  // process's owner and start time show it; if the host is still there, the descriptor is
  // the host's.
  const std::optional<uid_t> owner = platform::ProcessOwner(pid);
  if (owner && *owner != getuid() && *owner != geteuid()) {
    close(fd);
    return HostWait::kNotOurs;
  }
  const std::optional<unsigned long long> host = ProcessStartTime(pid);
  const std::optional<unsigned long long> self = ProcessStartTime(0);
  if ((host && self && *host > *self) || (host && expectedStart && *host != *expectedStart)) {
    close(fd);
    return HostWait::kReused;
  }
  if (!host) {
    close(fd);
    return HostWait::kGone;
  }
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  close(fd);
  return HostWait::kEnded;
}

}  // namespace quilvo::restart_helper
