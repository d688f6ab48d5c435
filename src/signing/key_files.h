// Reading and writing key and signature files for the publisher's tool and the front ends.
//
// A secret key is written with mode 0600 as a fresh file, never over an existing one: losing a
// maker's key to a mistyped path would be unrecoverable. Files are read with a size bound, so
// a device or a huge file named by mistake is refused rather than read. Thread-safe.
#pragma once

#include <optional>
#include <string>

#include "signing/minisign.h"

namespace quilvo::signing {

// Writes the key pair: the public key (replacing any file of that name) and the secret key
// (only as a new file). False, with the reason in *error, when either cannot be written; a
// public key written before the secret key failed is removed again.
[[nodiscard]] bool WriteKeyPair(const std::string& publicPath, const std::string& secretPath,
                                const PublicKey& pub, const SecretKey& sec, std::string* error);

// The key or signature in the file at path, or nothing with the reason (naming the file) in
// *error.
std::optional<PublicKey> ReadPublicKeyFile(const std::string& path, std::string* error);
std::optional<SecretKey> ReadSecretKeyFile(const std::string& path, std::string* error);
std::optional<Signature> ReadSignatureFile(const std::string& path, std::string* error);

// A public key given on a command line: "@FILE" names a key file, anything else is the key's
// base64 line.
std::optional<PublicKey> PublicKeyArgument(const std::string& argument, std::string* error);

}  // namespace quilvo::signing
