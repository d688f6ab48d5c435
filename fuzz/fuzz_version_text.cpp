// Version and date texts from control files on arbitrary bytes. The first line is the version
// (or the date), the second the time; a version that reads must print and read back the same.
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/dizuvoded.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t nl = text.find('\n');
  const std::string first = text.substr(0, nl);
  const std::string second = nl == std::string::npos ? std::string() : text.substr(nl + 1);

  const quilvo::tfvi v = quilvo::TDizUvoded::StrToVersion(first);
  const std::string printed = quilvo::TDizUvoded::VersionToStr(v);
  if (v.Valid() && !(quilvo::TDizUvoded::StrToVersion(printed) == v)) std::abort();

  static quilvo::TDizUvoded engine;
  const quilvo::TDateTime d = engine.StrToUpdateDate(first, second);
  if (!std::isfinite(d)) std::abort();
  return 0;
}
