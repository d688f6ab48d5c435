/*
 * Reads the fixed version words (file and product version) from a version-info block inside an
 * executable, and writes such a block. ReadImageVersion looks at the first four bytes and hands
 * the source to PeImage::Version or ElfVersion. Each finds the block's byte range, the PE resource
 * tree or an ELF section named kElfVersionSection, and passes it to ParseBlockAt, which reads at
 * most kMaxBlock bytes for ParseVersionInfoBlock. All reads go through ByteSource::ReadAt, so any
 * read past the end makes the lookup return nothing. BuildVersionInfoBlock nests PutNode calls
 * into a block whose fixed part ParseVersionInfoBlock reads back.
 */
#include "platform/version_resource.h"

#include <cstring>
#include <vector>

#include "platform/text_codec.h"

namespace quilvo::platform {

namespace {

// ParseVersionInfoBlock rejects a fixed part that does not start with this word, and
// BuildVersionInfoBlock writes it first.
constexpr uint32_t kFixedSignature = 0xFEEF04BDu;
// The parser's bounds check and the writer's root valueLength both use this size: the writer puts
// exactly these thirteen words in the root value.
constexpr size_t kFixedSize = 52;  // VS_FIXEDFILEINFO: thirteen 32-bit words
// The id FindEntry must match exactly at the top level of the resource tree; there is no fallback
// to another type.
constexpr uint32_t kResourceTypeVersion = 16;
// The preferred id at the name level; when no entry has it, the first name entry is used.
constexpr uint32_t kVersionResourceId = 1;
// A version block's length is a 16-bit field, so nothing larger is ever read for one.
constexpr size_t kMaxBlock = 0xFFFF;
// Bounds on tables read in one piece; real programs are far below them.
constexpr uint64_t kMaxSectionTable = 16ull << 20;

// PE fields and version blocks are little-endian whatever the host's byte order.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads a little- or big-endian unsigned integer of 1..8 bytes.
uint64_t ReadUnsigned(const uint8_t* p, size_t n, bool bigEndian) {
  // Builds the value from its most significant byte first. For bytes 12 34, bigEndian gives
  // 0x1234, and little-endian walks from the end to give 0x3412.
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = bigEndian ? p[i] : p[n - 1 - i];
    v = (v << 8) | b;
  }
  return v;
}

// Rounds up to a multiple of 4: 37 becomes 40, and 40 stays 40.
size_t Align4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

// out is resized to n even when the read fails. A zero-length read succeeds without touching the
// source.
bool ReadBytes(const ByteSource& src, uint64_t offset, size_t n, std::vector<uint8_t>& out) {
  out.resize(n);
  return n == 0 || src.ReadAt(offset, out.data(), n);
}

std::optional<FixedFileVersion> ParseBlockAt(const ByteSource& src, uint64_t offset,
                                             uint64_t available) {
  // The block's own length field cannot exceed kMaxBlock, so a larger declared size is cut.
  // ParseVersionInfoBlock then checks the length field against what was read.
  if (available > kMaxBlock) available = kMaxBlock;
  std::vector<uint8_t> block;
  if (!ReadBytes(src, offset, static_cast<size_t>(available), block)) return std::nullopt;
  return ParseVersionInfoBlock(
      std::string_view(reinterpret_cast<const char*>(block.data()), block.size()));
}

// ---- PE ----------------------------------------------------------------------------------------

struct PeSection {
  uint32_t virtualAddress;
  uint32_t virtualSize;
  uint32_t rawSize;
  uint32_t rawPointer;
  char name[8];
};

// Version fills m_sections and m_root, which MapRva and FindEntry rely on. The source is held by
// reference and must outlive the object.
class PeImage {
 public:
  explicit PeImage(const ByteSource& src) : m_src(src) {}

