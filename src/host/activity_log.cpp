/*
 * Builds the activity log's path from a log folder, and appends one entry per call, converted from
 * UTF-8 to Windows-1252 and ended with CR LF.
 */
#include "host/activity_log.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text_codec.h"

namespace quilvo::host {

std::string ActivityLogPath(const std::string& logFolder) {
  return platform::NativePath(platform::IncludeTrailingDelimiter(logFolder) + kActivityLogName);
}

bool GravaLogEntrada(const std::string& logFolder, const std::string& mensagem,
                     std::string* error) {
  return platform::AppendToFile(ActivityLogPath(logFolder),
                                platform::Utf8ToWindows1252(mensagem) + "\r\n", error);
}

}  // namespace quilvo::host
