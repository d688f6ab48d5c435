// TDateTime: days since 30 December 1899 as a double, the fraction being the time of day.
//
// Conversions between that form, calendar fields, POSIX time and the text forms of control
// files and settings. Pure functions except Now() and the local-time conversions, which read
// the process's time zone. Thread-safe.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace quilvo::platform {

using TDateTime = double;

struct DateFields {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, msec = 0;
};

// False when the fields are not a valid date (years 1..9999) or time of day.
[[nodiscard]] bool TryEncodeDate(int year, int month, int day, TDateTime& out);
[[nodiscard]] bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out);
DateFields DecodeDateTime(TDateTime dt);

// 1 January 1980 00:00: the value that stands for a missing date.
TDateTime MissingDate();

// Local wall-clock conversions.
TDateTime Now();
TDateTime FromUnixTimeLocal(std::time_t t);
std::time_t ToUnixTimeLocal(TDateTime dt);

// Parses a date whose day, month and year numbers are separated by sep, in the order in which
// the letters d, m and y first appear in format ("dd/mm/yyyy", "yyyy-mm-dd", "m/d/yy" ...).
// A year below 100 is taken in the window of 50 years around the current year. Returns false
// for anything else, including extra fields and out-of-range numbers.
[[nodiscard]] bool ParseDate(std::string_view text, std::string_view format, char sep,
                             TDateTime& out);

// Parses hours and minutes, optionally seconds, separated by sep. The format ("hh:nn",
// "hh:nn:ss") only tells the separator's place; fewer or more fields than 2..3 fail.
[[nodiscard]] bool ParseTime(std::string_view text, std::string_view format, char sep,
                             TDateTime& out);

// "dd/mm/yyyy" and "hh:nn:ss" with the given separators.
std::string FormatDate(TDateTime dt, char sep = '/');
std::string FormatTime(TDateTime dt, char sep = ':');

}  // namespace quilvo::platform