  std::optional<FixedFileVersion> Version() {
    uint8_t dos[64];
    // Offset 0x3C of the 64-byte DOS header holds the file offset of the PE signature.
    if (!m_src.ReadAt(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
    const uint64_t pe = Le32(dos + 0x3C);
    uint8_t hdr[24];
    // The 4-byte signature and the 20-byte file header; the section count is at 6 and the optional
    // header's size at 20.
    if (!m_src.ReadAt(pe, hdr, sizeof hdr) || std::memcmp(hdr, "PE\0\0", 4) != 0) {
      return std::nullopt;
    }
    const uint16_t sectionCount = Le16(hdr + 6);
    const uint16_t optionalSize = Le16(hdr + 20);
    const uint64_t optional = pe + 24;

    // The resource table's address from the data directory, when the header has one.
    uint32_t resourceRva = 0;
    uint8_t magicBytes[2];
    if (optionalSize >= 2 && m_src.ReadAt(optional, magicBytes, 2)) {
      const uint16_t magic = Le16(magicBytes);
      // Where the data-directory count sits in the optional header differs between the two header
      // forms. Any other magic leaves the address to the .rsrc fallback below.
      const uint32_t countAt = magic == 0x20b ? 108 : magic == 0x10b ? 92 : 0;
      // The count word and the first three 8-byte directory entries must fit. The resource entry
      // is the third, so its address is at 4 + 2*8 in buf.
      if (countAt != 0 && optionalSize >= countAt + 4 + 3 * 8) {
        uint8_t buf[4 + 3 * 8];
        if (m_src.ReadAt(optional + countAt, buf, sizeof buf) && Le32(buf) >= 3) {
          resourceRva = Le32(buf + 4 + 2 * 8);
        }
      }
    }

    std::vector<uint8_t> table;
    // The section table follows the optional header. Each entry is 40 bytes: an 8-byte name, then
    // virtual size, virtual address, raw size and raw pointer.
    if (!ReadBytes(m_src, optional + optionalSize, size_t{sectionCount} * 40, table)) {
      return std::nullopt;
    }
    for (size_t i = 0; i < sectionCount; ++i) {
      const uint8_t* s = table.data() + i * 40;
      PeSection sec{};
      std::memcpy(sec.name, s, 8);
      sec.virtualSize = Le32(s + 8);
      sec.virtualAddress = Le32(s + 12);
      sec.rawSize = Le32(s + 16);
      sec.rawPointer = Le32(s + 20);
      m_sections.push_back(sec);
    }
    // Fallback when the header gives no address: a section named .rsrc supplies its start, and
    // with several such sections the last one wins.
    if (resourceRva == 0) {
      for (const PeSection& s : m_sections) {
        if (std::memcmp(s.name, ".rsrc\0\0\0", 8) == 0) resourceRva = s.virtualAddress;
      }
    }
    if (resourceRva == 0) return std::nullopt;
    // The 16-byte root directory header must lie within one section's raw data.
    const auto root = MapRva(resourceRva, 16);
    if (!root) return std::nullopt;
    // The file offset that every directory and data-entry offset below is relative to.
    m_root = *root;

    // Type, then name (the block's own id when present), then language: three levels exactly.
    const auto byType = FindEntry(0, kResourceTypeVersion, false);
    // The version type entry must lead to a subdirectory.
    if (!byType || !IsDirectory(*byType)) return std::nullopt;
    const auto byName = FindEntry(Offset(*byType), kVersionResourceId, true);
    if (!byName || !IsDirectory(*byName)) return std::nullopt;
    // Language 0 when present, else the first language. This level must be a leaf, not another
    // directory.
    const auto byLanguage = FindEntry(Offset(*byName), 0, true);
    if (!byLanguage || IsDirectory(*byLanguage)) return std::nullopt;

    uint8_t data[8];
    // The leaf's data entry: the block's address, then its size.
    if (!m_src.ReadAt(m_root + Offset(*byLanguage), data, sizeof data)) return std::nullopt;
    const uint32_t dataRva = Le32(data);
    uint64_t size = Le32(data + 4);
    // Capping the size lets MapRva accept a section that holds only the first kMaxBlock bytes.
    if (size > kMaxBlock) size = kMaxBlock;
    const auto at = MapRva(dataRva, size);
    if (!at) return std::nullopt;
    return ParseBlockAt(m_src, *at, size);
  }

 private:
  // A set high bit marks a subdirectory, and Offset strips it to get the position from m_root.
  static bool IsDirectory(uint32_t offsetToData) { return (offsetToData & 0x80000000u) != 0; }
  static uint32_t Offset(uint32_t offsetToData) { return offsetToData & 0x7FFFFFFFu; }

  // File offset of the n bytes at rva, when they lie within one section's raw data.
  std::optional<uint64_t> MapRva(uint32_t rva, uint64_t n) const {
    // For a section at address 0x2000 with raw size 0x400 at file offset 0x600, rva 0x2100 and n
    // 16 give delta 0x100. Since 0x110 <= 0x400, the result is file offset 0x700. A section that
    // starts below rva but lacks the raw bytes is skipped, so a later one can still match.
    for (const PeSection& s : m_sections) {
      if (rva < s.virtualAddress) continue;
      const uint64_t delta = uint64_t{rva} - s.virtualAddress;
      if (delta + n <= s.rawSize) return uint64_t{s.rawPointer} + delta;
    }
    return std::nullopt;
  }

  // In the directory at dirOffset (from the resource root): the entry with the numeric id, or
  // with takeFirst the first entry when no entry has that id. Returns its OffsetToData.
  std::optional<uint32_t> FindEntry(uint32_t dirOffset, uint32_t id, bool takeFirst) const {
    uint8_t dir[16];
    if (!m_src.ReadAt(m_root + dirOffset, dir, sizeof dir)) return std::nullopt;
    // Named entries come before id entries, and both are counted. Each entry is 8 bytes: a name or
    // id word, then OffsetToData.
    const size_t count = size_t{Le16(dir + 12)} + Le16(dir + 14);
    std::vector<uint8_t> entries;
    if (count == 0 || !ReadBytes(m_src, m_root + dirOffset + 16, count * 8, entries)) {
      return std::nullopt;
    }
    for (size_t i = 0; i < count; ++i) {
      const uint32_t name = Le32(entries.data() + i * 8);
      // A set high bit means a string name, which never matches a numeric id.
      if ((name & 0x80000000u) == 0 && name == id) return Le32(entries.data() + i * 8 + 4);
    }
    // The first entry's OffsetToData, whether that entry is named or numbered.
    if (takeFirst) return Le32(entries.data() + 4);
    return std::nullopt;
  }

  const ByteSource& m_src;
  std::vector<PeSection> m_sections;
  uint64_t m_root = 0;
};

// ---- ELF ---------------------------------------------------------------------------------------

std::optional<FixedFileVersion> ElfVersion(const ByteSource& src) {
  uint8_t ident[64];
  // 52 bytes is the 32-bit header. The 64-bit header needs 64, read again below once the class is
  // known.
  if (!src.ReadAt(0, ident, 52) || std::memcmp(ident, "\x7f" "ELF", 4) != 0) return std::nullopt;
  // Byte 4 is the class (1 for 32-bit, 2 for 64-bit), and byte 5 the data order (1 little, 2 big).
  const bool is64 = ident[4] == 2;
  if (!is64 && ident[4] != 1) return std::nullopt;
  if (ident[5] != 1 && ident[5] != 2) return std::nullopt;
  const bool be = ident[5] == 2;
  if (is64 && !src.ReadAt(0, ident, 64)) return std::nullopt;
  auto U = [be](const uint8_t* p, size_t n) { return ReadUnsigned(p, n, be); };

  const uint64_t shoff = is64 ? U(ident + 0x28, 8) : U(ident + 0x20, 4);
  const uint64_t entSize = is64 ? U(ident + 0x3A, 2) : U(ident + 0x2E, 2);
  uint64_t count = is64 ? U(ident + 0x3C, 2) : U(ident + 0x30, 2);
  uint64_t strIndex = is64 ? U(ident + 0x3E, 2) : U(ident + 0x32, 2);
  const uint64_t minEnt = is64 ? 64 : 40;
  // An entry smaller than the standard size would make readSection read past it.
  if (shoff == 0 || entSize < minEnt) return std::nullopt;

  struct Section {
    uint64_t name, type, offset, size, link;
  };
  auto readSection = [&](const uint8_t* p) {
    Section s{};
    s.name = U(p, 4);
    s.type = U(p + 4, 4);
    if (is64) {
      s.offset = U(p + 24, 8);
      s.size = U(p + 32, 8);
      s.link = U(p + 40, 4);
    } else {
      s.offset = U(p + 16, 4);
      s.size = U(p + 20, 4);
      s.link = U(p + 24, 4);
    }
    return s;
  };

  // Extended numbering: a count or string-table index too large for the header lives in
  // section 0.
  if (count == 0 || strIndex == 0xFFFF) {
    // With extended numbering, section 0's size holds the real count and its link holds the real
    // string-table index.
    std::vector<uint8_t> first;
    if (!ReadBytes(src, shoff, static_cast<size_t>(minEnt), first)) return std::nullopt;
    const Section zero = readSection(first.data());
    if (count == 0) count = zero.size;
    if (strIndex == 0xFFFF) strIndex = zero.link;
  }
  // Dividing first keeps count * entSize from overflowing and holds the table under
  // kMaxSectionTable bytes. strIndex must name an entry within the table.
  if (count == 0 || count > kMaxSectionTable / entSize || strIndex >= count) return std::nullopt;
  std::vector<uint8_t> table;
  if (!ReadBytes(src, shoff, static_cast<size_t>(count * entSize), table)) return std::nullopt;

  const Section names = readSection(table.data() + strIndex * entSize);
  const size_t wantedLen = sizeof(kElfVersionSection);  // with its terminating zero
  for (uint64_t i = 0; i < count; ++i) {
    const Section s = readSection(table.data() + i * entSize);
    // NOBITS sections have no bytes in the file. The name and its terminating zero must lie wholly
    // inside the string table. Because the zero is compared too, a longer name that merely starts
    // with kElfVersionSection does not match.
    if (s.type == 8 /* SHT_NOBITS */ || s.name > names.size ||
        names.size - s.name < wantedLen) {
      continue;
    }
    char name[sizeof(kElfVersionSection)];
    if (!src.ReadAt(names.offset + s.name, name, wantedLen)) continue;
    if (std::memcmp(name, kElfVersionSection, wantedLen) != 0) continue;
    // The first matching section wins; its size is the available length, which ParseBlockAt caps.
    return ParseBlockAt(src, s.offset, s.size);
  }
  return std::nullopt;
}

// ---- Writer ------------------------------------------------------------------------------------

void Put16(std::string& out, uint16_t v) {
  // All writer helpers emit little-endian, matching what Le16 and Le32 read back.
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<uint16_t>(v >> 16));
}
void Pad4(std::string& out) {
  while (out.size() % 4) out.push_back('\0');
}
// Overwrites two bytes already written, so at + 1 must be inside out.
void Set16(std::string& out, size_t at, uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}

// UTF-16LE code units of UTF-8 text, with U+FFFD for anything malformed, plus the zero.
std::u16string Utf16(std::string_view s) {
  // A malformed byte gives U+FFFD and the scan moves on by one byte. A code point of 0x10000 or
  // above becomes a surrogate pair: U+1F600 gives 0xD83D 0xDE00. No terminating zero is added
  // here.
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0xFFFD;
    const size_t len = DecodeUtf8At(s, i, &cp);
    if (len == 0) cp = 0xFFFD;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len == 0 ? 1 : len;
  }
  return out;
}

// Writes the text's units, then a 16-bit zero.
void PutText(std::string& out, std::string_view s) {
  for (char16_t c : Utf16(s)) Put16(out, c);
  Put16(out, 0);
}

// One node: header, key, padding, value, padding, children; its length is filled in last.
// valueLength counts bytes for binary values and 16-bit units for text ones.
template <typename Fn>
void PutNode(std::string& out, std::string_view key, uint16_t type, uint16_t valueLength,
             Fn&& valueAndChildren) {
  // Padding first makes every node start on a 4-byte boundary. The length written last covers the
  // header, key, value and children, but not padding a later node adds.
  Pad4(out);
  const size_t start = out.size();
  Put16(out, 0);
  Put16(out, valueLength);
  Put16(out, type);
  PutText(out, key);
  Pad4(out);
  valueAndChildren();
  Set16(out, start, static_cast<uint16_t>(out.size() - start));
}

std::string VersionText(const VersionStamp& s) {
  return std::to_string(s.major) + "." + std::to_string(s.minor) + "." +
         std::to_string(s.release) + "." + std::to_string(s.build);
}

}  // namespace

