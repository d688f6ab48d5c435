/*
 * Checks default-route detection on text laid out like Linux's /proc/net/route and
 * /proc/net/ipv6_route tables. Each case is fed to HasDefaultRouteIPv4 or HasDefaultRouteIPv6, and
 * only a usable default route is expected to count.
 */
#include "platform/connection_state.h"

#include <gtest/gtest.h>

namespace quilvo::platform {
namespace {

// The header of the IPv4 table. Each IPv4 case's rows are appended to it, so the parser must skip
// it, and the empty-table case is this line alone.
constexpr char kHeader[] =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(DefaultRoute, IPv4Table) {
  struct Case {
    const char* name;
    std::string rows;
    bool expected;
  };
  // Only the first row has a zero destination and mask, flags 0003 and a non-loopback interface.
  // Each other row breaks one of these: a network destination, no up bit (0002), the reject bit
  // (0200), loopback, no rows, or rows without fields.
  const Case cases[] = {
      {"default via eth0", "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", true},
      {"only a local network", "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
       false},
      {"default route down", "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", false},
      {"reject route", "eth0\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n", false},
      {"on loopback", "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", false},
      {"empty table", "", false},
      {"malformed rows", "garbage\nmore garbage here\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HasDefaultRouteIPv4(kHeader + c.rows), c.expected);
  }
}

TEST(DefaultRoute, IPv6Table) {
  const std::string zero(32, '0');
  const std::string gw = "fe800000000000000000000000000001";
  struct Case {
    const char* name;
    std::string rows;
    bool expected;
  };
  // Fields are destination, prefix length, source, source prefix length, next hop, metric,
  // refcount, use, flags and interface. A default has an all-zero destination with prefix length
  // 00.
  const Case cases[] = {
      {"default via eth0",
       zero + " 00 " + zero + " 00 " + gw + " 00000400 00000001 00000000 00000003 eth0\n", true},
      // The kernel's unreachable default on lo is always there and means nothing.
      {"unreachable default on lo",
       zero + " 00 " + zero + " 00 " + zero + " ffffffff 00000001 00000000 00200200 lo\n", false},
      {"only a prefix",
       "fd000000000000000000000000000000 40 " + zero + " 00 " + zero +
           " 00000100 00000001 00000000 00000001 eth0\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Unlike the IPv4 cases, these rows are passed without a header line.
    EXPECT_EQ(HasDefaultRouteIPv6(c.rows), c.expected);
  }
}

}  // namespace
}  // namespace quilvo::platform
