// The restart helper's package-list reader on arbitrary bytes: it must return, quickly
// whatever COUNT says, with entries in order, inside 1..COUNT and with values cut to size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "restart_helper/package_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quilvo::restart_helper;
  const PackageList list =
      ReadPackageList(std::string_view(reinterpret_cast<const char*>(data), size));
  if (list.count < 0) std::abort();
  long long previous = 0;
  for (const PackageEntry& e : list.entries) {
    if (e.number <= previous || e.number > list.count) std::abort();
    if (e.file.size() > kMaxPackageValue || e.target.size() > kMaxPackageValue) std::abort();
    previous = e.number;
  }
  // Each entry comes from a line of its own.
  if (list.entries.size() > size) std::abort();
  return 0;
}