bool MemoryByteSource::ReadAt(uint64_t offset, void* out, size_t n) const {
  // Checking the offset first keeps size - offset from underflowing. With 10 bytes, offset 8 and n
  // 3, only 2 remain, so the read fails; n 0 at offset 10 succeeds.
  if (offset > m_bytes.size() || m_bytes.size() - offset < n) return false;
  if (n) std::memcpy(out, m_bytes.data() + offset, n);
  return true;
}

// The header is three 16-bit words (length, valueLength, type), then the key in UTF-16, compared
// unit by unit against the ASCII key.
std::optional<FixedFileVersion> ParseVersionInfoBlock(std::string_view block) {
  const auto* p = reinterpret_cast<const uint8_t*>(block.data());
  if (block.size() < 6) return std::nullopt;
  const size_t length = Le16(p);
  const size_t valueLength = Le16(p + 2);
  if (length < 6 || length > block.size()) return std::nullopt;

  static const char kKey[] = "VS_VERSION_INFO";
  constexpr size_t kKeyChars = sizeof(kKey);  // with the terminating zero
  // The key with its zero is 16 units, 32 bytes. After the 6-byte header that is 38, which Align4
  // turns into 40, where the fixed part begins.
  if (6 + kKeyChars * 2 > length) return std::nullopt;
  for (size_t i = 0; i < kKeyChars; ++i) {
    if (Le16(p + 6 + 2 * i) != static_cast<uint8_t>(kKey[i])) return std::nullopt;
  }
  const size_t value = Align4(6 + kKeyChars * 2);
  if (valueLength < kFixedSize || value + kFixedSize > length) return std::nullopt;
  const uint8_t* f = p + value;
  if (Le32(f) != kFixedSignature) return std::nullopt;
  FixedFileVersion v;
  // After the signature and structure version come the file version (most, then least significant
  // word), then the product version.
  v.fileMS = Le32(f + 8);
  v.fileLS = Le32(f + 12);
  v.productMS = Le32(f + 16);
  v.productLS = Le32(f + 20);
  return v;
}

