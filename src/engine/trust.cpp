// The checks of a signed release, made only when the engine has the maker's public keys:
//
// - the control file's detached signature, fetched from "<address>.minisig" the way the
//   control file was, over the exact bytes fetched, before anything in them is used;
// - its serial, never below the highest accepted before for this installation and address
//   (an older release replayed would take the installation back), and its expiry date (a
//   release frozen by whoever sits between the maker and the user);
// - each listed file's SHA-256, after the download and before anything is unpacked, run or
//   put in place.
//
// Each refusal has its own status number and says what failed; it is logged like any report.

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <optional>
#include <random>
#include <string>

#include "engine/control_file.h"
#include "engine/engine_internal.h"
#include "engine/status_codes.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/run_folder.h"
#include "platform/settings_store.h"
#include "signing/minisign.h"
#include "signing/sha256.h"

namespace quilvo {

namespace {

constexpr char kSerialSection[] = "Quilvo\\Releases";

// The settings value that holds the highest serial accepted for an installation and address.
std::string SerialName(const std::string& installation, const std::string& address) {
  return "serial-" + platform::StableKey(installation + "\n" + address);
}

// "2027-01-31", "2027-01-31T12:00Z", "2027-01-31T12:00:00Z" (UTC; a "Z" or nothing at the
// end) as seconds since the epoch; nothing for anything else.
std::optional<std::time_t> ParseUtc(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  int used = 0;
  std::tm tm{};
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3) return std::nullopt;
  std::string rest = text.substr(static_cast<size_t>(used));
  if (!rest.empty() && rest.front() == 'T') {
    int more = 0;
    if (std::sscanf(rest.c_str(), "T%2d:%2d%n", &h, &mi, &more) != 2) return std::nullopt;
    rest = rest.substr(static_cast<size_t>(more));
    if (!rest.empty() && rest.front() == ':') {
      if (std::sscanf(rest.c_str(), ":%2d%n", &s, &more) != 1) return std::nullopt;
      rest = rest.substr(static_cast<size_t>(more));
    }
  }
  if (rest == "Z") rest.clear();
  if (!rest.empty() || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60)
    return std::nullopt;
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return timegm(&tm);
}

}  // namespace

bool TDizUvoded::Internal::VerifyControlFileSignature(const std::string& address,
                                                      const std::string& bytes, bool quiet) {
  const std::string sigAddress = address + ".minisig";
  auto refuse = [&](const std::string& why) {
    if (!quiet)
      e.ReportStatus(kStatusSignatureRefused, address + ": " + why, status_code::kFailed, 12);
    return false;
  };
  // A signature is a few hundred bytes; a server may not send more.
  LimitNextDownload(static_cast<int64_t>(signing::kMaxSignatureFileBytes));
  if (!FetchScratch(sigAddress, e.WinTempDir()))
    return refuse("its signature " + sigAddress + " could not be fetched");
  const std::string sigPath = e.WinTempDir() + e.URLtoFile(sigAddress);
  std::string text;
  std::string error;
  const bool read = platform::ReadWholeFile(sigPath, text, &error, signing::kMaxSignatureFileBytes);
  platform::DeleteFile(sigPath);
  if (!read) return refuse("its signature cannot be read: " + error);
  const std::optional<signing::Signature> sig = signing::ParseSignature(text, &error);
  if (!sig) return refuse(error);
  const signing::VerifyOutcome outcome = signing::VerifyData(e.PublicKeys(), *sig, bytes);
  if (outcome != signing::VerifyOutcome::kValid)
    return refuse(std::string(signing::VerifyOutcomeText(outcome)) + " (key " +
                  signing::KeyIdText(sig->id) + ")");
  return true;
}

bool TDizUvoded::Internal::ReleaseIsCurrent(const IniDocument& doc, const std::string& address) {
  const std::string expires = doc.ReadString("update", "expires");
  if (!expires.empty()) {
    const std::optional<std::time_t> until = ParseUtc(expires);
    if (!until) {
      e.ReportStatus(kStatusReleaseExpired, address + ": expires=" + expires + " is not a date",
                     status_code::kFailed, 13);
      return false;
    }
    if (std::time(nullptr) > *until) {
      e.ReportStatus(kStatusReleaseExpired, address + ": it expired at " + expires,
                     status_code::kFailed, 13);
      return false;
    }
  }
  const int32_t serial = std::max<int32_t>(0, doc.ReadInteger("update", "serial", 0));
  const std::string installation =
      platform::NativePath(platform::ExtractFileDir(e.Env().ProgramPath()));
  const std::string name = SerialName(installation, address);
  platform::SettingsStore store = SettingsStoreFor(lurLOCALUSER);
  std::string stored;
  int64_t highest = 0;
  if (store.ReadString(kSerialSection, name, stored)) {
    try {
      highest = std::stoll(stored);
    } catch (...) {
      highest = 0;
    }
  }
  if (serial < highest) {
    e.ReportStatus(kStatusReleaseReplayed,
                   address + ": serial " + std::to_string(serial) + ", " + std::to_string(highest) +
                       " was accepted before",
                   status_code::kFailed, 14);
    return false;
  }
  if (serial > highest) (void)store.WriteString(kSerialSection, name, std::to_string(serial));
  return true;
}

std::string TDizUvoded::RolloutSettingsSection() {
  const std::string installation =
      platform::NativePath(platform::ExtractFileDir(Env().ProgramPath()));
  return std::string(kSerialSection) + "\\" + SerialName(installation, "rollout");
}

bool TDizUvoded::Internal::ReleaseOffered(const IniDocument& doc) {
  const int32_t percent = doc.ReadInteger("update", "rollout", 100);
  if (percent >= 100) return true;
  // Each installation draws its bucket once and keeps it, so that a release widened from 10
  // to 30 per cent reaches the same tenth first and then two more.
  platform::SettingsStore store = SettingsStoreFor(lurLOCALUSER);
  const std::string section = e.RolloutSettingsSection();
  std::string stored;
  int bucket = -1;
  if (store.ReadString(section, "bucket", stored)) {
    const std::optional<int32_t> b = ParseControlInteger(stored);
    if (b && *b >= 0 && *b < 100) bucket = *b;
  }
  if (bucket < 0) {
    std::random_device seed;
    bucket = std::uniform_int_distribution<int>(0, 99)(seed);
    (void)store.WriteString(section, "bucket", std::to_string(bucket));
  }
  if (bucket < percent) return true;
  e.ReportStatus(kStatusNotOfferedYet,
                 "offered to " + std::to_string(std::max<int32_t>(percent, 0)) +
                     "% of installations so far, this one is in slice " + std::to_string(bucket),
                 status_code::kNoNewVersion, 0);
  return false;
}

bool TDizUvoded::Internal::DownloadMatchesItsHash(const std::string& sha256,
                                                  const std::string& path) {
  const std::string name = platform::ExtractFileName(path);
  if (sha256.empty()) {
    e.ReportStatus(kStatusFileHashRefused, name + ": the control file gives no sha256 for it",
                   status_code::kFailed, 15);
    return false;
  }
  std::string error;
  const std::optional<std::string> actual = signing::Sha256OfFile(path, &error);
  if (!actual) {
    e.ReportStatus(kStatusFileHashRefused, name + ": " + error, status_code::kFailed, 15);
    return false;
  }
  if (!signing::Sha256Matches(*actual, sha256)) {
    e.ReportStatus(kStatusFileHashRefused,
                   name + ": its SHA-256 is " + *actual + ", the control file says " + sha256,
                   status_code::kFailed, 15);
    return false;
  }
  return true;
}

}  // namespace quilvo
