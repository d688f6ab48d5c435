// Base64 over the low bytes of the UTF-16 units of a text.

#include "transfer/base64.h"

#include <cstdint>
#include <vector>

#include "platform/text_codec.h"

namespace quilvo::transfer {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The low byte of every UTF-16 unit of text.
std::vector<uint8_t> LowBytes(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t len = platform::DecodeUtf8At(text, i, &cp);
    if (len == 0) {
      // Not UTF-8: the byte stands for the character of its own code.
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
