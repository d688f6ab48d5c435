// quilvo-publish: what a maker runs to publish an update.
//
//   quilvo-publish keygen -p KEY.pub -s KEY.key
//   quilvo-publish build SKELETON.inf FROMDIR OUTDIR [--base-url URL] [-s KEY.key]
//                  [--serial N] [--expires DATE] [--rollout P] [--crc32] [--previous OLDDIR]
//   quilvo-publish sign FILE -s KEY.key [-x SIGFILE] [-t COMMENT] [--legacy]
//   quilvo-publish verify FILE -p KEY.pub [-x SIGFILE]
//
// Keys and signatures are minisign's files: `minisign -V` checks what this signs, and this
// checks what minisign signs. Exit status: 0 done (verify: the signature is valid), 1 failed
// (the message says what and which file), 2 usage error.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/staged_file.h"
#include "publish/release_builder.h"
#include "signing/key_files.h"
#include "signing/minisign.h"

namespace {

using namespace quilvo;

// The same text goes to stderr after a usage error, and to stdout for --help or -h, where the exit
// status is 0.
constexpr char kUsage[] =
    "usage: quilvo-publish keygen -p KEY.pub -s KEY.key\n"
    "       quilvo-publish build SKELETON.inf FROMDIR OUTDIR [--base-url URL] [-s KEY.key]\n"
    "                      [--serial N] [--expires YYYY-MM-DDTHH:MM:SSZ] [--rollout P] [--crc32]\n"
    "                      [--previous OLDDIR]\n"
    "       quilvo-publish sign FILE -s KEY.key [-x SIGFILE] [-t COMMENT] [--legacy]\n"
    "       quilvo-publish verify FILE -p KEY.pub [-x SIGFILE]\n"
    "       quilvo-publish --version\n"
    "\n"
    "Keys and signatures are in minisign's formats; a secret key is written unencrypted with\n"
    "mode 0600 and never over an existing file. SIGFILE defaults to FILE.minisig.\n"
    "build fills in the skeleton's versions, sizes, checksums, dates and SHA-256 from the files\n"
    "in FROMDIR, writes the compressed forms, and puts the control file, its signature (with\n"
    "-s) and the files in OUTDIR, replaced as a whole only when complete. With --previous,\n"
    "each plain file that differs from its namesake in OLDDIR (the release installed before)\n"
    "also gets a patch from that version (NAME.PAT), which clients that apply patches fetch\n"
    "instead of the whole file.\n";

// Prints the reason only when one is given (main passes an empty one when no command is named),
// then the whole usage text; main returns the 2 as the exit status.
int Usage(const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "quilvo-publish: %s\n", why.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// Every failure after the arguments were accepted ends here with exit status 1; callers build the
// message so that it names the file involved.
int Fail(const std::string& why) {
  std::fprintf(stderr, "quilvo-publish: %s\n", why.c_str());
  return 1;
}

// Holds the options of every command at once. Parse fills it without knowing the command, so an
// option that only another command uses is accepted and simply not read. The build options go
// straight into the BuildOptions that is handed to BuildRelease.
struct Args {
  std::vector<std::string> positional;
  std::string publicKey, secretKey, signatureFile, comment;
  bool legacy = false;
  publish::BuildOptions build;
};

// Starts at argv[2] because argv[1] is the command. Options and operands may come in any order:
// operands keep their order in positional, and a repeated option keeps its last value. An option's
// value is always the next argument, even one starting with '-', so "-t -x" sets the comment to
// "-x". A lone "-" is an unknown option, while an empty argument is an operand.
bool Parse(int argc, char** argv, Args& a, std::string& why) {
  for (int i = 2; i < argc; ++i) {
    const std::string s = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) {
        why = s + " needs a value";
        return false;
      }
      into = argv[++i];
      return true;
    };
    if (s == "-p") {
      if (!value(a.publicKey)) return false;
    } else if (s == "-s") {
      if (!value(a.secretKey)) return false;
    } else if (s == "-x") {
      if (!value(a.signatureFile)) return false;
    } else if (s == "-t") {
      if (!value(a.comment)) return false;
    } else if (s == "--legacy") {
      a.legacy = true;
    } else if (s == "--base-url") {
      if (!value(a.build.baseUrl)) return false;
    } else if (s == "--expires") {
      if (!value(a.build.expires)) return false;
    } else if (s == "--previous") {
      if (!value(a.build.previousDir)) return false;
    } else if (s == "--crc32") {
      a.build.crc32 = true;
    } else if (s == "--serial" || s == "--rollout") {
      std::string v;
      if (!value(v)) return false;
      char* end = nullptr;
      const long long n = std::strtoll(v.c_str(), &end, 10);
      // Rejects an empty value, anything after the digits, negatives, and values above the int
      // range. strtoll clamps an overflowing value to its maximum, which also fails here. So
      // "--rollout 101", "--serial 12x" and "--serial 3000000000" are refused, while "--rollout 0"
      // is kept.
      if (v.empty() || *end != '\0' || n < 0 || (s == "--rollout" && n > 100) || n > 2147483647) {
        why = s + " needs a number" + (s == "--rollout" ? " from 0 to 100" : "") + ", not " + v;
        return false;
      }
      if (s == "--serial") {
        a.build.serial = n;
      } else {
        a.build.rollout = static_cast<int>(n);
      }
    } else if (!s.empty() && s[0] == '-') {
      why = "unknown option " + s;
      return false;
    } else {
      a.positional.push_back(s);
    }
  }
  return true;
}

