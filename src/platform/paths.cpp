/*
 * Path text helpers that treat "\" and "/" alike. They find the last separator to split a path
 * into folder, name and extension, add or trim trailing separators, and turn "\" into "/" for
 * system calls. ResolveLogFileName places a bare name in the documents folder, expands "{APP}" and
 * then collapses doubled separators.
 */
#include "platform/paths.h"

#include <algorithm>

#include "platform/text_codec.h"

namespace quilvo::platform {

namespace {

// Position of the last separator, or npos.
size_t LastDelim(std::string_view path) {
  // Scans from the end so the first hit is the last separator; stopping at i == 1 keeps i - 1 from
  // underflowing.
  for (size_t i = path.size(); i > 0; --i) {
    if (IsPathDelim(path[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::string NativePath(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string ExtractFileName(std::string_view path) {
  const size_t pos = LastDelim(path);
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string ExtractFilePath(std::string_view path) {
  const size_t pos = LastDelim(path);
  return pos == std::string_view::npos ? std::string() : std::string(path.substr(0, pos + 1));
}

std::string ExtractFileDir(std::string_view path) {
  const size_t pos = LastDelim(path);
  if (pos == std::string_view::npos) return {};
  // A lone leading separator is the root: "/b.txt" yields "/" rather than an empty folder.
  if (pos == 0) return std::string(path.substr(0, 1));
  return std::string(path.substr(0, pos));
}

std::string ExtractFileExt(std::string_view path) {
  const std::string name = ExtractFileName(path);
  // Searching only the file name means a dot in a folder part, as in "a.b/c", never counts.
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string IncludeTrailingDelimiter(std::string_view folder) {
  std::string s(folder);
  if (!s.empty() && !IsPathDelim(s.back())) s += kPathDelim;
  return s;
}

std::string NormalizeFolder(std::string_view folder) {
  std::string u = IncludeTrailingDelimiter(folder);
  // The size > 3 test makes "C:\x\" a drive path, while "C:\" (size 3) falls through and gets "."
  // appended.
  const bool onDrive = u.size() > 3 && u[1] == ':';
  const bool absolute = u.size() > 1 && u[0] == '/';
  if (onDrive || absolute) {
    u.pop_back();
    return u;
  }
  return u + ".";
}

std::string ResolveLogFileName(const std::string& name, const std::string& documentsFolder,
                               const std::string& programFolder) {
  std::string s = name;
  if (s.find_first_of("\\/:") == std::string::npos && !documentsFolder.empty())
    s = documentsFolder + "\\" + s;

  constexpr std::string_view kApp = "{APP}";
  for (size_t i = 0; i + kApp.size() <= s.size();) {
    if (StartsWithIgnoreAsciiCase(std::string_view(s).substr(i), kApp)) {
      s.replace(i, kApp.size(), programFolder);
      // Moving past the inserted text stops a programFolder that contains "{APP}" from being
      // expanded again.
      i += programFolder.size();
    } else {
      ++i;
    }
  }

  // "\" and "/" are both separators here: a folder ending in "/" followed by "\name" is a
  // doubled separator too. A leading pair names a network path and stays.
  std::string out;
  size_t i = 0;
  if (s.size() >= 2 && IsPathDelim(s[0]) && IsPathDelim(s[1])) {
    out = s.substr(0, 2);
    i = 2;
  }
  while (i < s.size()) {
    out.push_back(s[i]);
    // Each step keeps the first of a pair and skips both, so a run of three separators becomes
    // two: "a" then three separators then "b" keeps "a", one separator from the pair, the third
    // separator, then "b".
    const bool pair = i + 1 < s.size() && IsPathDelim(s[i]) && IsPathDelim(s[i + 1]);
    i += pair ? 2 : 1;
  }
  return out;
}

}  // namespace quilvo::platform
