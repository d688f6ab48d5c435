// Reading integers from text the way control files and version texts write them: decimal, or
// hexadecimal after "$" or "0x". Used by the control-file reader and the version-text
// comparison; pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quilvo::platform {

struct ScannedInteger {
  int32_t value = 0;  // the 32-bit pattern read, negated after "-": "$FFFFFFFF" is -1
  size_t digits = 0;  // digits read; 0 when no number starts the text
  size_t end = 0;     // the index of the first character not read
};

// Reads the integer at the very start of text (no blanks are skipped): an optional "+" or
// "-", then decimal digits, or "$", "0x" or "0X" and hexadecimal digits. Reading stops at the
// first character that is not a digit of that base, and at a digit that would take the
// magnitude past 32 bits (0xFFFFFFFF in hexadecimal; 2147483647 in decimal, 2147483648 after
// "-"). Never fails: the caller decides what a partial read means, from digits and end.
ScannedInteger ScanInteger(std::string_view text);

}  // namespace quilvo::platform
