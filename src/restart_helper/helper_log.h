// The restart helper's log: the engine's log file, with the engine's line layout and the fixed
// code 000.
//
// The helper writes each line with one append (platform::AppendToFile), so its lines and those
// of any other writer never interleave, and a link in the log's place is never followed.
// One thread.
#pragma once

#include <string>

#include "platform/datetime.h"

namespace quilvo::restart_helper {

// The file the log name stands for: the name itself when it holds "\", "/" or ":" (a relative
// one from the working directory), else the name in the documents folder (the bare name when
// that is not known). "{APP}" in any letter case becomes the working directory, as the
// engine resolves its own log name (platform::ResolveLogFileName, which this calls), so that
// both write to one file. Separators come out as "/".
std::string ResolveLogFile(const std::string& name, const std::string& documentsFolder,
                           const std::string& workingDir);

// "dd/mm/yyyy hh:nn:ss" and "dd/mm/yyyy hh:nn:ss:zzz" of a local time.
std::string LogTimestamp(platform::TDateTime t);
std::string LogTimestampWithMilliseconds(platform::TDateTime t);

class HelperLog {
 public:
  HelperLog(std::string path, bool logging) : m_path(std::move(path)), m_logging(logging) {}

  bool Logging() const { return m_logging; }
  const std::string& Path() const { return m_path; }

  // Appends "<timestamp> : [000] <message>" when logging is on.
  void Line(const std::string& message) const;
  // The same whether logging is on or not.
  void Always(const std::string& message) const;

 private:
  std::string m_path;
  bool m_logging;
};

}  // namespace quilvo::restart_helper
