// The host's activity log: LOG/logupdate.txt in the program's folder, one entry per line, kept
// for all time. Lines end in CR LF and are written in Windows-1252, the code page the product's
// other tools read them in, so the Portuguese letters come out right; an entry's own bare
// carriage return stays as it is. The file is opened for each entry only, so other programs
// may read it at any time. Thread-safe (each entry is one append).
#pragma once

#include <string>

namespace quilvo::host {

inline constexpr char kActivityLogName[] = "logupdate.txt";

// The log file in logFolder.
std::string ActivityLogPath(const std::string& logFolder);

// Appends one entry (UTF-8) and CR LF, creating the file when it is missing. False, with the
// system's reason in *error, when it cannot be written.
[[nodiscard]] bool GravaLogEntrada(const std::string& logFolder, const std::string& mensagem,
                                   std::string* error);

}  // namespace quilvo::host
