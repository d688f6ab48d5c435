// Reading a package list: the "[FILES]" section of an INI file that names further components,
// each with the target folder it goes to.
//
//   [FILES]
//   COUNT=2
//   FILE1=app.ex_        TARGET1={APP}\bin
//   FILE2=more.inf       TARGET2=
//
// Section and key names are compared without regard to ASCII case, and values are read as the
// hand-off's INI reader reads them (ini_text.h). Called by the helper for each ".INF"
// component, and by the fuzz target. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quilvo::restart_helper {

// The longest FILEn or TARGETn value taken, in bytes; the rest is cut off (never inside a
// UTF-8 sequence).
inline constexpr size_t kMaxPackageValue = 128;

struct PackageEntry {
  long long number = 0;  // n of FILEn / TARGETn
  std::string file;      // the component name; empty when FILEn is missing
  std::string target;    // the target folder as written, prefixes unresolved
};

struct PackageList {
  long long count = 0;                // COUNT; 0 when missing, not a number or negative
  std::vector<PackageEntry> entries;  // in entry order
};

// The entries of the list in bytes (decoded as text files from other systems are). COUNT is
// read as a whole decimal (or "$"/"0x" hexadecimal) number. The entries are those numbered 1
// to COUNT that the section actually holds, as FILEn or TARGETn or both (n in decimal without
// leading zeros), in ascending order: a number that has neither is passed over, so a COUNT of
// two thousand million costs nothing more than the lines in the file.
PackageList ReadPackageList(std::string_view bytes);

}  // namespace quilvo::restart_helper
