// Base64 over the low bytes of the UTF-16 units of a text.

#include "transfer/base64.h"

#include <cstdint>
#include <vector>

namespace quilvo::transfer {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is not valid (the
// byte then stands for itself).
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t c = b(i);
  size_t len = 0;
  char32_t min = 0;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// The low byte of every UTF-16 unit of text.
std::vector<uint8_t> LowBytes(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t len = DecodeUtf8(text, i, cp);
    if (len == 0) {
      out.push_back(static_cast<uint8_t>(text[i]));
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      out.push_back(static_cast<uint8_t>(0xD800 + (v >> 10)));  // high surrogate's low byte
      out.push_back(static_cast<uint8_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<uint8_t>(cp));
    }
    i += len;
  }
  return out;
}

}  // namespace

std::string Base64Encode(std::string_view text) {
  const std::vector<uint8_t> bytes = LowBytes(text);
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint8_t b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
    out += kAlphabet[b0 >> 2];
    out += kAlphabet[((b0 << 4) | (b1 >> 4)) & 63];
    out += kAlphabet[((b1 << 2) | (b2 >> 6)) & 63];
    out += kAlphabet[b2 & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    const uint8_t b0 = bytes[i], b1 = rest == 2 ? bytes[i + 1] : 0;
    out += kAlphabet[b0 >> 2];
    out += kAlphabet[((b0 << 4) | (b1 >> 4)) & 63];
    out += rest == 2 ? kAlphabet[(b1 << 2) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace quilvo::transfer
