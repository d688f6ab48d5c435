/*
 * Parses an integer at the start of text, in decimal or in hexadecimal after "$" or "0x". Reading
 * stops at the first non-digit, or at the digit that would pass the limit. The digit count and end
 * index are returned so the caller can judge a partial read.
 */
#include "platform/integer_text.h"

namespace quilvo::platform {

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ScannedInteger ScanInteger(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Hexadecimal spells a bit pattern (all 32 bits may be set); decimal a signed value.
  const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
  uint64_t v = 0;
  ScannedInteger r;
  for (; i < s.size(); ++i) {
    const int d = hex ? HexDigitValue(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (d < 0) break;
    const uint64_t next = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    if (next > limit) break;
    v = next;
    ++r.digits;
  }
  const auto bits = static_cast<uint32_t>(v);
  // Negation is done on the unsigned bit pattern, so "-2147483648" gives bits 0x80000000, which is
  // INT32_MIN, and "$FFFFFFFF" reads as -1.
  r.value = static_cast<int32_t>(negative ? 0u - bits : bits);
  r.end = i;
  return r;
}

}  // namespace quilvo::platform
