/*
 * Encodes, decodes, signs and verifies keys and signatures in the minisign text formats, using
 * libsodium for Ed25519, BLAKE2b and base64. The public functions that reach libsodium call
 * InitSodium first. Parsing splits the text into lines, decodes each base64 line into a fixed-size
 * record and checks its tags; formatting writes the same record back. A signature holds a detached
 * signature over the data or its BLAKE2b hash, plus a global signature over that signature
 * followed by the trusted comment; verification finds the key by id, checks the data signature,
 * then the global one.
 */
#include "signing/minisign.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/files.h"

namespace quilvo::signing {

namespace {

constexpr char kUntrusted[] = "untrusted comment: ";
constexpr char kTrusted[] = "trusted comment: ";
// Two-byte tags at the front of each record: "Ed" marks a key or a signature over the raw data,
// "ED" a signature over the BLAKE2b hash of the data.
constexpr uint8_t kAlgEd[2] = {'E', 'd'};
constexpr uint8_t kAlgPrehashed[2] = {'E', 'D'};
constexpr uint8_t kChecksumAlg[2] = {'B', '2'};
// kKdfNone marks a secret key stored without a password, kKdfScrypt one protected by a password,
// which ParseSecretKey refuses.
constexpr uint8_t kKdfNone[2] = {0, 0};
constexpr uint8_t kKdfScrypt[2] = {'S', 'c'};

// Public key record: tag, 8-byte key id, 32-byte public key, 42 bytes; a signature record has the
// 64-byte signature in place of the key, 74 bytes.
constexpr size_t kPublicKeyBytes = 2 + 8 + 32;
constexpr size_t kSignatureBytes = 2 + 8 + 64;
// sig_alg, kdf_alg, chk_alg, kdf salt[32], opslimit[8], memlimit[8], key id[8], key[64], chk[32]
constexpr size_t kSecretKeyBytes = 2 + 2 + 2 + 32 + 8 + 8 + 8 + 64 + 32;
// Offset 54 of the key id in a secret key record; the 64-byte secret key follows at 62 and the
// checksum at 126, 158 bytes in all.
constexpr size_t kSecretKeyIdAt = 2 + 2 + 2 + 32 + 8 + 8;

void InitSodium() {
  // The static is initialised once, even across threads; after a failed sodium_init every later
  // call throws again rather than retrying.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

std::string Base64(const uint8_t* data, size_t n) {
  // The encoded length includes room for the terminating NUL, which the resize drops: 42 bytes
  // give 56 characters.
  std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, n, sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Exactly `size` bytes from a base64 line, or nothing.
std::optional<std::vector<uint8_t>> Unbase64(std::string_view line, size_t size) {
  // A line that decodes to more or fewer than size bytes, or has anything after the base64 (no
  // ignore set is given), yields nothing.
  std::vector<uint8_t> out(size + 1);
  size_t got = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), line.data(), line.size(), nullptr, &got, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != line.data() + line.size() || got != size) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

// The lines of text, without their line breaks (LF or CR LF); a last line without a break
// counts, an empty text after the last break does not.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    // "a\r\nb" gives "a" and "b"; "a\n\n" gives "a" and an empty line, so a key file with a blank
    // line at its end fails the line-count checks.
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = nl + 1;
  }
  return lines;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  // substr clamps to the string's length, so a string shorter than the prefix simply compares
  // unequal.
  return s.substr(0, prefix.size()) == prefix;
}

bool IsOneLine(std::string_view s) {
  return s.find_first_of("\r\n") == std::string_view::npos;
}

// The checksum of a secret key record: BLAKE2b-256 of the algorithm, key id and key.
std::array<uint8_t, 32> SecretKeyChecksum(const SecretKey& key) {
  std::array<uint8_t, 32> chk{};
  crypto_generichash_state state;
  // An unkeyed 32-byte BLAKE2b; FormatSecretKey stores it and ParseSecretKey recomputes it over
  // the same three fields in the same order.
  crypto_generichash_init(&state, nullptr, 0, chk.size());
  crypto_generichash_update(&state, kAlgEd, 2);
  crypto_generichash_update(&state, key.id.data(), key.id.size());
  crypto_generichash_update(&state, key.key.data(), key.key.size());
  crypto_generichash_final(&state, chk.data(), chk.size());
  return chk;
}

std::array<uint8_t, 64> Detached(const SecretKey& key, const uint8_t* data, size_t n) {
  std::array<uint8_t, 64> sig{};
  // The signature length output is not needed: Ed25519 detached signatures are 64 bytes.
  crypto_sign_detached(sig.data(), nullptr, data, n, key.key.data());
  return sig;
}

std::array<uint8_t, 64> GlobalSignature(const SecretKey& key, const std::array<uint8_t, 64>& sig,
                                        std::string_view trusted) {
  // The message is the 64 signature bytes followed by the trusted comment's bytes, with no
  // separator; CheckGlobal must build exactly the same message.
  std::vector<uint8_t> message(sig.begin(), sig.end());
  message.insert(message.end(), trusted.begin(), trusted.end());
  return Detached(key, message.data(), message.size());
}

const PublicKey* FindKey(const std::vector<PublicKey>& keys, const KeyId& id) {
  // The first key whose id matches wins; a second key with the same id is never tried.
  for (const PublicKey& k : keys)
    if (k.id == id) return &k;
  return nullptr;
}

VerifyOutcome CheckGlobal(const PublicKey& key, const Signature& s) {
  std::vector<uint8_t> message(s.signature.begin(), s.signature.end());
  message.insert(message.end(), s.trustedComment.begin(), s.trustedComment.end());
  return crypto_sign_verify_detached(s.globalSignature.data(), message.data(), message.size(),
                                     key.key.data()) == 0
             ? VerifyOutcome::kValid
             : VerifyOutcome::kBadGlobalSignature;
}

}  // namespace

