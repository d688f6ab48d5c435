// The version-block reader on arbitrary images (PE, ELF) and on bare blocks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/version_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)quilvo::platform::ReadImageVersion(quilvo::platform::MemoryByteSource(bytes));
  (void)quilvo::platform::ParseVersionInfoBlock(bytes);
  return 0;
}
