// The hand-off file ZARUVAV.INI: what the engine leaves for the restart helper besides its
// command line. It carries the log file name (section CONFIG, key LOGFILENAME), so
// that the helper writes its lines where the engine wrote its own, and the start time of the
// process the helper waits for (HOSTSTART). The
// engine writes it just before it starts the helper; the helper reads it and deletes it.
// Thread-safe; the file itself is not locked (one hand-off at a time per user).
#pragma once

#include <optional>
#include <string>

namespace quilvo::restart {

inline constexpr char kHandOffFileName[] = "ZARUVAV.INI";
inline constexpr char kHandOffSection[] = "CONFIG";
inline constexpr char kHandOffLogFileKey[] = "LOGFILENAME";
// The start time of the process the helper waits for (clock ticks since boot, as /proc gives
// it): a process that took over the id of a host that has gone has another.
inline constexpr char kHandOffHostStartKey[] = "HOSTSTART";

// Present after an all-or-nothing update: the helper journals the components into the
// run's kept journal, undoes the whole update when one fails, and watches the restarted
// application for this many milliseconds (0: not at all), undoing the update and starting the
// old application when it ends with a failure status or by a signal meanwhile.
inline constexpr char kHandOffStartCheckKey[] = "STARTCHECK";

// The hand-off file in documentsFolder (the bare name, in the working directory, when the
// folder is not known).
std::string HandOffFilePath(const std::string& documentsFolder);

// Sets CONFIG/LOGFILENAME in the file at path, keeping every other section, key and line that
// is already there, and creates the file when it is missing. The file is replaced in one step
// (a link in its place is replaced, never followed). False, with the reason in *error, when it
// cannot be read or written; it is then left as it was.
// hostStart, when given, is written as CONFIG/HOSTSTART, and startCheckMs as STARTCHECK.
[[nodiscard]] bool WriteHandOffFile(const std::string& path, const std::string& logFileName,
                                    std::string* error,
                                    std::optional<unsigned long long> hostStart = std::nullopt,
                                    std::optional<int> startCheckMs = std::nullopt);

}  // namespace quilvo::restart
