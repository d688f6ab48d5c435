#include "host/host_settings.h"

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/ini_text.h"
#include "platform/integer_text.h"
#include "platform/paths.h"

namespace quilvo::host {

namespace {

constexpr char kSection[] = "ATUALIZA";
// The file holds four short keys; anything this large is not a settings file, and the one
// writer of the file refuses to read more.
constexpr uint64_t kMaxSettingsBytes = 1 << 20;

std::string SettingsPath(const std::string& folder) {
  return platform::NativePath(platform::IncludeTrailingDelimiter(folder) + kSettingsFileName);
}

std::optional<int> ReadInteger(const std::string& text, const char* key) {
  const std::optional<std::string> value = platform::ReadIniValue(text, kSection, key);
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
  if (!platform::WriteIniFile(path, kSection, texts, nullptr)) {
    if (error) *error = "Unable to write to " + path;
    return false;
  }
  return true;
}

// The settings file's text: empty when there is no file. False, with "Unable to read <path>:
// <reason>" in *error, when the file is there but cannot be read (too large for a settings
// file, no permission). Anything else in the file's place (a folder, a FIFO) is left to the
// write that follows, which refuses it.
bool ReadSettingsText(const std::string& folder, std::string& text, std::string* error) {
  const std::string path = SettingsPath(folder);
  std::string why;
  if (platform::ReadWholeFile(path, text, &why, kMaxSettingsBytes)) return true;
  text.clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  // why reads "<what> <path>: <reason>"; the reason is what the user needs.
  const size_t colon = why.rfind(": ");
  if (error)
    *error = "Unable to read " + path + (colon == std::string::npos ? "" : why.substr(colon));
  return false;
}

}  // namespace

bool LeConfiguracao(const std::string& folder, HostSettings& settings, std::string* error) {
  std::string text;
  if (!ReadSettingsText(folder, text, error)) return false;
  if (std::optional<int> v = ReadInteger(text, "EXE_AUTO")) settings.iExecutaMorvane = *v;
  if (std::optional<int> v = ReadInteger(text, "INICIAR_WINDOWS")) settings.bStartwindows = *v != 0;
  if (std::optional<int> v = ReadInteger(text, "USAR_FPT")) settings.bUsaFTP = *v != 0;
  if (std::optional<int> v = ReadInteger(text, "USAR_HTTPS")) settings.usarHttps = *v != 0;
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