std::optional<FixedFileVersion> ReadImageVersion(const ByteSource& image) {
  uint8_t magic[4];
  // A source shorter than four bytes, or of any other format, gives no version.
  if (!image.ReadAt(0, magic, sizeof magic)) return std::nullopt;
  if (magic[0] == 'M' && magic[1] == 'Z') return PeImage(image).Version();
  if (std::memcmp(magic, "\x7f" "ELF", 4) == 0) return ElfVersion(image);
  return std::nullopt;
}

std::string BuildVersionInfoBlock(const VersionStamp& s) {
  // Two 16-bit parts per word: major 2 and minor 5 give 0x00020005.
  const uint32_t ms = (uint32_t{s.major} << 16) | s.minor;
  const uint32_t ls = (uint32_t{s.release} << 16) | s.build;
  const std::string version = VersionText(s);
  const std::pair<std::string, std::string> strings[] = {
      {"FileDescription", s.fileDescription},
      {"FileVersion", version},
      {"ProductName", s.productName},
      {"ProductVersion", version},
  };

  std::string out;
  // The root is binary (type 0), and its value is exactly the kFixedSize bytes written below.
  PutNode(out, "VS_VERSION_INFO", 0, static_cast<uint16_t>(kFixedSize), [&] {
    Put32(out, kFixedSignature);
    Put32(out, 0x00010000);  // structure version 1.0
    Put32(out, ms);
    Put32(out, ls);
    Put32(out, ms);  // product version
    Put32(out, ls);
    Put32(out, 0x3F);  // flags mask
    Put32(out, 0);     // flags
    Put32(out, 0);     // operating system: unknown
    Put32(out, 1);     // file type: application
    Put32(out, 0);     // subtype
    Put32(out, 0);     // date, high
    Put32(out, 0);     // date, low
    // Container nodes are text-typed (type 1) with no value of their own, only children.
    PutNode(out, "StringFileInfo", 1, 0, [&] {
      PutNode(out, "040904B0", 1, 0, [&] {
        for (const auto& entry : strings) {
          const std::string& value = entry.second;
          // Counts UTF-16 units including the zero: "abc" gives 4.
          const auto units = static_cast<uint16_t>(Utf16(value).size() + 1);
          PutNode(out, entry.first, 1, units, [&] { PutText(out, value); });
        }
      });
    });
    PutNode(out, "VarFileInfo", 1, 0, [&] {
      // The only binary value besides the root: one 4-byte word.
      PutNode(out, "Translation", 0, 4, [&] { Put32(out, 0x04B00409); });
    });
  });
  return out;
}

}  // namespace quilvo::platform
