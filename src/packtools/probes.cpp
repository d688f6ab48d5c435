/*
 * Turns version data into the report texts. WindowsOsName maps a version record to a name without
 * touching the system. LinuxOsName reads the first readable os-release candidate and parses it
 * with OsReleaseValue. InstalledIdeNames checks each entry of a fixed key table through a
 * predicate supplied by the caller. The only shared state is that constant table.
 */
#include "packtools/probes.h"

#include <array>

#include "platform/files.h"

namespace quilvo::packtools {

namespace {

// productType 1 picks the workstation name; any other value picks the server name.
std::string ByEdition(const WindowsVersionRecord& r, const char* workstation, const char* server) {
  return r.productType == 1 ? workstation : server;
}

// The listed order is the order of the names in InstalledIdeNames's result. The array size must
// equal the number of entries.
constexpr std::array<IdeKey, 18> kIdeKeys = {{
    {"\\Software\\Borland\\Delphi\\5.0", "D5"},
    {"\\Software\\Borland\\Delphi\\6.0", "D6"},
    {"\\Software\\Borland\\Delphi\\7.0", "D7"},
    {"\\Software\\Borland\\BDS\\3.0", "D2005"},
    {"\\Software\\Borland\\BDS\\4.0", "D2006"},
    {"\\Software\\Borland\\BDS\\5.0", "D2007"},
    {"\\Software\\CodeGear\\BDS\\6.0", "D2009"},
    {"\\Software\\CodeGear\\BDS\\7.0", "D2010"},
    {"\\Software\\Embarcadero\\BDS\\8.0", "D2011"},
    {"\\Software\\Embarcadero\\BDS\\9.0", "DXE2"},
    {"\\Software\\Embarcadero\\BDS\\10.0", "DXE3"},
    {"\\Software\\Embarcadero\\BDS\\11.0", "DXE4"},
    {"\\Software\\Embarcadero\\BDS\\12.0", "DXE5"},
    // There never was a 13.0.
    {"\\Software\\Embarcadero\\BDS\\14.0", "DXE6"},
    {"\\Software\\Embarcadero\\BDS\\15.0", "DXE7"},
    {"\\Software\\Embarcadero\\BDS\\16.0", "DXE8"},
    {"\\Software\\Embarcadero\\BDS\\17.0", "D10"},
    {"\\Software\\Embarcadero\\BDS\\18.0", "D10.1"},
}};

}  // namespace

std::string WindowsOsName(const WindowsVersionRecord& r) {
  const int maj = r.major, min = r.minor;
  // In the 95/98/ME family only 4.0, 4.10 and 4.90 have names; any other version gives kUnknownOs.
  if (r.platformId == 1) {
    if (maj == 4 && min == 0) return "Windows 95";
    if (maj == 4 && min == 10) {
      // The second service-pack character decides: " A " gives "Windows 98 SE", while "" gives
      // "Windows 98".
      return r.servicePack.size() >= 2 && r.servicePack[1] == 'A' ? "Windows 98 SE" : "Windows 98";
    }
    if (maj == 4 && min == 90) return "Windows ME";
    return kUnknownOs;
  }
  if (r.platformId != 2) return kUnknownOs;
  // Every NT-family record with major 4 or below is called "Windows NT".
  if (maj <= 4) return "Windows NT";
  if (maj == 5 && min == 0) return "Windows 2000";
  if (maj == 5 && min == 1) return "Windows XP";
  if (maj == 5 && min == 2) return "Windows 2003";
  if (maj == 6 && min == 0) return ByEdition(r, "Windows Vista", "Windows Server 2008");
  if (maj == 6 && min == 1) return ByEdition(r, "Windows 7", "Windows Server 2008R2");
  if (maj == 6 && min == 2) {
    // The record says 6.2 for every release since 8 unless the program declares otherwise.
    const auto [realMaj, realMin] = r.realVersion.value_or(std::pair{6, 2});
    if (realMaj == 6 && realMin == 2) return ByEdition(r, "Windows 8", "Windows Server 2012");
    if (realMaj == 6 && realMin == 3) return ByEdition(r, "Windows 8.1", "Windows Server 2012R2");
    if (realMaj == 10 && realMin == 0) return ByEdition(r, "Windows 10", "Windows Server Preview");
    return kUnknownOs;
  }
  if (maj == 6 && min == 3) return ByEdition(r, "Windows 8.1", "Windows Server 2012R2");
  // Both 6.4 and 10.0 count as "Windows 10".
  if ((maj == 6 && min == 4) || (maj == 10 && min == 0)) {
    return ByEdition(r, "Windows 10", "Windows Server Preview");
  }
  return kUnknownOs;
}

std::optional<std::string> OsReleaseValue(std::string_view text, std::string_view key) {
  std::optional<std::string> found;
  size_t pos = 0;
  // The test uses <= so that a last line without a newline is still parsed; pos = end + 1 then
  // ends the loop.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.remove_suffix(1);
    }
    if (line.empty() || line.front() == '#') continue;
    const size_t eq = line.find('=');
    // The key must match the text before "=" exactly, so "KEY = x" does not match KEY.
    if (eq == std::string_view::npos || line.substr(0, eq) != key) continue;
    // Shell-style: double quotes with backslash escapes, single quotes literal, or a bare word.
    const std::string_view raw = line.substr(eq + 1);
    std::string value;
    char quote = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
      const char c = raw[i];
      if (quote == '\'') {
        if (c == '\'')
          quote = 0;
        else
          value += c;
      } else if (quote == '"') {
        if (c == '"') {
          quote = 0;
        } else if (c == '\\' && i + 1 < raw.size() &&
                   std::string_view("\"\\$`").find(raw[i + 1]) != std::string_view::npos) {
          value += raw[++i];
        } else {
          value += c;
        }
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '\\' && i + 1 < raw.size()) {
        value += raw[++i];
      } else {
        value += c;
      }
    }
    found = value;  // the last assignment wins, as in a shell
  }
  return found;
}

std::string LinuxOsName(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    std::string text;
    // The first candidate that can be read decides the result. Later candidates are not tried,
    // even when that first file has no PRETTY_NAME.
    if (!platform::ReadWholeFile(path, text, nullptr, 1 << 20)) continue;
    std::optional<std::string> name = OsReleaseValue(text, "PRETTY_NAME");
    // An empty PRETTY_NAME also gives "Linux".
    return name && !name->empty() ? *name : "Linux";
  }
  return kUnknownOs;
}

std::span<const IdeKey> IdeKeys() {
  return kIdeKeys;
}

// The predicate is called once per table entry, in table order.
std::string InstalledIdeNames(const std::function<bool(const std::string& key)>& keyExists) {
  std::string names;
  for (const IdeKey& k : kIdeKeys) {
    if (keyExists(k.key)) names += k.name;
  }
  return names;
}

}  // namespace quilvo::packtools
