/*
 * Converts TDateTime to and from calendar fields, POSIX time and text. Dates pass through a day
 * count from 1970-01-01, shifted by kEpochOffsetDays to the 1899-12-30 base, and DecodeDateTime
 * splits rounded milliseconds into days and time of day. The local conversions use localtime_r and
 * mktime. The parsers read numbers with SplitNumbers and validate them through the TryEncode
 * functions.
 */
#include "platform/datetime.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/text_codec.h"

namespace quilvo::platform {

namespace {

constexpr double kMsecPerDay = 86400000.0;

// Days from 1970-01-01 to the civil date (proleptic Gregorian), after H. Hinnant.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March so that the leap day ends the year: January and February belong
  // to the year before.
  y -= m <= 2;
  // An era is 400 years, or 146097 days; the adjustment floors the division for negative years.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March: March 1 gives 0, and January 1 gives (153*10+2)/5 = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Subtracting 719468 makes 1970-01-01 day 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Inverse of DaysFromCivil: day 0 gives 1970-01-01, with months counted from March until the last
// step.
void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long yy = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// 1899-12-30 counted from 1970-01-01.
constexpr long long kEpochOffsetDays = -25569;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12; TryEncodeDate checks the month before it calls this.
int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Splits text at sep into numbers; false when a field is empty, not all digits or too long.
bool SplitNumbers(std::string_view text, char sep, std::vector<int>& out) {
  out.clear();
  size_t start = 0;
  while (true) {
    const size_t end = text.find(sep, start);
    std::string_view field =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    if (field.empty() || field.size() > 9) return false;
    int v = 0;
    auto [p, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    if (ec != std::errc() || p != field.data() + field.size() || v < 0) return false;
    out.push_back(v);
    if (out.size() > 4) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

int CurrentYear() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_year + 1900;
}

}  // namespace

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month)) {
    return false;
  }
  // Day 0 is 1899-12-30, so 1970-01-01 gives 0 + 25569 = 25569.
  out = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month),
                                          static_cast<unsigned>(day)) -
                            kEpochOffsetDays);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      msec < 0 || msec > 999) {
    return false;
  }
  // The time is a fraction of a day: 12:00 gives 43200000 / 86400000 = 0.5.
  out = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMsecPerDay;
  return true;
}

DateFields DecodeDateTime(TDateTime dt) {
  DateFields f;
  // Round to the millisecond first so that 14:30 does not decode as 14:29:59.999.
  const long long total = std::llround(dt * kMsecPerDay);
  // Division truncates toward zero and the fix below floors instead. For -0.25, ms is -21600000,
  // which becomes 64800000 on day -1: 1899-12-29 18:00.
  long long days = total / static_cast<long long>(kMsecPerDay);
  long long ms = total % static_cast<long long>(kMsecPerDay);
  if (ms < 0) {
    ms += static_cast<long long>(kMsecPerDay);
    --days;
  }
  CivilFromDays(days + kEpochOffsetDays, f.year, f.month, f.day);
  f.msec = static_cast<int>(ms % 1000);
  ms /= 1000;
  f.second = static_cast<int>(ms % 60);
  ms /= 60;
  f.minute = static_cast<int>(ms % 60);
  f.hour = static_cast<int>(ms / 60);
  return f;
}

TDateTime MissingDate() {
  TDateTime d = 0;
  (void)TryEncodeDate(1980, 1, 1, d);
  return d;
}

TDateTime FromUnixTimeLocal(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  TDateTime d = 0, tod = 0;
  // A year outside 1..9999 yields 0, which is 1899-12-30.
  if (!TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, d)) return 0;
  (void)TryEncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec, 0, tod);
  return d + tod;
}

std::time_t ToUnixTimeLocal(TDateTime dt) {
  const DateFields f = DecodeDateTime(dt);
  std::tm tm{};
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month - 1;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  // -1 lets mktime decide whether daylight saving applies; milliseconds are lost.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

TDateTime Now() {
  const auto now = std::chrono::system_clock::now();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // Whole seconds go through the local conversion, and the remaining milliseconds are added as a
  // fraction of a day.
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  return FromUnixTimeLocal(secs) + static_cast<double>(ms % 1000) / kMsecPerDay;
}

bool ParseDate(std::string_view text, std::string_view format, char sep, TDateTime& out) {
  // Field order from the format's letters; the default order is day, month, year.
  char order[3] = {'d', 'm', 'y'};
  int n = 0;
  for (char c : format) {
    const char l = AsciiLower(c);
    // Only the first appearance of each letter counts: "yyyy-mm-dd" gives y, m, d.
    if ((l == 'd' || l == 'm' || l == 'y') &&
        std::find(order, order + n, l) == order + n && n < 3) {
      order[n++] = l;
    }
  }
  // A format lacking any of the three letters falls back to day, month, year entirely.
  if (n != 3) {
    order[0] = 'd';
    order[1] = 'm';
    order[2] = 'y';
  }
  std::vector<int> nums;
  if (!SplitNumbers(text, sep, nums) || nums.size() != 3) return false;
  int day = 0, month = 0, year = 0;
  for (int i = 0; i < 3; ++i) {
    if (order[i] == 'd') day = nums[i];
    if (order[i] == 'm') month = nums[i];
    if (order[i] == 'y') year = nums[i];
  }
  // With a current year of 2040, "24" stays 2024, but "95" becomes 2095, which is past 2090, so
  // 1995. "0099" also parses as 99 and is moved the same way.
  if (year < 100) {
    // Two-digit years fall within 50 years of the current one.
    const int cur = CurrentYear();
    const int century = cur - cur % 100;
    year += century;
    if (year > cur + 50) year -= 100;
    if (year < cur - 50) year += 100;
  }
  return TryEncodeDate(year, month, day, out);
}

bool ParseTime(std::string_view text, std::string_view /*format*/, char sep, TDateTime& out) {
  std::vector<int> nums;
  // Hours come first, then minutes, then optional seconds; the format is unused and milliseconds
  // are 0.
  if (!SplitNumbers(text, sep, nums) || nums.size() < 2 || nums.size() > 3) return false;
  return TryEncodeTime(nums[0], nums[1], nums.size() == 3 ? nums[2] : 0, 0, out);
}

std::string FormatDate(TDateTime dt, char sep) {
  const DateFields f = DecodeDateTime(dt);
  char buf[32];
  // Always day, month, year, whatever format a date was parsed with; the year is padded to four
  // digits.
  std::snprintf(buf, sizeof buf, "%02d%c%02d%c%04d", f.day, sep, f.month, sep, f.year);
  return buf;
}

std::string FormatTime(TDateTime dt, char sep) {
  const DateFields f = DecodeDateTime(dt);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d%c%02d%c%02d", f.hour, sep, f.minute, sep, f.second);
  return buf;
}

}  // namespace quilvo::platform
