#include "signing/sha256.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files.h"

namespace quilvo::signing {

std::optional<std::string> Sha256OfFile(const std::string& path, std::string* error) {
  if (sodium_init() < 0) {
    if (error) *error = "libsodium could not be initialised";
    return std::nullopt;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (error) *error = platform::PosixError("open", path, errno);
    return std::nullopt;
  }
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::vector<unsigned char> buf(1 << 16);
  for (;;) {
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (error) *error = platform::PosixError("read", path, errno);
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    crypto_hash_sha256_update(&state, buf.data(), static_cast<size_t>(n));
  }
  close(fd);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  char hex[2 * sizeof digest + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex);
}

std::string Sha256OfBytes(std::string_view bytes) {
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
    const unsigned char lower = (c >= 'A' && c <= 'F') ? static_cast<unsigned char>(c + 32) : c;
    diff |= static_cast<unsigned>(lower ^ static_cast<unsigned char>(hex[i]));
  }
  return diff == 0;
}

}  // namespace quilvo::signing
