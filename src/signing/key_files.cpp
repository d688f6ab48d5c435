/*
 * Reads key and signature files with a 4096-byte bound and parses them with the minisign
 * functions, and writes new key pairs. ReadSmall reports the reader's reason or a plain one naming
 * the path, and ReadAndParse prefixes a parse error with the path. WriteKeyPair creates the secret
 * key file exclusively before staging and committing the public key, and deletes that secret key
 * file when a later step fails.
 */
#include "signing/key_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/staged_file.h"

namespace quilvo::signing {

namespace {

// Key and signature files are a few hundred bytes.
constexpr uint64_t kMaxKeyFileBytes = 4096;

std::optional<std::string> ReadSmall(const std::string& path, std::string* error) {
  std::string text;
  std::string why;
  if (!platform::ReadWholeFile(path, text, &why, kMaxKeyFileBytes)) {
    // ReadWholeFile's own reason is kept as is; only an empty one is replaced by a message naming
    // the path.
    if (error) *error = why.empty() ? path + ": cannot be read" : why;
    return std::nullopt;
  }
  return text;
}

template <typename T, typename Parse>
std::optional<T> ReadAndParse(const std::string& path, std::string* error, Parse parse) {
  const std::optional<std::string> text = ReadSmall(path, error);
  if (!text) return std::nullopt;
  std::string why;
  std::optional<T> value = parse(*text, &why);
  if (!value && error) *error = path + ": " + why;
  return value;
}

}  // namespace

bool WriteKeyPair(const std::string& publicPath, const std::string& secretPath,
                  const PublicKey& pub, const SecretKey& sec, std::string* error) {
  // The secret key first, as a new file: it is the one that must never be overwritten.
  const int fd =
      open(secretPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // open fails with EEXIST for any existing name, a link included, so an existing secret key is
  // left untouched.
  if (fd < 0) {
    if (error) {
      *error = errno == EEXIST ? secretPath + ": exists already; a secret key is never overwritten"
                               : platform::PosixError("create", secretPath, errno);
    }
    return false;
  }
  const std::string secretText = FormatSecretKey(sec);
  const bool written =
      platform::WriteAll(fd, secretText.data(), secretText.size()) && fsync(fd) == 0;
  // errno is saved before close, which may change it; an fsync failure is reported the same way as
  // a write failure.
  const int writeErr = errno;
  close(fd);
  if (!written) {
    unlink(secretPath.c_str());
    if (error) *error = platform::PosixError("write", secretPath, writeErr);
    return false;
  }
  platform::StagedFile out;
  const std::string publicText = FormatPublicKey(pub);
  std::string why;
  const size_t slash = publicPath.rfind('/');
  // The staging folder is the public path up to its last slash: "/keys/a.pub" gives "/keys/", a
  // bare "a.pub" gives "".
  const std::string folder = slash == std::string::npos ? "" : publicPath.substr(0, slash + 1);
  if (!out.Create(folder, &why, {.mode = 0644}) ||
      !out.Write(publicText.data(), publicText.size(), &why) || !out.Commit(publicPath, &why)) {
    // Removing the new secret key keeps a half-written pair from making the next attempt fail with
    // EEXIST.
    unlink(secretPath.c_str());
    if (error) *error = why;
    return false;
  }
  return true;
}

std::optional<PublicKey> ReadPublicKeyFile(const std::string& path, std::string* error) {
  return ReadAndParse<PublicKey>(path, error, ParsePublicKey);
}

std::optional<SecretKey> ReadSecretKeyFile(const std::string& path, std::string* error) {
  return ReadAndParse<SecretKey>(path, error, ParseSecretKey);
}

std::optional<Signature> ReadSignatureFile(const std::string& path, std::string* error) {
  return ReadAndParse<Signature>(path, error, ParseSignature);
}

std::optional<PublicKey> PublicKeyArgument(const std::string& argument, std::string* error) {
  if (!argument.empty() && argument.front() == '@')
    return ReadPublicKeyFile(argument.substr(1), error);
  return ParsePublicKey(argument, error);
}

}  // namespace quilvo::signing
