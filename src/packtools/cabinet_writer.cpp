/*
 * Builds a whole cabinet in memory from named byte strings: a 36-byte header, one 8-byte folder
 * record, one record per entry, then the stored data blocks. Entry records come first because the
 * data offset depends on their total size. The blocks are cut from all entries' data joined into
 * one stream. The header is written last, once the total size and block count are known.
 */
#include "packtools/cabinet_writer.h"

#include <algorithm>

namespace quilvo::packtools {

namespace {

constexpr size_t kBlock = 32768;
// Entry and block counts are written as 16-bit fields, hence this cap and the blockCount check
// below.
constexpr size_t kMaxEntries = 0xFFFF;
constexpr uint64_t kMaxData = 0x7FFFFFFF;

void U16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}

void U32(std::string& s, uint32_t v) {
  U16(s, v & 0xFFFF);
  U16(s, v >> 16);
}

}  // namespace

std::optional<std::string> BuildCabinet(const std::vector<CabinetSource>& entries,
                                        std::string* error) {
  auto fail = [&](std::string why) -> std::optional<std::string> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (entries.size() > kMaxEntries) return fail("more than 65535 files for one cabinet");
  std::string files;
  uint64_t folderSize = 0;
  for (const CabinetSource& e : entries) {
    if (e.name.empty() || e.name.size() > 255)
      return fail("the name \"" + e.name + "\" cannot be stored in a cabinet");
    std::tm tm{};
    // tm_year counts from 1900, so 80 to 207 are the years 1980 to 2107 that the 7-bit DOS year
    // field can hold.
    if (!localtime_r(&e.mtime, &tm) || tm.tm_year < 80 || tm.tm_year > 207)
      return fail(e.name + ": its time cannot be stored in a cabinet (1980 to 2107 only)");
    if (folderSize + e.data.size() > kMaxData) return fail("more than 2 GiB for one cabinet");
    U32(files, static_cast<uint32_t>(e.data.size()));
    U32(files, static_cast<uint32_t>(folderSize));
    U16(files, 0);  // the one folder
    // For 2024-03-15: (44 << 9) | (3 << 5) | 15 = 22639. Seconds are stored halved, so 13:45:31
    // reads back as 13:45:30.
    U16(files,
        static_cast<uint32_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday));
    U16(files, static_cast<uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2)));
    // The name is UTF-8 when it holds anything beyond ASCII; 0x20 is "archive".
    bool ascii = true;
    for (unsigned char c : e.name) ascii = ascii && c < 0x80;
    U16(files, ascii ? 0x20 : 0xA0);
    files += e.name;
    files += '\0';
    folderSize += e.data.size();
  }
  // The data blocks run across entry boundaries, as the folder is one stream.
  std::string blocks;
  uint32_t blockCount = 0;
  std::string pending;
  // For entries of 40000 and 30000 bytes, the first leaves one 32768-byte block and 7232 bytes
  // pending. The second adds another full block and leaves 4464 bytes, which the final flush
  // writes, so blockCount is 3.
  auto flush = [&](bool last) {
    while (pending.size() >= kBlock || (last && !pending.empty())) {
      const size_t n = std::min(kBlock, pending.size());
      U32(blocks, 0);  // no checksum
      U16(blocks, static_cast<uint32_t>(n));
      U16(blocks, static_cast<uint32_t>(n));
      blocks.append(pending, 0, n);
      pending.erase(0, n);
      ++blockCount;
    }
  };
  for (const CabinetSource& e : entries) {
    pending += e.data;
    flush(false);
  }
  flush(true);
  constexpr uint32_t kHeader = 36, kFolder = 8;
  const uint32_t filesOffset = kHeader + kFolder;
  const uint32_t dataOffset = filesOffset + static_cast<uint32_t>(files.size());
  const uint64_t total = uint64_t{dataOffset} + blocks.size();
  if (total > 0xFFFFFFFFull || blockCount > 0xFFFF) return fail("too large for one cabinet");
  std::string cab = "MSCF";
  U32(cab, 0);
  U32(cab, static_cast<uint32_t>(total));
  U32(cab, 0);
  U32(cab, filesOffset);
  U32(cab, 0);
  cab += '\x03';  // format version 1.3
  cab += '\x01';
  U16(cab, 1);  // one folder
  U16(cab, static_cast<uint32_t>(entries.size()));
  U16(cab, 0);  // no flags
  U16(cab, 0);  // set id
  U16(cab, 0);  // first cabinet of its set
  U32(cab, dataOffset);
  U16(cab, blockCount);
  U16(cab, 0);  // stored
  return cab + files + blocks;
}

}  // namespace quilvo::packtools
