// Ed25519 keys and signatures in minisign's file formats, on libsodium.
//
// A maker signs a release with the stock `minisign` tool or with quilvo-publish, and the engine
// checks control files with the public keys it was given; both read and write the same files:
//
//   public key   "untrusted comment: ..." line, then base64("Ed" | key id[8] | key[32])
//   secret key   "untrusted comment: ..." line, then base64 of the 158-byte key record; only
//                unencrypted keys (minisign -W) are read and written here
//   signature    "untrusted comment: ..." line, base64("ED" or "Ed" | key id[8] | sig[64]),
//                "trusted comment: ..." line, base64(global signature[64])
//
// "ED" signs the BLAKE2b-512 hash of the data (minisign's default), "Ed" the data itself (its
// legacy form). The global signature signs the signature followed by the trusted comment, so
// that the comment cannot be changed either.
//
// Every parser takes any bytes: malformed input is refused with a reason, never trusted in
// part. Nothing here reads or writes files except where a function says so. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quilvo::signing {

using KeyId = std::array<uint8_t, 8>;

struct PublicKey {
  KeyId id{};
  std::array<uint8_t, 32> key{};
};

struct SecretKey {
  KeyId id{};
  std::array<uint8_t, 64> key{};  // libsodium's form: the seed followed by the public key
};

enum class SignatureForm {
  kPrehashed,  // "ED": signs BLAKE2b-512 of the data
  kLegacy,     // "Ed": signs the data
};

struct Signature {
  SignatureForm form = SignatureForm::kPrehashed;
  KeyId id{};
  std::array<uint8_t, 64> signature{};
  std::string untrustedComment;  // without "untrusted comment: "
  std::string trustedComment;    // without "trusted comment: "
  std::array<uint8_t, 64> globalSignature{};
};

// The key id as minisign shows it: 16 upper-case hexadecimal digits, last byte first.
std::string KeyIdText(const KeyId& id);

// A new key pair with a random key id. Never fails once libsodium is initialised (it is, on
// first use of anything here).
std::pair<PublicKey, SecretKey> GenerateKeyPair();
PublicKey PublicKeyOf(const SecretKey& secret);

// A public key file's text, or only its base64 line (as `minisign -P` takes it). Nothing,
// with the reason in *error, for anything else.
std::optional<PublicKey> ParsePublicKey(std::string_view text, std::string* error);
std::string FormatPublicKey(const PublicKey& key);

// An unencrypted secret key file's text. An encrypted key, a wrong checksum or a key whose
// halves do not belong together is refused with the reason in *error.
std::optional<SecretKey> ParseSecretKey(std::string_view text, std::string* error);
std::string FormatSecretKey(const SecretKey& key);

// A signature file's text (at most kMaxSignatureFileBytes are taken as one). Nothing, with
// the reason in *error, for anything else.
inline constexpr size_t kMaxSignatureFileBytes = 4096;
std::optional<Signature> ParseSignature(std::string_view text, std::string* error);
std::string FormatSignature(const Signature& signature);

// BLAKE2b-512, the hash that the prehashed form signs.
using Prehash = std::array<uint8_t, 64>;
Prehash HashData(std::string_view data);
// The same over a file, read in pieces. Nothing, with the reason in *error, when it cannot be
// read.
std::optional<Prehash> HashFile(const std::string& path, std::string* error);

// Signs data (prehashed: the given hash of it) with trustedComment, which must be one line.
Signature SignPrehashed(const SecretKey& key, const Prehash& hash, std::string trustedComment,
                        std::string untrustedComment = "signature from quilvo-publish");
Signature SignData(const SecretKey& key, std::string_view data, SignatureForm form,
                   std::string trustedComment,
                   std::string untrustedComment = "signature from quilvo-publish");

// Why a signature was refused; kValid when it was not.
enum class VerifyOutcome {
  kValid,
  kUnknownKey,          // no key of that id among those given
  kBadSignature,        // the data is not what was signed
  kBadGlobalSignature,  // the trusted comment is not what was signed
};
const char* VerifyOutcomeText(VerifyOutcome outcome);

// Checks signature over data (or, for the prehashed form, over its hash) with the key of its
// id among keys, then its global signature.
VerifyOutcome VerifyData(const std::vector<PublicKey>& keys, const Signature& signature,
                         std::string_view data);
// The same for a prehashed signature given the hash; a legacy one needs the data itself and
// gives kBadSignature here.
VerifyOutcome VerifyPrehashed(const std::vector<PublicKey>& keys, const Signature& signature,
                              const Prehash& hash);

}  // namespace quilvo::signing
