// Base64 of credential text for the HTTP Basic "Authorization" header.
//
// Every character of the text contributes one byte, the low 8 bits of its UTF-16 code: "é"
// (U+00E9) gives the byte 0xE9, and a character above U+00FF keeps only its low byte: the
// 8-bit credentials that update servers check. Called by the URL retrieval; pure.
#pragma once

#include <string>
#include <string_view>

namespace quilvo::transfer {

// text is UTF-8; a byte that is not part of valid UTF-8 counts as the character of that code.
// Standard alphabet, "=" padding, no line breaks.
std::string Base64Encode(std::string_view text);

}  // namespace quilvo::transfer
