/*
 * Builds and manages XDG autostart entries. ForUser finds the user's and the machine's folders
 * from the environment. AdicionaIniciarWindows creates the user's .desktop file only when none
 * exists there, and RemoveIniciarWindows unlinks the entry from the folders it lists. The Exec
 * line gets the program path quoted by ExecArgument.
 */
#include "update/autostart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/paths.h"

namespace quilvo::host {

namespace {

// A quoted argument of an Exec line: inside the quotes ", `, $ and \ take a backslash; then
// the whole value is a desktop-file string, in which a backslash is written doubled.
std::string ExecArgument(const std::string& arg) {
  // For example, /opt/x$y is first quoted as "/opt/x\$y", and doubling its backslash then gives
  // "/opt/x\\$y".
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

}  // namespace

AutostartPlaces AutostartPlaces::ForUser(const platform::SystemEnv& env) {
  AutostartPlaces places;
  std::string config = env.GetEnv("XDG_CONFIG_HOME");
  // An empty or relative XDG_CONFIG_HOME gives way to $HOME/.config. With no HOME either, user
  // stays empty and AdicionaIniciarWindows returns false.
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

std::string AutostartEntryText(const std::string& programPath) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quilvo\n"
         "Comment=Atualizações do Quilvo\n"
         "Exec=" +
         ExecArgument(programPath) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool AdicionaIniciarWindows(const AutostartPlaces& places, const std::string& name,
                            const std::string& programFolder) {
  if (places.user.empty()) return false;
  const std::string folder = platform::IncludeTrailingDelimiter(programFolder);
  const std::string path = AutostartEntryPath(places.user, name);
  if (!platform::ForceDirectories(places.user)) return false;
  // Created only when missing: an entry the user or another program made stays as it is.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  // An entry that is already there counts as success; every other open error counts as failure.
  if (fd < 0) return errno == EEXIST;
  const std::string text = AutostartEntryText(platform::NativePath(folder + "Quilvo2.exe"));
  const bool written = platform::WriteAll(fd, text.data(), text.size());
  ::close(fd);
  // A partly written entry is removed, so that a later call can create it afresh.
  if (!written) ::unlink(path.c_str());
  return written;
}

void RemoveIniciarWindows(const AutostartPlaces& places, const std::string& name) {
  // Every listed folder with a name is tried, and unlink errors, a missing entry among them, are
  // ignored.
  for (const std::string* folder : {&places.machine, &places.machine, &places.user, &places.user}) {
    if (!folder->empty()) ::unlink(AutostartEntryPath(*folder, name).c_str());
  }
}

}  // namespace quilvo::host
