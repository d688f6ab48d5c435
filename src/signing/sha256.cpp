/*
 * Gives the SHA-256 of a file or of bytes as lower-case hex, and checks such a digest against
 * text. Both hashing functions call sodium_init first and give up when it fails.
 */
#include "signing/sha256.h"

#include <sodium.h>

#include <memory>
#include <vector>

#include "platform/files.h"

namespace quilvo::signing {

std::optional<std::string> Sha256OfFile(const std::string& path, std::string* error) {
  if (sodium_init() < 0) {
    if (error) *error = "libsodium could not be initialised";
    return std::nullopt;
  }
  const std::unique_ptr<platform::InputFile> in = platform::InputFile::Open(path, error);
  if (!in) return std::nullopt;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  // Reads in 64 KiB pieces, so a file of any size needs only this buffer.
  std::vector<char> buf(1 << 16);
  long n;
  while ((n = in->Read(buf.data(), buf.size(), error)) > 0)
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buf.data()),
                              static_cast<size_t>(n));
  // A negative count means the read failed part way, so no digest is returned.
  if (n < 0) return std::nullopt;
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  // 64 hex digits plus sodium_bin2hex's terminating zero.
  char hex[2 * sizeof digest + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex);
}

std::string Sha256OfBytes(std::string_view bytes) {
  // An empty string, not a digest, signals that libsodium could not start.
  if (sodium_init() < 0) return {};
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[2 * sizeof digest + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

bool Sha256Matches(const std::string& hex, const std::string& text) {
  if (hex.size() != 64 || text.size() != 64) return false;
  unsigned diff = 0;
  for (size_t i = 0; i < 64; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) return false;
    // Only text is folded to lower case (adding 32 turns 'A' into 'a'), so hex must already be
    // lower case: "ab…" matches "AB…", but "AB…" never matches.
    const unsigned char lower = (c >= 'A' && c <= 'F') ? static_cast<unsigned char>(c + 32) : c;
    // Differences are ORed together rather than returned at once, so a matching digest always runs
    // all 64 positions; only a non-hex character ends the loop early.
    diff |= static_cast<unsigned>(lower ^ static_cast<unsigned char>(hex[i]));
  }
  return diff == 0;
}

}  // namespace quilvo::signing
