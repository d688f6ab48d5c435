#include "restart/handoff_file.h"

#include "platform/paths.h"
#include "restart/ini_text.h"

namespace quilvo::restart {

std::string HandOffFilePath(const std::string& documentsFolder) {
  if (documentsFolder.empty()) return kHandOffFileName;
  return platform::NativePath(platform::IncludeTrailingDelimiter(documentsFolder) +
                              kHandOffFileName);
}

bool WriteHandOffFile(const std::string& path, const std::string& logFileName, std::string* error,
                      std::optional<unsigned long long> hostStart) {
  if (!hostStart)
    return WriteIniFile(path, kHandOffSection, {{kHandOffLogFileKey, logFileName}}, error);
  return WriteIniFile(
      path, kHandOffSection,
      {{kHandOffLogFileKey, logFileName}, {kHandOffHostStartKey, std::to_string(*hostStart)}},
      error);
}

}  // namespace quilvo::restart
