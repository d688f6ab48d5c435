// Whether the machine has a way to the Internet, without sending anything.
//
// The test is a default route in the kernel's IPv4 or IPv6 routing table (/proc/net/route,
// /proc/net/ipv6_route): a route for every destination that is up, not a reject route and not
// on the loopback interface. The parser is pure so that it can be checked against sample
// tables; SystemHasDefaultRoute reads the real ones. Thread-safe.
#pragma once

#include <string_view>

namespace quilvo::platform {

// The IPv4 table in the layout of /proc/net/route (one header line).
bool HasDefaultRouteIPv4(std::string_view routeTable);
// The IPv6 table in the layout of /proc/net/ipv6_route (no header line).
bool HasDefaultRouteIPv6(std::string_view routeTable);

// Reads both tables of the running system.
bool SystemHasDefaultRoute();

}  // namespace quilvo::platform
