/*
 * Checks the calendar helpers that hold a date as a double counting whole days, with a time of day
 * added onto it. Dates go through a full encode and DecodeDateTime round trip. The parsers are
 * driven by a format string and a separator, times are formatted back, and local values are
 * converted to and from Unix time.
 */
#include <gtest/gtest.h>

#include "platform/datetime.h"

namespace quilvo::platform {
namespace {

// 1 January 1900 is serial 2 because day 0 is two days earlier. 29 February 2000 is accepted since
// 2000 is divisible by 400, while year 0, month 13 and 29 February 2021 are refused.
TEST(DateTimeTest, EncodesKnownSerialNumbers) {
  // Serial numbers of the day-count calendar that starts on 30 December 1899.
  struct Case {
    int y, m, d;
    double serial;
  } cases[] = {{1899, 12, 30, 0}, {1900, 1, 1, 2}, {1980, 1, 1, 29221}, {2020, 8, 25, 44068},
               {2000, 2, 29, 36585}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
    // dt starts at -1, a value no row expects, so a call that returned true without writing would
    // fail the comparison.
    TDateTime dt = -1;
    ASSERT_TRUE(TryEncodeDate(c.y, c.m, c.d, dt));
    EXPECT_EQ(dt, c.serial);
    const DateFields f = DecodeDateTime(dt);
    EXPECT_EQ(f.year, c.y);
    EXPECT_EQ(f.month, c.m);
    EXPECT_EQ(f.day, c.d);
  }
  TDateTime dt = 0;
  EXPECT_FALSE(TryEncodeDate(2021, 2, 29, dt));
  EXPECT_FALSE(TryEncodeDate(2020, 13, 1, dt));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, dt));
}

// The format gives the field order and digit counts, and the separator splits the text. A
// two-digit year 20 reads as 2020. An eleven-digit year, an empty field, an extra field or a
// foreign separator makes ParseDate fail.
TEST(DateTimeTest, ParsesDatesInTheFormatsOrder) {
  struct Case {
    const char* name;
    const char* text;
    const char* format;
    char sep;
    bool ok;
    int y, m, d;
  } cases[] = {
      {"default order", "25/08/2020", "dd/mm/yyyy", '/', true, 2020, 8, 25},
      {"month first", "08/25/2020", "mm/dd/yyyy", '/', true, 2020, 8, 25},
      {"year first with dash", "2020-08-25", "yyyy-mm-dd", '-', true, 2020, 8, 25},
      {"single digits", "5/8/2020", "d/m/yyyy", '/', true, 2020, 8, 5},
      {"two-digit year", "25/08/20", "dd/mm/yy", '/', true, 2020, 8, 25},
      {"wrong separator", "25.08.2020", "dd/mm/yyyy", '/', false, 0, 0, 0},
      {"day out of range", "32/08/2020", "dd/mm/yyyy", '/', false, 0, 0, 0},
      {"not a date", "abc", "dd/mm/yyyy", '/', false, 0, 0, 0},
      {"too many fields", "1/2/3/4", "dd/mm/yyyy", '/', false, 0, 0, 0},
      {"empty field", "25//2020", "dd/mm/yyyy", '/', false, 0, 0, 0},
      {"huge number", "25/08/99999999999", "dd/mm/yyyy", '/', false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDateTime dt = 0;
    ASSERT_EQ(ParseDate(c.text, c.format, c.sep, dt), c.ok);
    if (!c.ok) continue;
    const DateFields f = DecodeDateTime(dt);
    EXPECT_EQ(f.year, c.y);
    EXPECT_EQ(f.month, c.m);
    EXPECT_EQ(f.day, c.d);
  }
}

// FormatTime writes seconds even when the parsed text had none, so 09:00 comes back as 09:00:00. A
// missing field, an extra field or hour 25 makes parsing fail.
TEST(DateTimeTest, ParsesTimesAndFormatsBack) {
  TDateTime t = 0;
  ASSERT_TRUE(ParseTime("09:00", "hh:nn", ':', t));
  EXPECT_EQ(FormatTime(t), "09:00:00");
  ASSERT_TRUE(ParseTime("14:30:05", "hh:nn:ss", ':', t));
  EXPECT_EQ(FormatTime(t), "14:30:05");
  ASSERT_TRUE(ParseTime("14.30", "hh.nn", '.', t));
  EXPECT_EQ(FormatTime(t, '.'), "14.30.00");
  EXPECT_FALSE(ParseTime("25:00", "hh:nn", ':', t));
  EXPECT_FALSE(ParseTime("14", "hh:nn", ':', t));
  EXPECT_FALSE(ParseTime("1:2:3:4", "hh:nn", ':', t));

  TDateTime d = 0;
  ASSERT_TRUE(TryEncodeDate(2020, 8, 25, d));
  // FormatDate ignores the time part, so adding the 14:30 time to the date still prints
  // 25/08/2020.
  EXPECT_EQ(FormatDate(d + t), "25/08/2020");
  EXPECT_EQ(FormatDate(d, '-'), "25-08-2020");
}

TEST(DateTimeTest, LocalTimeRoundTripsThroughUnixTime) {
  TDateTime d = 0, t = 0;
  ASSERT_TRUE(TryEncodeDate(2020, 8, 25, d));
  ASSERT_TRUE(TryEncodeTime(14, 30, 5, 0, t));
  // Worked number: 25 August 2020 is serial 44068, which is 18499 days after 1 January 1970
  // (serial 25569). 18499 × 86400 + 52205 seconds for 14:30:05 gives 1598365805.
  const std::time_t unix = ToUnixTimeLocal(d + t);
  EXPECT_EQ(unix, 1598365805);  // TZ=UTC in the test environment
  EXPECT_EQ(FormatTime(FromUnixTimeLocal(unix)), "14:30:05");
}

}  // namespace
}  // namespace quilvo::platform
