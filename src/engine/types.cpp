/*
 * Implements the text list's search, joining and splitting, and the memory stream's positioned
 * reads and writes; decoding text is left to the platform codec.
 */
#include "engine/types.h"

#include <algorithm>
#include <cstring>

#include "platform/text_codec.h"

namespace quilvo {

int TStringList::IndexOf(std::string_view s) const {
  for (size_t i = 0; i < m_lines.size(); ++i) {
    if (m_lines[i] == s) return static_cast<int>(i);
  }
  return -1;
}

std::string TStringList::Text() const {
  std::string out;
  for (const std::string& l : m_lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

// Example: "a\r\nb\rc\n" gives a, b, c, and "a\n\nb" keeps the empty middle line. A last line with
// no break after it is still added, and an empty text gives no lines.
void TStringList::SetText(std::string_view text) {
  m_lines.clear();
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      m_lines.emplace_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) m_lines.emplace_back(text.substr(start));
}

void TMemoryStream::Write(const void* data, size_t n) {
  if (n == 0) return;
  // Overwrites from the position and grows only past the end. For example, size 4, position 2 and
  // 5 bytes written give size 7 and position 7.
  if (m_pos + n > m_data.size()) m_data.resize(m_pos + n);
  std::memcpy(m_data.data() + m_pos, data, n);
  m_pos += n;
}

size_t TMemoryStream::Read(void* data, size_t n) {
  // This cannot underflow: SetPosition clamps the position, and Read and Write only move it within
  // the buffer.
  const size_t avail = m_data.size() - m_pos;
  const size_t k = std::min(n, avail);
  if (k > 0) std::memcpy(data, m_data.data() + m_pos, k);
  m_pos += k;
  return k;
}

std::string DecodeStreamText(const TMemoryStream& ms) {
  return platform::DecodeText(ms.View());
}

}  // namespace quilvo
