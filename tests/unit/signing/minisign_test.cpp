// Keys and signatures in minisign's formats: files made by the real minisign are read and
// checked, and what quilvo-publish writes is checked by minisign, in both signature forms. The
// attacks on a signature are a table; every parser is fed broken files.
#include "signing/minisign.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "signing/key_files.h"
#include "temp_dir.h"

namespace quilvo::signing {
namespace {

using testing::TempDir;

int Shell(const std::string& command) {
  const int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string Q(const std::string& s) {
  return "'" + s + "'";
}

bool HaveMinisign() {
  return Shell("command -v minisign >/dev/null") == 0;
}

// A key pair and a signed file made by the real minisign (unencrypted secret key).
struct MinisignFiles {
  explicit MinisignFiles(const TempDir& dir) : dir(dir) {
    EXPECT_EQ(
        Shell("minisign -G -W -p " + Q(dir / "m.pub") + " -s " + Q(dir / "m.key") + " >/dev/null"),
        0);
    dir.Write("data.bin", data);
  }
  // Signs data.bin into sig (legacy: minisign's -l form) with a trusted comment.
  std::string Sign(bool legacy) const {
    const std::string sig = dir / (legacy ? "legacy.minisig" : "hashed.minisig");
    EXPECT_EQ(Shell("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + Q(dir / "m.key") +
                    " -m " + Q(dir / "data.bin") + " -x " + Q(sig) + " -t 'release 7' >/dev/null"),
              0);
    return TempDir::Read(sig);
  }
  const TempDir& dir;
  std::string data = "the release's bytes\n" + std::string(100000, 'r');
};

TEST(Minisign, ChecksWhatMinisignSignsInBothForms) {
  if (!HaveMinisign()) GTEST_SKIP() << "minisign is not installed";
  TempDir dir;
  MinisignFiles m(dir);
  std::string error;
  const std::optional<PublicKey> key = ParsePublicKey(TempDir::Read(dir / "m.pub"), &error);
  ASSERT_TRUE(key) << error;
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const std::optional<Signature> sig = ParseSignature(m.Sign(legacy), &error);
    ASSERT_TRUE(sig) << error;
    EXPECT_EQ(sig->form, legacy ? SignatureForm::kLegacy : SignatureForm::kPrehashed);
    EXPECT_EQ(sig->trustedComment, "release 7");
    EXPECT_EQ(VerifyData({*key}, *sig, m.data), VerifyOutcome::kValid);
    EXPECT_EQ(VerifyData({*key}, *sig, m.data + "x"), VerifyOutcome::kBadSignature);
  }
  // minisign's own secret key signs here as well, and minisign checks the result.
  const std::optional<SecretKey> secret = ReadSecretKeyFile(dir / "m.key", &error);
  ASSERT_TRUE(secret) << error;
  EXPECT_EQ(PublicKeyOf(*secret).key, key->key);
  dir.Write("data.bin.minisig",
            FormatSignature(SignData(*secret, m.data, SignatureForm::kPrehashed, "ours")));
  EXPECT_EQ(Shell("minisign -V -q -p " + Q(dir / "m.pub") + " -m " + Q(dir / "data.bin")), 0);
}

TEST(Minisign, MinisignChecksWhatQuilvoPublishSigns) {
  if (!HaveMinisign()) GTEST_SKIP() << "minisign is not installed";
  TempDir dir;
  dir.Write("release.inf", "[update]\nserial=3\n");
  const std::string pub = dir / "q.pub";
  const std::string sec = dir / "q.key";
  ASSERT_EQ(Shell(Q(QUILVO_PUBLISH) + " keygen -p " + Q(pub) + " -s " + Q(sec) + " >/dev/null"), 0);
  struct stat st {};
  ASSERT_EQ(stat(sec.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (const char* form : {"", "--legacy"}) {
    SCOPED_TRACE(*form ? form : "prehashed");
    ASSERT_EQ(Shell(Q(QUILVO_PUBLISH) + " sign " + Q(dir / "release.inf") + " -s " + Q(sec) + " " +
                    form + " >/dev/null"),
              0);
    EXPECT_EQ(Shell("minisign -V -q -p " + Q(pub) + " -m " + Q(dir / "release.inf")), 0);
    EXPECT_EQ(Shell(Q(QUILVO_PUBLISH) + " verify " + Q(dir / "release.inf") + " -p " + Q(pub) +
                    " >/dev/null"),
              0);
    // The same signature over other bytes is refused by both.
    dir.Write("release.inf", "[update]\nserial=4\n");
    EXPECT_NE(
        Shell("minisign -V -q -p " + Q(pub) + " -m " + Q(dir / "release.inf") + " 2>/dev/null"), 0);
    EXPECT_EQ(Shell(Q(QUILVO_PUBLISH) + " verify " + Q(dir / "release.inf") + " -p " + Q(pub) +
                    " 2>/dev/null"),
              1);
    dir.Write("release.inf", "[update]\nserial=3\n");
  }
  // minisign signs with the secret key that quilvo-publish wrote, and both check the result.
  ASSERT_EQ(Shell("minisign -S -s " + Q(sec) + " -m " + Q(dir / "release.inf") + " -x " +
                  Q(dir / "theirs.minisig") + " >/dev/null"),
            0);
  EXPECT_EQ(Shell(Q(QUILVO_PUBLISH) + " verify " + Q(dir / "release.inf") + " -p " + Q(pub) +
                  " -x " + Q(dir / "theirs.minisig") + " >/dev/null"),
            0);
  // A second keygen never overwrites the secret key.
  const std::string before = TempDir::Read(sec);
  EXPECT_EQ(Shell(Q(QUILVO_PUBLISH) + " keygen -p " + Q(dir / "other.pub") + " -s " + Q(sec) +
                  " 2>/dev/null"),
            1);
  EXPECT_EQ(TempDir::Read(sec), before);
  EXPECT_FALSE(std::filesystem::exists(dir / "other.pub"));
}

// Every way a signature can fail to prove that the maker signed these bytes.
TEST(Minisign, AttacksOnASignatureAreRefused) {
  const auto [pub, sec] = GenerateKeyPair();
  const auto [otherPub, otherSec] = GenerateKeyPair();
  const std::string data = "[update]\nserial=9\nrunbefore=evil\n";
  const Signature good = SignData(sec, data, SignatureForm::kPrehashed, "timestamp:1");
  struct Case {
    const char* name;
    std::function<void(Signature&, std::string&)> attack;
    std::vector<PublicKey> keys;
    VerifyOutcome expected;
  };
  // A key that claims the maker's id but is someone else's.
  PublicKey impostor = otherPub;
  impostor.id = pub.id;
  const std::vector<Case> cases = {
      {"untouched", [](Signature&, std::string&) {}, {pub}, VerifyOutcome::kValid},
      {"among rotated keys",
       [](Signature&, std::string&) {},
       {otherPub, pub},
       VerifyOutcome::kValid},
      {"data changed",
       [](Signature&, std::string& d) { d[9] = '1'; },
       {pub},
       VerifyOutcome::kBadSignature},
      {"data appended",
       [](Signature&, std::string& d) { d += "x"; },
       {pub},
       VerifyOutcome::kBadSignature},
      {"trusted comment changed",
       [](Signature& s, std::string&) { s.trustedComment += "0"; },
       {pub},
       VerifyOutcome::kBadGlobalSignature},
      {"signed by another key",
       [&](Signature& s, std::string& d) {
         s = SignData(otherSec, d, SignatureForm::kPrehashed, "timestamp:1");
       },
       {pub},
       VerifyOutcome::kUnknownKey},
      {"another key under the maker's id",
       [](Signature&, std::string&) {},
       {impostor},
       VerifyOutcome::kBadSignature},
      {"prehashed flag dropped",
       [](Signature& s, std::string&) { s.form = SignatureForm::kLegacy; },
       {pub},
       VerifyOutcome::kBadSignature},
      {"no keys", [](Signature&, std::string&) {}, {}, VerifyOutcome::kUnknownKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Signature s = good;
    std::string d = data;
    c.attack(s, d);
    // Through the file format too: what is checked is what a file would carry.
    std::string error;
    const std::optional<Signature> parsed = ParseSignature(FormatSignature(s), &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(VerifyData(c.keys, *parsed, d), c.expected) << VerifyOutcomeText(c.expected);
  }
}

TEST(Minisign, BrokenFilesAreRefusedWithAReason) {
  const auto [pub, sec] = GenerateKeyPair();
  const std::string sig = FormatSignature(SignData(sec, "x", SignatureForm::kPrehashed, "t"));
  const std::string pubText = FormatPublicKey(pub);
  const std::string secText = FormatSecretKey(sec);
  auto replaceLine = [](std::string text, size_t line, const std::string& with) {
    size_t start = 0;
    for (size_t i = 0; i < line; ++i) start = text.find('\n', start) + 1;
    const size_t end = text.find('\n', start);
    return text.replace(start, end - start, with);
  };
  // The secret key with its kdf set to scrypt, as a password-protected key has it.
  // Its first six bytes "Ed", kdf, "B2" are the first eight base64 characters: "Ed\0\0B2" is
  // "RWQAAEIy", "EdScB2" is "RWRTY0Iy".
  const size_t keyLine = secText.find('\n') + 1;
  std::string encrypted = secText;
  ASSERT_EQ(encrypted.substr(keyLine, 8), "RWQAAEIy");
  encrypted.replace(keyLine, 8, "RWRTY0Iy");
  // One base64 character inside the key itself changed.
  std::string damaged = secText;
  damaged[keyLine + 150] = damaged[keyLine + 150] == 'A' ? 'B' : 'A';
  // The signature line of another algorithm: its first byte changed.
  std::string otherAlgorithm = sig;
  const size_t sigLine = sig.find('\n') + 1;
  otherAlgorithm[sigLine] = 'W';
  struct Case {
    const char* name;
    std::string text;
    std::function<bool(const std::string&, std::string*)> parse;
    std::string reason;
  };
  auto asSig = [](const std::string& t, std::string* e) {
    return ParseSignature(t, e).has_value();
  };
  auto asPub = [](const std::string& t, std::string* e) {
    return ParsePublicKey(t, e).has_value();
  };
  auto asSec = [](const std::string& t, std::string* e) {
    return ParseSecretKey(t, e).has_value();
  };
  const std::vector<Case> cases = {
      {"empty signature", "", asSig, "expected four lines"},
      {"truncated signature", sig.substr(0, sig.size() / 2), asSig, "expected four lines"},
      {"garbage signature", "untrusted comment: x\n!!!!\ntrusted comment: y\n????\n", asSig,
       "not " + std::to_string(74) + " bytes of base64"},
      {"huge signature", sig + std::string(5000, 'A'), asSig, "larger than 4096 bytes"},
      {"signature of another algorithm", otherAlgorithm, asSig, "known kind"},
      {"short global signature", replaceLine(sig, 3, "AAAA"), asSig, "global signature"},
      {"public key line only is fine, two keys are not", pubText + pubText, asPub,
       "not a public key"},
      {"public key of the wrong length", replaceLine(pubText, 1, "RWQAAAAA"), asPub,
       "bytes of base64"},
      {"secret key with a password", encrypted, asSec, "protected by a password"},
      {"damaged secret key", damaged, asSec, "damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(c.parse(c.text, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  std::string error;
  EXPECT_TRUE(ParsePublicKey(pubText.substr(pubText.find('\n') + 1), &error)) << error;
}

}  // namespace
}  // namespace quilvo::signing
