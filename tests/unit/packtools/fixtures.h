// Fixtures for the package tool tests: running the real tools (gcab, mscompress, msexpand),
// cabinets written byte by byte for the cases no tool will make (hostile names, absurd sizes,
// missing dates), and a listing of a folder tree to prove nothing was written where it
// should not be.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quilvo::testing {

// Runs a shell command; its exit status (-1 when it could not run).
inline int RunShell(const std::string& command) {
  const int rc = std::system(command.c_str());
  return rc == -1 ? -1 : WEXITSTATUS(rc);
}

// Single-quoted for the shell.
inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Every file and folder under root, as paths relative to it ("a/", "a/b.txt").
inline std::set<std::string> ListTree(const std::string& root) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    std::string rel = std::filesystem::relative(e.path(), root).string();
    if (e.is_directory()) rel += "/";
    names.insert(rel);
  }
  return names;
}

inline uint16_t DosDate(int year, int month, int day) {
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
inline uint16_t DosTime(int hour, int minute, int second) {
  return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// One entry of a hand-made cabinet.
struct CabEntry {
  std::string name;  // stored as given: backslashes, 8-bit bytes and all
  std::string data;
  uint16_t date = DosDate(2020, 1, 2);
  uint16_t time = DosTime(3, 4, 6);
  uint16_t attribs = 0x20;
  std::optional<uint32_t> declaredLength;  // a lie about the entry's size, for hostile cases
};

inline CabEntry Entry(std::string name, std::string data, uint16_t date = DosDate(2020, 1, 2),
                      uint16_t time = DosTime(3, 4, 6), uint16_t attribs = 0x20) {
  CabEntry e;
  e.name = std::move(name);
  e.data = std::move(data);
  e.date = date;
  e.time = time;
  e.attribs = attribs;
  return e;
}

// A cabinet with one stored (uncompressed) folder holding the entries' data in order, in
// blocks of up to 32 KiB without checksums: the layout of the format's own documentation.
inline std::string BuildStoredCabinet(const std::vector<CabEntry>& entries) {
  auto u16 = [](std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  };
  auto u32 = [&](std::string& s, uint32_t v) {
    u16(s, v & 0xFFFF);
    u16(s, v >> 16);
  };
  std::string folderData;
  std::string files;
  for (const CabEntry& e : entries) {
    u32(files, e.declaredLength.value_or(static_cast<uint32_t>(e.data.size())));
    u32(files, static_cast<uint32_t>(folderData.size()));
    u16(files, 0);  // folder 0
    u16(files, e.date);
    u16(files, e.time);
    u16(files, e.attribs);
    files += e.name;
    files += '\0';
    folderData += e.data;
  }
  std::string blocks;
  uint32_t blockCount = 0;
  for (size_t off = 0; off < folderData.size(); off += 32768) {
    const std::string chunk = folderData.substr(off, 32768);
    u32(blocks, 0);  // no checksum
    u16(blocks, static_cast<uint32_t>(chunk.size()));
    u16(blocks, static_cast<uint32_t>(chunk.size()));
    blocks += chunk;
    ++blockCount;
  }
  const uint32_t headerSize = 36, folderSize = 8;
  const uint32_t filesOffset = headerSize + folderSize;
  const uint32_t dataOffset = filesOffset + static_cast<uint32_t>(files.size());
  const uint32_t total = dataOffset + static_cast<uint32_t>(blocks.size());
  std::string cab = "MSCF";
  u32(cab, 0);
  u32(cab, total);
  u32(cab, 0);
  u32(cab, filesOffset);
  u32(cab, 0);
  cab += '\x03';  // version 1.3
  cab += '\x01';
  u16(cab, 1);  // folders
  u16(cab, static_cast<uint32_t>(entries.size()));
  u16(cab, 0);  // flags
  u16(cab, 0x1234);
  u16(cab, 0);
  u32(cab, dataOffset);
  u16(cab, blockCount);
  u16(cab, 0);  // stored
  return cab + files + blocks;
}

// Bytes that do not compress, reproducible from the seed.
inline std::string NoiseBytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed | 1;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// Lines of text: compressible, and different enough that matches have to be searched for.
inline std::string TextBytes(size_t n) {
  std::string s;
  for (int i = 1; s.size() < n; ++i)
    s += "line " + std::to_string(i * 7919 % 100003) + " of text\n";
  s.resize(n);
  return s;
}

// Fails the test when a tool is not on PATH (scripts/install-deps.sh installs them all).
#define QUILVO_REQUIRE_TOOL(tool)                                                \
  do {                                                                           \
    if (::quilvo::testing::RunShell("command -v " tool " >/dev/null 2>&1") != 0) \
      GTEST_FAIL() << tool " is missing; run scripts/install-deps.sh";           \
  } while (0)

}  // namespace quilvo::testing
