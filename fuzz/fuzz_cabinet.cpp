// Cabinet extraction on arbitrary bytes. Each input is extracted into a fresh folder that is
// removed afterwards; anything written outside the destination aborts the run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "packtools/cabinet.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string root = (fs::temp_directory_path() / "quilvo-fuzz-cab-XXXXXX").string();
  if (!mkdtemp(root.data())) std::abort();
  {
    std::ofstream(root + "/in.cab", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // Two levels down, so that a name climbing out would still land inside root.
  const std::string dest = root + "/x/y/dest/";
  std::string error;
  (void)quilvo::packtools::ExtractCabinet(root + "/in.cab", dest, &error);

  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string p = e.path().string();
    const bool inside = p.rfind(dest, 0) == 0 || p == root + "/in.cab" || p == root + "/x" ||
                        p == root + "/x/y" || p + "/" == dest;
    if (!inside) std::abort();
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
