/*
 * Places the hand-off file in the documents folder and writes its CONFIG keys through the shared
 * INI writer.
 */
#include "restart/handoff_file.h"

#include "platform/ini_text.h"
#include "platform/paths.h"

namespace quilvo::restart {

std::string HandOffFilePath(const std::string& documentsFolder) {
  if (documentsFolder.empty()) return kHandOffFileName;
  return platform::NativePath(platform::IncludeTrailingDelimiter(documentsFolder) +
                              kHandOffFileName);
}

bool WriteHandOffFile(const std::string& path, const std::string& logFileName, std::string* error,
                      std::optional<unsigned long long> hostStart,
                      std::optional<int> startCheckMs) {
  // LOGFILENAME is always written; an absent option writes no key at all rather than a zero.
  std::vector<std::pair<std::string, std::string>> values{{kHandOffLogFileKey, logFileName}};
  if (hostStart) values.emplace_back(kHandOffHostStartKey, std::to_string(*hostStart));
  if (startCheckMs) values.emplace_back(kHandOffStartCheckKey, std::to_string(*startCheckMs));
  return platform::WriteIniFile(path, kHandOffSection, values, error);
}

}  // namespace quilvo::restart
