/*
 * Converts text bytes to UTF-8, converts UTF-8 back to Windows-1252, and folds ASCII case.
 * DetectEncoding chooses the form from a leading mark, or else from a full UTF-8 validity scan.
 * DecodeText acts on that choice: it strips the mark, joins UTF-16 surrogate pairs in DecodeUtf16,
 * or maps each Windows-1252 byte. Bytes 0x80–0x9F go through kCp1252High, and every other byte
 * maps to the equal code point. AppendUtf8 and DecodeUtf8At are the one encoder and decoder the
 * other functions build on.
 */
#include "platform/text_codec.h"

#include <algorithm>
#include <cstdint>

namespace quilvo::platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80..0x9F; the five unassigned ones map to the C1 controls, as the
// system's own conversion does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  // A trailing odd byte lies outside units and is dealt with after the loop.
  const size_t units = bytes.size() / 2;
  auto unit = [&](size_t i) -> char16_t {
    const auto b0 = static_cast<uint8_t>(bytes[2 * i]);
    const auto b1 = static_cast<uint8_t>(bytes[2 * i + 1]);
    // Example: bytes 0x41 0x00 give unit 0x0041 in little-endian order and 0x4100 in big-endian
    // order.
    return static_cast<char16_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0);
  };
  for (size_t i = 0; i < units; ++i) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char16_t lo = unit(i + 1);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // Example: 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (lo - 0xDC00));
        ++i;
        continue;
      }
    }
    // A high surrogate with no low one after it, or a low surrogate alone, becomes U+FFFD; the
    // unit that follows is then read on its own.
    AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
  }
  // The odd last byte also becomes one U+FFFD rather than being dropped.
  if (bytes.size() % 2 != 0) AppendUtf8(out, kReplacement);
  return out;
}

}  // namespace

// Example: U+00E9 takes the two-byte branch, giving 0xC0 | (0xE9 >> 6) = 0xC3 and 0x80 | (0xE9 &
// 0x3F) = 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

size_t DecodeUtf8At(std::string_view s, size_t i, char32_t* codePoint) {
  const auto c = static_cast<uint8_t>(s[i]);
  if (c < 0x80) {
    if (codePoint) *codePoint = c;
    return 1;
  }
  int len = 0;
  char32_t cp = 0, min = 0;
  // The lead byte sets the length and its payload bits; 0x80–0xBF (a continuation byte) and
  // 0xF8–0xFF reach the else branch and give 0.
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of s gives 0 instead of reading past it.
  if (i + static_cast<size_t>(len) > s.size()) return 0;
  for (int k = 1; k < len; ++k) {
    const auto cc = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Example: 0xC0 0x80 decodes to 0, below the two-byte minimum 0x80, so this overlong form is
  // rejected; 0xED 0xA0 0x80 decodes to 0xD800, a surrogate, and is rejected too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  if (codePoint) *codePoint = cp;
  return static_cast<size_t>(len);
}

bool IsValidUtf8(std::string_view s) {
  // An empty string is valid.
  for (size_t i = 0; i < s.size();) {
    const size_t len = DecodeUtf8At(s, i, nullptr);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  // Bytes above 0x7F grow to two or three UTF-8 bytes; the extra quarter only presizes, and more
  // space is taken as needed.
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char ch : bytes) {
    const auto c = static_cast<uint8_t>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else if (c < 0xA0) {
      AppendUtf8(out, kCp1252High[c - 0x80]);
    } else {
      // Bytes 0xA0–0xFF map to the code point of the same value.
      AppendUtf8(out, c);
    }
  }
  return out;
}

std::string Utf8ToWindows1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t n = DecodeUtf8At(text, i, &cp);
    if (n == 0) {
      out.push_back('?');
      ++i;
      continue;
    }
    i += n;
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    // 0x80-0x9F hold the typographic characters; the bytes the code page leaves undefined
    // decode to the matching C1 control, and encode back to themselves.
    char byte = '?';
    // A linear search of the 32 entries: a code point found at index k encodes as byte 0x80 + k;
    // one not found stays "?".
    for (size_t k = 0; k < 32; ++k) {
      if (kCp1252High[k] == cp) {
        byte = static_cast<char>(0x80 + k);
        break;
      }
    }
    out.push_back(byte);
  }
  return out;
}

std::string AsciiUpper(std::string text) {
  // Applies the char overload from the header to each byte; the string is taken by value and
  // changed in place.
  for (char& c : text) c = AsciiUpper(c);
  return text;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  // The lengths are compared first, so std::equal never reads past the end of b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         EqualsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

TextEncoding DetectEncoding(std::string_view b) {
  // The three-byte UTF-8 mark is checked before the two-byte marks; with no mark the whole input
  // is scanned, and empty input counts as valid UTF-8, so it gives kUtf8.
  if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") return TextEncoding::kUtf8Bom;
  if (b.size() >= 2 && b.substr(0, 2) == "\xFF\xFE") return TextEncoding::kUtf16LE;
  if (b.size() >= 2 && b.substr(0, 2) == "\xFE\xFF") return TextEncoding::kUtf16BE;
  return IsValidUtf8(b) ? TextEncoding::kUtf8 : TextEncoding::kWindows1252;
}

std::string DecodeText(std::string_view bytes) {
  switch (DetectEncoding(bytes)) {
    case TextEncoding::kUtf8Bom:
      return std::string(bytes.substr(3));
    case TextEncoding::kUtf16LE:
      // The two mark bytes are dropped before decoding.
      return DecodeUtf16(bytes.substr(2), false);
    case TextEncoding::kUtf16BE:
      return DecodeUtf16(bytes.substr(2), true);
    case TextEncoding::kUtf8:
      return std::string(bytes);
    case TextEncoding::kWindows1252:
      return Windows1252ToUtf8(bytes);
  }
  return std::string(bytes);
}

std::string DecodeText(std::string&& bytes) {
  switch (DetectEncoding(bytes)) {
    case TextEncoding::kUtf8Bom:
      bytes.erase(0, 3);
      // Erasing the three mark bytes shifts the rest within the same buffer, and the move hands
      // that buffer to the result.
      return std::move(bytes);
    case TextEncoding::kUtf8:
      return std::move(bytes);
    default:
      // UTF-16 and Windows-1252 input is decoded from a view of the buffer, which DetectEncoding
      // examines a second time.
      return DecodeText(std::string_view(bytes));
  }
}

}  // namespace quilvo::platform
