// Control file reading on arbitrary bytes: parsing, every kind of value, the file entries.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/control_file.h"
#include "engine/dizuvoded.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const quilvo::IniDocument doc = quilvo::IniDocument::Parse(bytes);
  (void)doc.ReadInteger("files", "count", 0);
  (void)doc.ReadFlag("application", "appupdate");
  (void)doc.ReadMultiLine("update", "descr");
  static quilvo::TDizUvoded engine;
  engine.SetUseWinTempDir(false);
  engine.ReadFileEntries(doc);
  (void)engine.ExpandPrefixes(doc.ReadString("update", "localversion"));
  return 0;
}
