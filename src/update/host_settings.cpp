/*
 * Reads and writes the host's integer settings in the ATUALIZA section of the settings file in a
 * folder. LeConfiguracao lays every well-formed value it finds over settings, leaving fields with
 * a missing or malformed key as the caller set them, and then writes values back.
 * GravaConfiguracao writes all four keys. Numbers are written in decimal, and flags as 0 or 1.
 */
#include "update/host_settings.h"

#include <optional>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/integer_text.h"
#include "platform/paths.h"
#include "restart/ini_text.h"

namespace quilvo::host {

namespace {

constexpr char kSection[] = "ATUALIZA";

std::string SettingsPath(const std::string& folder) {
  return platform::NativePath(platform::IncludeTrailingDelimiter(folder) + kSettingsFileName);
}

// Only a value that is an integer from start to end counts: "12" gives 12, while "12x", "x" or an
// empty value give nothing.
std::optional<int> ReadInteger(const std::string& text, const char* key) {
  const std::optional<std::string> value = restart::ReadIniValue(text, kSection, key);
  if (!value || value->empty()) return std::nullopt;
  const platform::ScannedInteger n = platform::ScanInteger(*value);
  if (n.digits == 0 || n.end != value->size()) return std::nullopt;
  return n.value;
}

bool WriteValues(const std::string& folder, const std::vector<std::pair<const char*, int>>& values,
                 std::string* error) {
  std::vector<std::pair<std::string, std::string>> texts;
  for (const auto& [key, value] : values) texts.emplace_back(key, std::to_string(value));
  const std::string path = SettingsPath(folder);
  // The error text is set only when the caller passed a place for it.
  if (!restart::WriteIniFile(path, kSection, texts, nullptr)) {
    if (error) *error = "Unable to write to " + path;
    return false;
  }
  return true;
}

}  // namespace

bool LeConfiguracao(const std::string& folder, HostSettings& settings, std::string* error) {
  std::string text;
  (void)platform::ReadWholeFile(SettingsPath(folder), text, nullptr, 1 << 20);
  if (std::optional<int> v = ReadInteger(text, "EXE_AUTO")) settings.iExecutaMorvane = *v;
  // Any non-zero integer reads as true.
  if (std::optional<int> v = ReadInteger(text, "INICIAR_WINDOWS")) settings.bStartwindows = *v != 0;
  if (std::optional<int> v = ReadInteger(text, "USAR_FPT")) settings.bUsaFTP = *v != 0;
  if (std::optional<int> v = ReadInteger(text, "USAR_HTTPS")) settings.usarHttps = *v != 0;
  // The result of writing EXE_AUTO, INICIAR_WINDOWS and USAR_FPT is what LeConfiguracao returns,
  // so a read that found nothing still succeeds when this write does.
  return WriteValues(folder,
                     {{"EXE_AUTO", settings.iExecutaMorvane},
                      {"INICIAR_WINDOWS", settings.bStartwindows ? 1 : 0},
                      {"USAR_FPT", settings.bUsaFTP ? 1 : 0}},
                     error);
}

bool GravaConfiguracao(const std::string& folder, const HostSettings& settings,
                       std::string* error) {
  return WriteValues(folder,
                     {{"EXE_AUTO", settings.iExecutaMorvane},
                      {"INICIAR_WINDOWS", settings.bStartwindows ? 1 : 0},
                      {"USAR_FPT", settings.bUsaFTP ? 1 : 0},
                      {"USAR_HTTPS", settings.usarHttps ? 1 : 0}},
                     error);
}

}  // namespace quilvo::host
