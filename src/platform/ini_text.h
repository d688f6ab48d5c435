// Small INI files, in one codec: the restart hand-off file that the engine writes and the
// helper reads and deletes, the package lists that the helper reads, the host's settings and
// server configuration, and the control files quilvo-publish fills in.
//
// Read the way the desktop's private-profile reader reads them: "[section]" lines and
// "key=value" lines, section and key names compared without regard to ASCII letter case,
// blanks around names and values dropped, and one pair of matching quotes around a value
// removed. The first section of a name and the first key of a name in it count. Lines of any
// other form are ignored, and kept when a value is set. A UTF-8 byte-order mark at the start
// is not part of the first line, and stays in place when a value is set. Thread-safe; all but
// WriteIniFile are pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quilvo::platform {

// The value of key in section, or nothing when either is missing.
std::optional<std::string> ReadIniValue(std::string_view text, std::string_view section,
                                        std::string_view key);

// Every value of key, in every section of the name, in file order: for keys that a file may
// give more than once (the maker's keys, one per line). Read as ReadIniValue reads one.
std::vector<std::string> ReadIniValues(std::string_view text, std::string_view section,
                                       std::string_view key);

// text with key in section set to value: the first such key's line is replaced, or a line is
// added at the end of the section, or the section is added at the end. Every other line stays
// as it was. Lines end in CR LF as the file's first line does, else in LF.
std::string WriteIniValue(std::string_view text, std::string_view section, std::string_view key,
                          std::string_view value);

// The file at path with the keys of section set to their values (as WriteIniValue does, in
// order), created when it is missing. Only a regular file is read; a link in its place is
// replaced by the new file, never followed. The file is replaced in one step and keeps its
// permission bits. False, with the reason in *error, when it cannot be read or written; it is
// then left as it was.
[[nodiscard]] bool WriteIniFile(const std::string& path, std::string_view section,
                                const std::vector<std::pair<std::string, std::string>>& values,
                                std::string* error);

}  // namespace quilvo::platform
