/*
 * Decides from the kernel's routing tables whether a usable default route exists. A route counts
 * when its destination is all zeros with an all-zero mask (IPv4) or prefix length 0 (IPv6), its up
 * flag is set, its reject flag is clear, and it is not on lo. SystemHasDefaultRoute reads the IPv6
 * table only when the IPv4 one has no such route.
 */
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/connection_state.h"
#include "platform/files.h"

namespace quilvo::platform {

namespace {

constexpr unsigned long kRouteUp = 0x0001;
constexpr unsigned long kRouteReject = 0x0200;

std::vector<std::string> Fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  std::string f;
  while (in >> f) out.push_back(f);
  return out;
}

// Text without hex digits gives 0, so a garbled flags field reads as not up.
unsigned long Hex(const std::string& s) {
  return std::strtoul(s.c_str(), nullptr, 16);
}

// True for "00000000" and, vacuously, for an empty string, which Fields never yields.
bool AllZero(const std::string& s) {
  return s.find_first_not_of('0') == std::string::npos;
}

}  // namespace

bool HasDefaultRouteIPv4(std::string_view routeTable) {
  std::istringstream in{std::string(routeTable)};
  std::string line;
  // With an empty table both reads fail, so the result is false.
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    const auto f = Fields(line);
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
    if (f.size() < 8 || f[0] == "lo") continue;
    const unsigned long flags = Hex(f[3]);
    if (AllZero(f[1]) && AllZero(f[7]) && (flags & kRouteUp) && !(flags & kRouteReject))
      return true;
  }
  return false;
}

bool HasDefaultRouteIPv6(std::string_view routeTable) {
  std::istringstream in{std::string(routeTable)};
  std::string line;
  while (std::getline(in, line)) {
    const auto f = Fields(line);
    // dest plen src splen nexthop metric refcnt use flags iface
    if (f.size() < 10 || f[9] == "lo") continue;
    const unsigned long flags = Hex(f[8]);
    if (AllZero(f[0]) && Hex(f[1]) == 0 && (flags & kRouteUp) && !(flags & kRouteReject))
      return true;
  }
  return false;
}

bool SystemHasDefaultRoute() {
  std::string table;
  // An unreadable table counts as having no route; each read is capped at 16 MiB.
  if (ReadWholeFile("/proc/net/route", table, nullptr, 16u << 20) && HasDefaultRouteIPv4(table))
    return true;
  table.clear();
  return ReadWholeFile("/proc/net/ipv6_route", table, nullptr, 16u << 20) &&
         HasDefaultRouteIPv6(table);
}

}  // namespace quilvo::platform
