// Path text helpers for the whole program.
//
// Control files and settings written on Windows use "\" as the folder separator. Everything
// above this layer keeps paths as text in whatever form it got them; the functions here are
// where such text becomes a name the kernel understands. "\" and "/" are treated alike and "/"
// is what we write. All functions are pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace quilvo::platform {

inline constexpr char kPathDelim = '/';

// True for "\" and "/".
constexpr bool IsPathDelim(char c) { return c == '\\' || c == '/'; }

// The path with every "\" turned into "/": the form handed to system calls.
std::string NativePath(std::string_view path);

// The text after the last separator ("\", "/"); the whole text when there is none.
std::string ExtractFileName(std::string_view path);

// The text up to and including the last separator; empty when there is none.
std::string ExtractFilePath(std::string_view path);

// The folder part without its trailing separator ("/a/b.txt" -> "/a", "b.txt" -> "").
// The root keeps its separator ("/b.txt" -> "/").
std::string ExtractFileDir(std::string_view path);

// The extension including its point ("x.tar.gz" -> ".gz"); empty when the file name has none.
std::string ExtractFileExt(std::string_view path);

// Where a log file name points: a bare name (no "\\", "/" or ":") lies in documentsFolder (in
// the working directory when that is not known);
// every "{APP}", in any letter case, becomes programFolder (which ends with a separator); then
// each pair of separators, left to right, becomes one, except a pair that starts the path.
// The engine's log and the restart helper's lines resolve one name to one file this way.
std::string ResolveLogFileName(const std::string& name, const std::string& documentsFolder,
                               const std::string& programFolder);

// The text with a separator after it, unless it is empty or ends in one already ("/a" ->
// "/a/", "C:\\x\\" stays): a folder ready to take a name after it.
std::string IncludeTrailingDelimiter(std::string_view folder);

// A folder brought to the form in which it joins a path with a name after it: an absolute path
// ("/opt/q/") or a drive path ("C:\Windows\") loses its trailing separator (an absolute
// POSIX path plays the part of a drive path), anything else gains a separator and a point
// ("/" -> "/.", "sub" -> "sub/.", "C:\" -> "C:\.", "" -> ".").
std::string NormalizeFolder(std::string_view folder);

}  // namespace quilvo::platform
