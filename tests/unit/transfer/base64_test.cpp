#include "transfer/base64.h"

#include <gtest/gtest.h>

namespace quilvo::transfer {
namespace {

TEST(Base64Encode, PublishedVectorsAndTheLowByteRule) {
  struct Case {
    const char* name;
    std::string text;
    const char* expected;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"one byte", "a", "YQ=="},
      {"two bytes", "ab", "YWI="},
      {"three bytes", "abc", "YWJj"},
      // RFC 4648, section 10.
      {"rfc f", "f", "Zg=="},
      {"rfc fo", "fo", "Zm8="},
      {"rfc foo", "foo", "Zm9v"},
      {"rfc foob", "foob", "Zm9vYg=="},
      {"rfc fooba", "fooba", "Zm9vYmE="},
      {"rfc foobar", "foobar", "Zm9vYmFy"},
      {"credentials", "Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      // U+00E9 is one character: the byte 0xE9, not its two UTF-8 bytes.
      {"e acute", "\xC3\xA9", "6Q=="},
      // U+0141 keeps only its low byte 0x41, so it encodes like "A".
      {"above U+00FF", "\xC5\x81", "QQ=="},
      // U+1F600 is two UTF-16 units, D83D and DE00: low bytes 0x3D, 0x00.
      {"outside the BMP", "\xF0\x9F\x98\x80", "PQA="},
      // A byte that is not UTF-8 stands for itself.
      {"invalid byte", "\xFF", "/w=="},
      {"all three paddings", "user:p\xC3\xA4ss", "dXNlcjpw5HNz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Base64Encode(c.text), c.expected);
  }
}

}  // namespace
}  // namespace quilvo::transfer
