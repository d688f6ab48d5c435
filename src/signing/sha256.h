// SHA-256 of downloaded files, against the "sha256=" values of a signed control file.
// Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quilvo::signing {

// The SHA-256 of the file at path as 64 lower-case hexadecimal digits, read in pieces.
// Nothing, with the reason in *error, when it cannot be read.
std::optional<std::string> Sha256OfFile(const std::string& path, std::string* error);

// The same of bytes in memory.
std::string Sha256OfBytes(std::string_view bytes);

// Whether text is 64 hexadecimal digits (either case) equal to hex, compared without regard
// to case and in constant time.
bool Sha256Matches(const std::string& hex, const std::string& text);

}  // namespace quilvo::signing