// Takes Args by value because it completes the copy's BuildOptions with the three operands and the
// secret key before handing it on.
int Build(Args a) {
  if (a.positional.size() != 3) return Usage("build needs SKELETON.inf FROMDIR OUTDIR");
  a.build.skeleton = a.positional[0];
  a.build.fromDir = a.positional[1];
  a.build.outDir = a.positional[2];
  a.build.secretKey = a.secretKey;
  std::string error;
  if (!publish::BuildRelease(a.build, &error)) return Fail(error);
  std::printf("Release built in %s%s\n", a.build.outDir.c_str(),
              a.secretKey.empty() ? " (not signed)" : ", signed");
  return 0;
}

// Takes no operand and needs both paths. WriteKeyPair's error is reported as given, and the key id
// printed here is the same one that sign and verify print.
int Keygen(const Args& a) {
  if (a.publicKey.empty() || a.secretKey.empty() || !a.positional.empty())
    return Usage("keygen needs -p KEY.pub and -s KEY.key");
  const auto [pub, sec] = signing::GenerateKeyPair();
  std::string error;
  if (!signing::WriteKeyPair(a.publicKey, a.secretKey, pub, sec, &error)) return Fail(error);
  std::printf("Key pair %s written: public key %s, secret key %s (keep it secret).\n",
              signing::KeyIdText(pub.id).c_str(), a.publicKey.c_str(), a.secretKey.c_str());
  return 0;
}

