/*
 * Resolves which file the helper logs to, formats its timestamps and appends its lines. Line
 * writes only when logging is on, and Always writes either way.
 */
#include "restart_helper/helper_log.h"

#include <cstdio>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text_codec.h"

namespace quilvo::restart_helper {

std::string ResolveLogFile(const std::string& name, const std::string& documentsFolder,
                           const std::string& workingDir) {
  return platform::NativePath(platform::ResolveLogFileName(
      name, documentsFolder, platform::IncludeTrailingDelimiter(workingDir)));
}

std::string LogTimestamp(platform::TDateTime t) {
  return platform::FormatDate(t, '/') + " " + platform::FormatTime(t, ':');
}

std::string LogTimestampWithMilliseconds(platform::TDateTime t) {
  const platform::DateFields f = platform::DecodeDateTime(t);
  // 40 bytes hold the 23 characters of this layout with room to spare; snprintf cuts a wider field
  // short rather than overflow.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d:%03d", f.day, f.month, f.year,
                f.hour, f.minute, f.second, f.msec);
  return buf;
}

void HelperLog::Line(const std::string& message) const {
  if (m_logging) Always(message);
}

void HelperLog::Always(const std::string& message) const {
  // A log that cannot be written loses the line; the files still have to be put in place.
  const std::string folder = platform::ExtractFileDir(m_path);
  // The log's folder is created before the append when the path names one; a bare name appends
  // relative to the current directory.
  if (!folder.empty() && !platform::ForceDirectories(folder)) return;
  (void)platform::AppendToFile(m_path,
                               LogTimestamp(platform::Now()) + " : [000] " + message + "\r\n");
}

}  // namespace quilvo::restart_helper
