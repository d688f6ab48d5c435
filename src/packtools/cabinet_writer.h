// Writing cabinet files, for the publisher: one folder, stored without compression, in blocks
// of 32 KiB, which every cabinet reader (ours on libmspack, cabextract, Windows' own) takes.
// Compression is the server's or the transport's business; what matters here is that a
// release's files reach their folders through the same extraction as any other cabinet.
// Pure; thread-safe.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace quilvo::packtools {

struct CabinetSource {
  std::string name;  // as stored: folders separated by "\" ("reports\monthly.rpt")
  std::string data;
  std::time_t mtime = 0;  // stored as a DOS date and time in local time, as readers take it
};

// The cabinet's bytes, or nothing with the reason in *error: more than 65535 entries, more
// than 2 GiB of data, an empty name or one longer than 255 bytes, or a time before 1980.
std::optional<std::string> BuildCabinet(const std::vector<CabinetSource>& entries,
                                        std::string* error);

}  // namespace quilvo::packtools
