#include "szdd_compress.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace quilvo {

namespace {

constexpr size_t kWindow = 4096;
constexpr size_t kMaxDistance =
    kWindow - 1;  // a distance of 4096 would read the slot being written
constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 18;
// The decoder writes the first byte at window position 4096 - 16.
constexpr size_t kStartPos = kWindow - 16;
constexpr int kHashBits = 15;
constexpr size_t kHashSize = size_t{1} << kHashBits;
// How many earlier positions with the same hash are tried: more finds longer matches on
// repetitive data at a cost in time; 48 is past the point where the ratio still improves much.
constexpr int kMaxChain = 48;

inline uint32_t Hash3(const unsigned char* p) {
  const uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
  return (v * 2654435761u) >> (32 - kHashBits);
}

class Matcher {
 public:
  explicit Matcher(std::string_view data)
      : m_data(reinterpret_cast<const unsigned char*>(data.data())),
        m_size(data.size()),
        m_head(kHashSize, -1),
        m_prev(kWindow, -1) {}

  // Adds position i to the chains (positions are added in order, each once).
  void Insert(size_t i) {
    if (i + kMinMatch > m_size) return;
    const uint32_t h = Hash3(m_data + i);
    m_prev[i & (kWindow - 1)] = m_head[h];
    m_head[h] = static_cast<int64_t>(i);
  }

  // The longest earlier match for position i (not yet inserted); length 0 when none of at
  // least kMinMatch bytes.
  std::pair<size_t, size_t> Find(size_t i) const {
    size_t bestLen = 0, bestPos = 0;
    if (i + kMinMatch > m_size) return {0, 0};
    const size_t limit = std::min(kMaxMatch, m_size - i);
    const unsigned char* cur = m_data + i;
    int64_t cand = m_head[Hash3(cur)];
    for (int tries = 0; cand >= 0 && tries < kMaxChain; ++tries) {
      const size_t c = static_cast<size_t>(cand);
      if (i - c > kMaxDistance) break;
      const unsigned char* p = m_data + c;
      if (p[bestLen < limit ? bestLen : 0] == cur[bestLen < limit ? bestLen : 0]) {
        size_t len = 0;
        while (len < limit && p[len] == cur[len]) ++len;
        if (len > bestLen) {
          bestLen = len;
          bestPos = c;
          if (len == limit) break;
        }
      }
      cand = m_prev[c & (kWindow - 1)];
      // A slot reused by a position one window later no longer belongs to this chain.
      if (cand >= static_cast<int64_t>(c)) break;
    }
    if (bestLen < kMinMatch) return {0, 0};
    return {bestLen, bestPos};
  }

 private:
  const unsigned char* m_data;
  size_t m_size;
  std::vector<int64_t> m_head;
  std::vector<int64_t> m_prev;
};

// Collects up to eight items behind their flag byte.
class GroupWriter {
 public:
  explicit GroupWriter(std::string& out) : m_out(out) {}
  void Literal(unsigned char c) {
    m_flags |= static_cast<unsigned char>(1u << m_count);
    m_items[m_len++] = static_cast<char>(c);
    Next();
  }
  void Match(size_t pos, size_t len) {
    const size_t w = (kStartPos + pos) & (kWindow - 1);
    m_items[m_len++] = static_cast<char>(w & 0xFF);
    m_items[m_len++] = static_cast<char>(((w >> 4) & 0xF0) | (len - kMinMatch));
    Next();
  }
  void Finish() {
    if (m_count > 0) Flush();
  }

 private:
  void Next() {
    if (++m_count == 8) Flush();
  }
  void Flush() {
    m_out += static_cast<char>(m_flags);
    m_out.append(m_items, m_len);
    m_flags = 0;
    m_count = 0;
    m_len = 0;
  }
  std::string& m_out;
  unsigned char m_flags = 0;
  int m_count = 0;
  char m_items[16];
  size_t m_len = 0;
};

}  // namespace

std::string SzddCompress(std::string_view data, char storedChar) {
  std::string out = {'S', 'Z', 'D', 'D', '\x88', '\xF0', '\x27', '\x33', 'A', storedChar};
  const uint64_t n = data.size();
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
  out.reserve(out.size() + data.size() + data.size() / 8 + 1);

  Matcher matcher(data);
  GroupWriter writer(out);
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  size_t i = 0;
  auto [len, pos] = matcher.Find(0);
  while (i < data.size()) {
    if (len == 0) {
      writer.Literal(bytes[i]);
      matcher.Insert(i);
      ++i;
      std::tie(len, pos) = matcher.Find(i);
      continue;
    }
    // One step of lazy matching: a longer match starting at the next byte is worth a literal.
    matcher.Insert(i);
    if (len < kMaxMatch) {
      const auto [nextLen, nextPos] = matcher.Find(i + 1);
      if (nextLen > len) {
        writer.Literal(bytes[i]);
        ++i;
        len = nextLen;
        pos = nextPos;
        continue;
      }
    }
    writer.Match(pos, len);
    for (size_t k = 1; k < len; ++k) matcher.Insert(i + k);
    i += len;
    std::tie(len, pos) = matcher.Find(i);
  }
  writer.Finish();
  return out;
}

bool SzddCompressFile(const std::string& inputPath, const std::string& outputPath, char storedChar,
                      std::string* error) {
  std::string data;
  if (!platform::ReadWholeFile(inputPath, data, error, kSzddMaxInput)) return false;
  const std::string image = SzddCompress(data, storedChar);
  const std::string native = platform::NativePath(outputPath);
  std::FILE* f = std::fopen(native.c_str(), "wb");
  if (!f) {
    if (error) *error = platform::PosixError("create", native, errno);
    return false;
  }
  const bool written = std::fwrite(image.data(), 1, image.size(), f) == image.size();
  const int writeErr = errno;
  if (std::fclose(f) != 0 || !written) {
    if (error) *error = platform::PosixError("write", native, written ? errno : writeErr);
    std::remove(native.c_str());
    return false;
  }
  return true;
}

}  // namespace quilvo
