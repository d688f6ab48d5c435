#include "platform/process_info.h"

#include <sys/stat.h>

#include <sstream>
#include <string>

#include "platform/files.h"

namespace quilvo::platform {

std::optional<unsigned long long> ProcessStartTime(pid_t pid) {
  std::string stat;
  const std::string path = pid == 0 ? "/proc/self/stat" : "/proc/" + std::to_string(pid) + "/stat";
  if (!ReadWholeFile(path, stat, nullptr, 1 << 16)) return std::nullopt;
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

std::optional<uid_t> ProcessOwner(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::string status;
  if (!ReadWholeFile("/proc/" + std::to_string(pid) + "/status", status, nullptr, 1 << 16))
    return std::nullopt;
  const size_t at = status.find("\nUid:");
  if (at == std::string::npos) return std::nullopt;
  std::istringstream uids(status.substr(at + 5));
  unsigned long real = 0;
  if (!(uids >> real)) return std::nullopt;
  return static_cast<uid_t>(real);
}

}  // namespace quilvo::platform
