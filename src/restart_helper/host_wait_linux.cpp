#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "restart_helper/host_wait.h"

namespace quilvo::restart_helper {

std::optional<unsigned long long> ProcessStartTime(pid_t pid) {
  std::string stat;
  const std::string path = pid == 0 ? "/proc/self/stat" : "/proc/" + std::to_string(pid) + "/stat";
  if (!platform::ReadWholeFile(path, stat, nullptr, 1 << 16)) return std::nullopt;
  // The program name in field 2 may hold blanks and parentheses; the fields after it don't.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(close + 1));
  std::string field;
  // Field 3 (the state) comes first; the start time is field 22.
  for (int i = 3; i < 22; ++i) rest >> field;
  unsigned long long start = 0;
  if (!(rest >> start)) return std::nullopt;
  return start;
}

void WaitForHost(pid_t pid) {
  if (pid <= 0) return;
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return;  // gone already, or not ours to watch
  // Read after the descriptor is open: if the id was taken over before that, the new
  // process's start time shows it; if the host is still there, the descriptor is the host's.
  const std::optional<unsigned long long> host = ProcessStartTime(pid);
  const std::optional<unsigned long long> self = ProcessStartTime(0);
  if (host && self && *host > *self) {
    close(fd);
    return;
  }
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  close(fd);
}

}  // namespace quilvo::restart_helper
