// What kind of machine the engine runs on: the texts that open every update run's report.
//
// Callers: the engine's GetOSVersion, GetIEVersion and GetInstalledIDEs. The Windows name
// table is a pure function over a version record, so the table can be checked on any machine;
// on Linux the operating system's name comes from os-release. Everything here only reads;
// nothing fails loudly: an unreadable source gives a fixed text. Thread-safe.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quilvo::packtools {

// The operating system's version record as Windows reports it.
struct WindowsVersionRecord {
  int platformId = 2;  // 1: the 95/98/ME family, 2: the NT family
  int major = 0;
  int minor = 0;
  std::string servicePack;  // the service-pack text ("" or " A " and the like)
  int productType = 1;      // 1: a workstation edition; anything else: a server edition
  // The true version from the real-version query, which also answers where the record says
  // 6.2 for every later release; nothing when that query is missing or failed.
  std::optional<std::pair<int, int>> realVersion;
};

// "Windows XP", "Windows 10", "Windows Server 2012R2", ... or "Unknown".
std::string WindowsOsName(const WindowsVersionRecord& record);

// The text for "no version record could be read".
inline constexpr const char* kUnknownOs = "Unknown";

// The PRETTY_NAME of the first readable os-release file among the candidates, unquoted;
// "Linux" (the os-release default) when that file has none; kUnknownOs when none can be read.
std::string LinuxOsName(const std::vector<std::string>& candidates = {"/etc/os-release",
                                                                      "/usr/lib/os-release"});

// The value of key in os-release text (shell-style quoting undone); nothing when absent.
std::optional<std::string> OsReleaseValue(std::string_view text, std::string_view key);

// The browser engine probe's answer where there is no such browser, as on Linux.
inline constexpr const char* kBrowserNotFound = "(not found)";

// The development environments looked for, in the order their names are listed: the key under
// the machine root of the settings store, and the name appended when it exists.
struct IdeKey {
  const char* key;
  const char* name;
};
std::span<const IdeKey> IdeKeys();

// The names of the environments whose keys exist, concatenated without a separator
// ("D7DXE7"); empty when none does.
std::string InstalledIdeNames(const std::function<bool(const std::string& key)>& keyExists);

}  // namespace quilvo::packtools
