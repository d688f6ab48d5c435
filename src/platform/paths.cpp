#include "platform/paths.h"

#include <algorithm>

namespace quilvo::platform {

namespace {

// Position of the last separator, or npos.
size_t LastDelim(std::string_view path) {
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
  if (pos == 0) return std::string(path.substr(0, 1));
  return std::string(path.substr(0, pos));
}

std::string ExtractFileExt(std::string_view path) {
  const std::string name = ExtractFileName(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string NormalizeFolder(std::string_view folder) {
  std::string u(folder);
  if (!u.empty() && !IsPathDelim(u.back())) u += kPathDelim;
  const bool onDrive = u.size() > 3 && u[1] == ':';
  const bool absolute = u.size() > 1 && u[0] == '/';
  if (onDrive || absolute) {
    u.pop_back();
    return u;
  }
  return u + ".";
}

}  // namespace quilvo::platform
