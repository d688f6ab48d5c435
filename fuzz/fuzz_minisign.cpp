// The signature, public-key and secret-key readers on arbitrary bytes: they must return, and
// whatever they accept must write back to the same bytes' meaning (a parsed signature formats
// to a text that parses to the same values) and never verify against a key it was not made
// with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "signing/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quilvo::signing;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (const std::optional<Signature> sig = ParseSignature(text, &error)) {
    const std::optional<Signature> again = ParseSignature(FormatSignature(*sig), &error);
    if (!again || again->signature != sig->signature || again->id != sig->id ||
        again->trustedComment != sig->trustedComment || again->form != sig->form)
      std::abort();
    // A fixed key of another id: never valid.
    PublicKey other;
    other.id = sig->id;
    other.id[0] ^= 1;
    if (VerifyData({other}, *sig, text) != VerifyOutcome::kUnknownKey) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  error.clear();
  if (const std::optional<PublicKey> key = ParsePublicKey(text, &error)) {
    const std::optional<PublicKey> again = ParsePublicKey(FormatPublicKey(*key), &error);
    if (!again || again->key != key->key || again->id != key->id) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  error.clear();
  if (!ParseSecretKey(text, &error) && error.empty()) std::abort();
  return 0;
}