int Sign(const Args& a) {
  if (a.secretKey.empty() || a.positional.size() != 1)
    return Usage("sign needs FILE and -s KEY.key");
  const std::string& file = a.positional[0];
  const std::string sigPath = a.signatureFile.empty() ? file + ".minisig" : a.signatureFile;
  std::string error;
  const std::optional<signing::SecretKey> key = signing::ReadSecretKeyFile(a.secretKey, &error);
  if (!key) return Fail(error);
  // Checked before anything is hashed: the trusted comment is stored as one line of the signature
  // file, so a line break would split it.
  if (a.comment.find_first_of("\r\n") != std::string::npos)
    return Fail("the trusted comment must be one line");
  const std::string name = platform::ExtractFileName(file);
  std::string comment = a.comment;
  // Without -t the comment is built as "timestamp:SECONDS\tfile:NAME". "\thashed" is appended for
  // the default prehashed form and left off with --legacy.
  if (comment.empty()) {
    comment = "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:" + name;
    if (!a.legacy) comment += "\thashed";
  }
  signing::Signature sig;
  // The legacy form signs the file's bytes themselves, so the whole file is read into memory; the
  // default form signs the Prehash that HashFile returns.
  if (a.legacy) {
    std::string data;
    if (!platform::ReadWholeFile(file, data, &error)) return Fail(error);
    sig = signing::SignData(*key, data, signing::SignatureForm::kLegacy, comment);
  } else {
    const std::optional<signing::Prehash> hash = signing::HashFile(file, &error);
    if (!hash) return Fail(error);
    sig = signing::SignPrehashed(*key, *hash, comment);
  }
  const std::string text = signing::FormatSignature(sig);
  // The signature is staged in sigPath's own folder and committed under sigPath only after the
  // whole text is written; whichever of the three steps fails first supplies the error.
  platform::StagedFile out;
  if (!out.Create(platform::ExtractFilePath(sigPath), &error, {.mode = 0644}) ||
      !out.Write(text.data(), text.size(), &error) || !out.Commit(sigPath, &error))
    return Fail(error);
  std::printf("%s signed with key %s: %s\n", file.c_str(), signing::KeyIdText(key->id).c_str(),
              sigPath.c_str());
  return 0;
}

int Verify(const Args& a) {
  if (a.publicKey.empty() || a.positional.size() != 1)
    return Usage("verify needs FILE and -p KEY.pub");
  const std::string& file = a.positional[0];
  const std::string sigPath = a.signatureFile.empty() ? file + ".minisig" : a.signatureFile;
  std::string error;
  const std::optional<signing::PublicKey> key = signing::ReadPublicKeyFile(a.publicKey, &error);
  if (!key) return Fail(error);
  const std::optional<signing::Signature> sig = signing::ReadSignatureFile(sigPath, &error);
  if (!sig) return Fail(error);
  signing::VerifyOutcome outcome;
  // The form recorded in the signature file, not --legacy, chooses the check, so both prehashed
  // and legacy signatures verify. The one public key is passed as a one-entry list.
  if (sig->form == signing::SignatureForm::kPrehashed) {
    const std::optional<signing::Prehash> hash = signing::HashFile(file, &error);
    if (!hash) return Fail(error);
    outcome = signing::VerifyPrehashed({*key}, *sig, *hash);
  } else {
    std::string data;
    if (!platform::ReadWholeFile(file, data, &error)) return Fail(error);
    outcome = signing::VerifyData({*key}, *sig, data);
  }
  // Any outcome other than kValid exits with 1, naming the file, the outcome and the signature
  // file.
  if (outcome != signing::VerifyOutcome::kValid)
    return Fail(file + ": " + signing::VerifyOutcomeText(outcome) + " (" + sigPath + ")");
  std::printf("%s: signature and trusted comment verified with key %s\nTrusted comment: %s\n",
              file.c_str(), signing::KeyIdText(key->id).c_str(), sig->trustedComment.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("");
  const std::string command = argv[1];
  // --version, --help and -h are answered before Parse, so they need nothing else. An unknown
  // command is reported only after the options parse, so a bad option is the error shown first.
  if (command == "--version") {
    std::printf("quilvo-publish %s\n", QUILVO_VERSION);
    return 0;
  }
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  Args args;
  std::string why;
  if (!Parse(argc, argv, args, why)) return Usage(why);
  // An std::exception escaping a command ends as exit status 1 with its text instead of ending the
  // program.
  try {
    if (command == "keygen") return Keygen(args);
    if (command == "build") return Build(args);
    if (command == "sign") return Sign(args);
    if (command == "verify") return Verify(args);
  } catch (const std::exception& ex) {
    return Fail(ex.what());
  }
  return Usage("unknown command " + command);
}
