// SZDD expansion on arbitrary bytes, in a fresh folder removed afterwards. A failed expansion
// must keep the input untouched and leave no other file behind.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "packtools/lz_expand.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string root = (fs::temp_directory_path() / "quilvo-fuzz-lz-XXXXXX").string();
  if (!mkdtemp(root.data())) std::abort();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string path = root + "/x.dl_";
  std::ofstream(path, std::ios::binary) << input;

  const quilvo::packtools::LzExpandResult r = quilvo::packtools::ExpandLZFile(path);
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(root)) {
    (void)e;
    ++files;
  }
  if (r.outcome == quilvo::packtools::LzExpandOutcome::kExpanded) {
    if (files != 1 || fs::exists(path)) std::abort();
  } else {
    std::ifstream in(path, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), {});
    if (files != 1 || after != input) std::abort();
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
