#include "host/autostart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text_codec.h"

namespace quilvo::host {

namespace {

// A quoted argument of an Exec line, as a desktop reads it back: inside the quotes ", `, $ and
// \ take a backslash, and a % is doubled so that it is not taken for a field code. Then the
// whole value is a desktop-file string, in which a backslash is doubled and a line break, tab
// or carriage return is written as an escape; a raw line break would end the value and start
// a line of its own. Other control characters have no escape at all, and the file must be
// UTF-8: such a path cannot be written, and nothing is returned.
std::optional<std::string> ExecArgument(const std::string& arg, std::string* error) {
  if (!platform::IsValidUtf8(arg)) {
    if (error) *error = "The autostart entry cannot name " + arg + ": the path is not UTF-8";
    return std::nullopt;
  }
  std::string quoted = "\"";
  for (char c : arg) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n' && c != '\t' && c != '\r') || u == 0x7f) {
      if (error)
        *error = "The autostart entry cannot name " + arg +
                 ": the path holds a control character that an entry cannot express";
      return std::nullopt;
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value;
}

}  // namespace

AutostartPlaces AutostartPlaces::ForUser(const platform::SystemEnv& env) {
  AutostartPlaces places;
  std::string config = env.GetEnv("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') {
    const std::string home = env.GetEnv("HOME");
    config = home.empty() ? std::string() : home + "/.config";
  }
  places.user = config.empty() ? std::string() : config + "/autostart";
  places.machine = "/etc/xdg/autostart";
  return places;
}

std::string AutostartEntryPath(const std::string& folder, const std::string& name) {
  return platform::NativePath(folder + "/" + name + ".desktop");
}

std::optional<std::string> AutostartEntryText(const std::string& programPath, std::string* error) {
  const std::optional<std::string> exec = ExecArgument(programPath, error);
  if (!exec) return std::nullopt;
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quilvo\n"
         "Comment=Atualizações do Quilvo\n"
         "Exec=" +
         *exec +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool AdicionaIniciarWindows(const AutostartPlaces& places, const std::string& name,
                            const std::string& programFolder, std::string* error) {
  if (places.user.empty()) {
    if (error) *error = "No autostart folder: neither XDG_CONFIG_HOME nor HOME is set";
    return false;
  }
  const std::string folder = platform::IncludeTrailingDelimiter(programFolder);
  const std::string path = AutostartEntryPath(places.user, name);
  // Made before anything is created: a path that cannot be expressed leaves no file behind.
  const std::optional<std::string> text =
      AutostartEntryText(platform::NativePath(folder + "Quilvo2.exe"), error);
  if (!text) return ::access(path.c_str(), F_OK) == 0;
  if (!platform::ForceDirectories(places.user, error)) return false;
  // Created only when missing: an entry the user or another program made stays as it is.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return true;
    platform::SetError(error, "open", path, errno);
    return false;
  }
  const bool written = platform::WriteAll(fd, text->data(), text->size());
  const int writeErrno = errno;
  ::close(fd);
  if (!written) {
    ::unlink(path.c_str());
    platform::SetError(error, "write", path, writeErrno);
  }
  return written;
}

void RemoveIniciarWindows(const AutostartPlaces& places, const std::string& name) {
  for (const std::string* folder : {&places.machine, &places.machine, &places.user, &places.user}) {
    if (!folder->empty()) ::unlink(AutostartEntryPath(*folder, name).c_str());
  }
}

}  // namespace quilvo::host
