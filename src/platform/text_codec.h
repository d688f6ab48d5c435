// Decoding of text files written on other systems into UTF-8, the form of all our strings.
//
// A byte-order mark selects UTF-8 or UTF-16 (either byte order). Text without a mark is taken
// as UTF-8 when it is valid UTF-8, else as Windows-1252, the 8-bit code page in which
// Portuguese files from Windows servers come. Pure functions; linear in the input's size.
#pragma once

#include <string>
#include <string_view>

namespace quilvo::platform {

enum class TextEncoding { kUtf8Bom, kUtf16LE, kUtf16BE, kUtf8, kWindows1252 };

// Which encoding DecodeText would use for these bytes.
TextEncoding DetectEncoding(std::string_view bytes);

// The bytes as UTF-8 without a byte-order mark. Invalid UTF-16 (a lone surrogate, an odd last
// byte) becomes U+FFFD; nothing is dropped silently.
std::string DecodeText(std::string_view bytes);
// The same for bytes the caller gives up: UTF-8 text (with or without its mark) is returned
// in the same buffer rather than copied, so a large file costs its size once, not twice.
std::string DecodeText(std::string&& bytes);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, <= U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// The length (1 to 4) of the well-formed UTF-8 sequence that starts at s[i] (i < s.size()),
// with its code point in *codePoint; 0 when the bytes there are not one (a stray continuation
// byte, an overlong form, a surrogate, a cut-off sequence).
size_t DecodeUtf8At(std::string_view s, size_t i, char32_t* codePoint);

// UTF-8 for one Windows-1252 byte string.
std::string Windows1252ToUtf8(std::string_view bytes);

// Windows-1252 for UTF-8 text, for files that programs on Windows read in that code page. A
// character the code page lacks, and a byte that is not part of well-formed UTF-8, become "?".
std::string Utf8ToWindows1252(std::string_view text);

// ASCII case folding: only A-Z and a-z change. Every other byte (UTF-8 sequences included)
// stays, whatever the process locale, unlike toupper and tolower. The one case folding of the
// code: names in control files, prefixes, extensions and protocol words all fold this way.
constexpr char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// The text with ASCII letters in upper case; other bytes (UTF-8 sequences) unchanged.
std::string AsciiUpper(std::string text);

// True when a and b are equal once ASCII letters are folded; other bytes compare exactly.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

// True when text begins with prefix, compared as EqualsIgnoreAsciiCase does.
bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace quilvo::platform