std::string KeyIdText(const KeyId& id) {
  std::string out;
  char hex[3];
  // Bytes are printed from last to first, so an id of bytes 01 02 ... 08 reads "0807060504030201".
  for (size_t i = id.size(); i > 0; --i) {
    std::snprintf(hex, sizeof hex, "%02X", id[i - 1]);
    out += hex;
  }
  return out;
}

std::pair<PublicKey, SecretKey> GenerateKeyPair() {
  InitSodium();
  PublicKey pub;
  SecretKey sec;
  crypto_sign_keypair(pub.key.data(), sec.key.data());
  // The key id is 8 random bytes shared by both halves; signatures carry it to name their key.
  randombytes_buf(sec.id.data(), sec.id.size());
  pub.id = sec.id;
  return {pub, sec};
}

PublicKey PublicKeyOf(const SecretKey& secret) {
  InitSodium();
  PublicKey pub;
  pub.id = secret.id;
  // A libsodium Ed25519 secret key holds the public key in its second 32 bytes, which this copies
  // out.
  crypto_sign_ed25519_sk_to_pk(pub.key.data(), secret.key.data());
  return pub;
}

std::optional<PublicKey> ParsePublicKey(std::string_view text, std::string* error) {
  InitSodium();
  const std::vector<std::string_view> lines = Lines(text);
  std::string_view line;
  // A single line is taken as a bare base64 key, as given on a command line; two lines need the
  // comment first. Anything else, an empty text included, is refused.
  if (lines.size() == 1 && !StartsWith(lines[0], kUntrusted)) {
    line = lines[0];
  } else if (lines.size() == 2 && StartsWith(lines[0], kUntrusted)) {
    line = lines[1];
  } else {
    SetError(error, "not a public key: expected an \"untrusted comment:\" line and a key line");
    return std::nullopt;
  }
  const auto bytes = Unbase64(line, kPublicKeyBytes);
  if (!bytes) {
    SetError(error, "not a public key: the key line is not " + std::to_string(kPublicKeyBytes) +
                        " bytes of base64");
    return std::nullopt;
  }
  // The tag bytes are shown raw in the error, so a record of another kind names its tag.
  if (std::memcmp(bytes->data(), kAlgEd, 2) != 0) {
    SetError(error, "not an Ed25519 public key (algorithm \"" +
                        std::string(bytes->begin(), bytes->begin() + 2) + "\")");
    return std::nullopt;
  }
  PublicKey key;
  std::memcpy(key.id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

std::string FormatPublicKey(const PublicKey& key) {
  InitSodium();
  uint8_t raw[kPublicKeyBytes];
  std::memcpy(raw, kAlgEd, 2);
  std::memcpy(raw + 2, key.id.data(), 8);
  std::memcpy(raw + 10, key.key.data(), 32);
  return std::string(kUntrusted) + "minisign public key " + KeyIdText(key.id) + "\n" +
         Base64(raw, sizeof raw) + "\n";
}

std::optional<SecretKey> ParseSecretKey(std::string_view text, std::string* error) {
  InitSodium();
  const std::vector<std::string_view> lines = Lines(text);
  if (lines.size() != 2 || !StartsWith(lines[0], kUntrusted)) {
    SetError(error, "not a secret key: expected an \"untrusted comment:\" line and a key line");
    return std::nullopt;
  }
  const auto bytes = Unbase64(lines[1], kSecretKeyBytes);
  if (!bytes) {
    SetError(error, "not a secret key: the key line is not " + std::to_string(kSecretKeyBytes) +
                        " bytes of base64");
    return std::nullopt;
  }
  const uint8_t* b = bytes->data();
  // Bytes 0-1 must be "Ed" and 4-5 "B2"; the key-derivation tag at 2-3 is checked separately below
  // to give a clearer reason.
  if (std::memcmp(b, kAlgEd, 2) != 0 || std::memcmp(b + 4, kChecksumAlg, 2) != 0) {
    SetError(error, "not an Ed25519 secret key of a known kind");
    return std::nullopt;
  }
  if (std::memcmp(b + 2, kKdfScrypt, 2) == 0) {
    SetError(error,
             "the secret key is protected by a password; give one without (minisign -C to "
             "remove it)");
    return std::nullopt;
  }
  if (std::memcmp(b + 2, kKdfNone, 2) != 0) {
    SetError(error, "the secret key's protection is of an unknown kind");
    return std::nullopt;
  }
  SecretKey key;
  std::memcpy(key.id.data(), b + kSecretKeyIdAt, 8);
  std::memcpy(key.key.data(), b + kSecretKeyIdAt + 8, 64);
  // minisign leaves the checksum of a key without a password all zeros; ours carry it. Either
  // way the key's halves are checked below.
  const std::array<uint8_t, 32> chk = SecretKeyChecksum(key);
  const uint8_t* stored = b + kSecretKeyIdAt + 8 + 64;
  if (!sodium_is_zero(stored, 32) && sodium_memcmp(chk.data(), stored, 32) != 0) {
    SetError(error, "the secret key is damaged: its checksum does not match");
    return std::nullopt;
  }
  // The second half of the key is the public key that belongs to the first.
  uint8_t pk[32];
  // Rebuilding the pair from the seed in the first half and comparing public keys catches a record
  // whose second half was altered, which an unchecked stored checksum would let through.
  crypto_sign_ed25519_sk_to_pk(pk, key.key.data());
  uint8_t seed[32];
  crypto_sign_ed25519_sk_to_seed(seed, key.key.data());
  uint8_t derivedPk[32];
  uint8_t derivedSk[64];
  crypto_sign_seed_keypair(derivedPk, derivedSk, seed);
  const bool whole = sodium_memcmp(pk, derivedPk, 32) == 0;
  sodium_memzero(seed, sizeof seed);
  sodium_memzero(derivedSk, sizeof derivedSk);
  if (!whole) {
    SetError(error, "the secret key is damaged: its halves do not belong together");
    return std::nullopt;
  }
  return key;
}

std::string FormatSecretKey(const SecretKey& key) {
  InitSodium();
  // Value-initialised, so the salt, opslimit and memlimit fields stay zero in a key without a
  // password.
  std::array<uint8_t, kSecretKeyBytes> raw{};
  std::memcpy(raw.data(), kAlgEd, 2);
  std::memcpy(raw.data() + 2, kKdfNone, 2);
  std::memcpy(raw.data() + 4, kChecksumAlg, 2);
  std::memcpy(raw.data() + kSecretKeyIdAt, key.id.data(), 8);
  std::memcpy(raw.data() + kSecretKeyIdAt + 8, key.key.data(), 64);
  const std::array<uint8_t, 32> chk = SecretKeyChecksum(key);
  std::memcpy(raw.data() + kSecretKeyIdAt + 8 + 64, chk.data(), 32);
  std::string out = std::string(kUntrusted) + "minisign secret key " + KeyIdText(key.id) + "\n" +
                    Base64(raw.data(), raw.size()) + "\n";
  // The raw record holds the secret key, so it is wiped; the returned text still carries it in
  // base64.
  sodium_memzero(raw.data(), raw.size());
  return out;
}

std::optional<Signature> ParseSignature(std::string_view text, std::string* error) {
  InitSodium();
  // Oversized text is refused before any splitting or decoding.
  if (text.size() > kMaxSignatureFileBytes) {
    SetError(error,
             "not a signature: larger than " + std::to_string(kMaxSignatureFileBytes) + " bytes");
    return std::nullopt;
  }
  const std::vector<std::string_view> lines = Lines(text);
  if (lines.size() != 4 || !StartsWith(lines[0], kUntrusted) || !StartsWith(lines[2], kTrusted)) {
    SetError(error,
             "not a signature: expected four lines (untrusted comment, signature, trusted "
             "comment, global signature)");
    return std::nullopt;
  }
  const auto sig = Unbase64(lines[1], kSignatureBytes);
  if (!sig) {
    SetError(error, "not a signature: the signature line is not " +
                        std::to_string(kSignatureBytes) + " bytes of base64");
    return std::nullopt;
  }
  const auto global = Unbase64(lines[3], 64);
  if (!global) {
    SetError(error, "not a signature: the global signature line is not 64 bytes of base64");
    return std::nullopt;
  }
  Signature s;
  // The record's tag decides the form: "ED" a hash-signed signature, "Ed" one over the raw data;
  // the global signature line carries no tag.
  if (std::memcmp(sig->data(), kAlgPrehashed, 2) == 0) {
    s.form = SignatureForm::kPrehashed;
  } else if (std::memcmp(sig->data(), kAlgEd, 2) == 0) {
    s.form = SignatureForm::kLegacy;
  } else {
    SetError(error, "not a signature of a known kind (algorithm \"" +
                        std::string(sig->begin(), sig->begin() + 2) + "\")");
    return std::nullopt;
  }
  std::memcpy(s.id.data(), sig->data() + 2, 8);
  std::memcpy(s.signature.data(), sig->data() + 10, 64);
  std::memcpy(s.globalSignature.data(), global->data(), 64);
  // sizeof counts the terminating NUL, hence the -1: "untrusted comment: x" yields "x".
  s.untrustedComment = std::string(lines[0].substr(sizeof kUntrusted - 1));
  s.trustedComment = std::string(lines[2].substr(sizeof kTrusted - 1));
  return s;
}

std::string FormatSignature(const Signature& s) {
  InitSodium();
  uint8_t raw[kSignatureBytes];
  // Comments are written as stored; SignData and SignPrehashed are what keep them to one line,
  // which ParseSignature's four-line check needs.
  std::memcpy(raw, s.form == SignatureForm::kPrehashed ? kAlgPrehashed : kAlgEd, 2);
  std::memcpy(raw + 2, s.id.data(), 8);
  std::memcpy(raw + 10, s.signature.data(), 64);
  return std::string(kUntrusted) + s.untrustedComment + "\n" + Base64(raw, sizeof raw) + "\n" +
         kTrusted + s.trustedComment + "\n" +
         Base64(s.globalSignature.data(), s.globalSignature.size()) + "\n";
}

Prehash HashData(std::string_view data) {
  InitSodium();
  Prehash h{};
  // HashData and HashFile must agree for a prehashed signature made from memory to verify against
  // the file's bytes.
  crypto_generichash(h.data(), h.size(), reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                     nullptr, 0);
  return h;
}

std::optional<Prehash> HashFile(const std::string& path, std::string* error) {
  InitSodium();
  const std::unique_ptr<platform::InputFile> in = platform::InputFile::Open(path, error);
  if (!in) return std::nullopt;
  crypto_generichash_state state;
  // Reads in 64 KiB chunks; a negative Read ends the hash with nothing, leaving *error as Read set
  // it.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buf(1 << 16);
  long n;
  while ((n = in->Read(buf.data(), buf.size(), error)) > 0)
    crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(buf.data()),
                              static_cast<size_t>(n));
  if (n < 0) return std::nullopt;
  Prehash h{};
  crypto_generichash_final(&state, h.data(), h.size());
  return h;
}

Signature SignPrehashed(const SecretKey& key, const Prehash& hash, std::string trustedComment,
                        std::string untrustedComment) {
  InitSodium();
  // Checked before signing, so a comment with a line break throws instead of producing a file that
  // would not parse.
  if (!IsOneLine(trustedComment) || !IsOneLine(untrustedComment))
    throw std::invalid_argument("a signature's comments are one line each");
  Signature s;
  s.form = SignatureForm::kPrehashed;
  s.id = key.id;
  s.signature = Detached(key, hash.data(), hash.size());
  s.untrustedComment = std::move(untrustedComment);
  s.trustedComment = std::move(trustedComment);
  // The global signature binds the trusted comment to this signature; the untrusted comment is
  // covered by nothing.
  s.globalSignature = GlobalSignature(key, s.signature, s.trustedComment);
  return s;
}

Signature SignData(const SecretKey& key, std::string_view data, SignatureForm form,
                   std::string trustedComment, std::string untrustedComment) {
  // The prehashed form signs HashData(data) through SignPrehashed; the legacy form below signs the
  // data bytes directly.
  if (form == SignatureForm::kPrehashed)
    return SignPrehashed(key, HashData(data), std::move(trustedComment),
                         std::move(untrustedComment));
  InitSodium();
  if (!IsOneLine(trustedComment) || !IsOneLine(untrustedComment))
    throw std::invalid_argument("a signature's comments are one line each");
  Signature s;
  s.form = SignatureForm::kLegacy;
  s.id = key.id;
  s.signature = Detached(key, reinterpret_cast<const uint8_t*>(data.data()), data.size());
  s.untrustedComment = std::move(untrustedComment);
  s.trustedComment = std::move(trustedComment);
  s.globalSignature = GlobalSignature(key, s.signature, s.trustedComment);
  return s;
}

const char* VerifyOutcomeText(VerifyOutcome outcome) {
  switch (outcome) {
    case VerifyOutcome::kValid:
      return "the signature is valid";
    case VerifyOutcome::kUnknownKey:
      return "the signature was made with a key that is not trusted here";
    case VerifyOutcome::kBadSignature:
      return "the signature does not match the data";
    case VerifyOutcome::kBadGlobalSignature:
      return "the signature's trusted comment was altered";
  }
  return "unknown";
}

VerifyOutcome VerifyData(const std::vector<PublicKey>& keys, const Signature& signature,
                         std::string_view data) {
  // The form decides what was signed, so a prehashed signature is checked against the data's hash.
  if (signature.form == SignatureForm::kPrehashed)
    return VerifyPrehashed(keys, signature, HashData(data));
  InitSodium();
  const PublicKey* key = FindKey(keys, signature.id);
  // Key lookup comes first: an unknown id is reported as such even when the signature is also
  // wrong.
  if (!key) return VerifyOutcome::kUnknownKey;
  if (crypto_sign_verify_detached(signature.signature.data(),
                                  reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                  key->key.data()) != 0)
    return VerifyOutcome::kBadSignature;
  return CheckGlobal(*key, signature);
}

VerifyOutcome VerifyPrehashed(const std::vector<PublicKey>& keys, const Signature& signature,
                              const Prehash& hash) {
  InitSodium();
  const PublicKey* key = FindKey(keys, signature.id);
  if (!key) return VerifyOutcome::kUnknownKey;
  // A legacy signature cannot be checked against a hash alone and counts as a bad signature here,
  // after the key check.
  if (signature.form != SignatureForm::kPrehashed ||
      crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                  key->key.data()) != 0)
    return VerifyOutcome::kBadSignature;
  // The global signature is checked only once the data signature holds.
  return CheckGlobal(*key, signature);
}

}  // namespace quilvo::signing
