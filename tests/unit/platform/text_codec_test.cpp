/*
 * Checks that encoding detection and decoding to UTF-8 agree on one table of inputs, judged by a
 * byte order mark first and otherwise by whether the bytes are valid UTF-8, and that
 * case-insensitive comparison and upper-casing touch only ASCII letters.
 */
#include <gtest/gtest.h>

#include "platform/text_codec.h"

namespace quilvo::platform {
namespace {

TEST(TextCodecTest, DecodesByMarkAndByContent) {
  using namespace std::string_literals;
  // Invalid UTF-8, such as an overlong or an encoded surrogate, falls back to Windows-1252, where
  // each byte becomes one character; a lone surrogate or an odd last byte in UTF-16 becomes U+FFFD
  // (EF BF BD).
  struct Case {
    const char* name;
    std::string bytes;
    TextEncoding encoding;
    std::string utf8;
  } cases[] = {
      {"utf-8 with mark", "\xEF\xBB\xBF[a]\r\nk=Ol\xC3\xA1", TextEncoding::kUtf8Bom,
       "[a]\r\nk=Ol\xC3\xA1"},
      {"utf-16 little endian", "\xFF\xFE[\0a\0]\0=\0\xE1\0"s, TextEncoding::kUtf16LE,
       "[a]=\xC3\xA1"},
      {"utf-16 big endian", "\xFE\xFF\0[\0a\0]\x20\xAC"s, TextEncoding::kUtf16BE,
       "[a]\xE2\x82\xAC"},
      {"utf-16 surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, TextEncoding::kUtf16LE,
       "\xF0\x9F\x98\x80"},
      {"utf-16 lone surrogate", "\xFF\xFE\x3D\xD8\x41\x00"s, TextEncoding::kUtf16LE,
       "\xEF\xBF\xBD" "A"},
      {"utf-16 odd last byte", "\xFF\xFE\x41\x00\x42"s, TextEncoding::kUtf16LE,
       "A\xEF\xBF\xBD"},
      {"plain utf-8", "descr=Atualiza\xC3\xA7\xC3\xA3o", TextEncoding::kUtf8,
       "descr=Atualiza\xC3\xA7\xC3\xA3o"},
      {"windows-1252", "descr=Atualiza\xE7\xE3o \x80", TextEncoding::kWindows1252,
       "descr=Atualiza\xC3\xA7\xC3\xA3o \xE2\x82\xAC"},
      {"overlong utf-8 is not utf-8", "\xC0\xAF", TextEncoding::kWindows1252,
       "\xC3\x80\xC2\xAF"},
      {"encoded surrogate is not utf-8", "\xED\xA0\x80", TextEncoding::kWindows1252,
       "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Detection and decoding run separately on the same bytes, so the mark must be both recognized
    // and left out of the text: the kUtf8Bom case decodes without EF BB BF.
    EXPECT_EQ(DetectEncoding(c.bytes), c.encoding);
    EXPECT_EQ(DecodeText(c.bytes), c.utf8);
  }
}

// Only ASCII letters fold: a byte of a UTF-8 sequence never does, whatever the locale.
TEST(TextCodecTest, AsciiCaseFolding) {
  EXPECT_TRUE(EqualsIgnoreAsciiCase("Location:", "LOCATION:"));
  EXPECT_TRUE(StartsWithIgnoreAsciiCase("{\\rtf1\\ansi", "{\\RTF"));
  EXPECT_TRUE(StartsWithIgnoreAsciiCase("abc", ""));
  EXPECT_FALSE(StartsWithIgnoreAsciiCase("{\\rt", "{\\RTF"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("{\\rtf1", "{\\RTF"));
  // Letters outside ASCII, and punctuation 32 codes apart, stay apart.
  EXPECT_FALSE(EqualsIgnoreAsciiCase("A\xC3\x89", "a\xC3\xA9"));
  EXPECT_FALSE(StartsWithIgnoreAsciiCase("[x", "{"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("@", "`"));
  // Only a to z change, so the C3 A9 of the accented letter stays as it is.
  EXPECT_EQ(AsciiUpper("caf\xC3\xA9.cab"), "CAF\xC3\xA9.CAB");
}

}  // namespace
}  // namespace quilvo::platform
