/*
 * Decides where the host reads and writes its files. When the program's folder is writable and not
 * a system folder, everything sits beside the program. Otherwise settings, config and the TMP, LOG
 * and BACKUP folders move to the user's XDG config and state folders, and Quilvo2.conf falls back
 * to the machine folder. ResolveHostFolders takes writability as an argument, and HostFoldersFor
 * fills it from access(2); no folder is created.
 */
#include "host/host_folders.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "host/host_config.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/update_journal.h"

namespace quilvo::host {

namespace {

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// $XDG_CONFIG_HOME/quilvo/, else ~/.config/quilvo/; empty when neither is known.
std::string UserConfigFolder(const platform::SystemEnv& env) {
  std::string config = env.GetEnv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME counts as unset: with "cfg" and HOME=/home/u the result is
  // /home/u/.config/quilvo/.
  if (config.empty() || config[0] != '/') {
    const std::string home = env.GetEnv("HOME");
    if (home.empty()) return {};
    config = WithSlash(home) + ".config";
  }
  return WithSlash(config) + "quilvo/";
}

// Matches the folder itself or a path under it after a slash, so "/usr" matches "/usr/lib" but not
// "/usrlocal".
bool IsBelow(const std::string& path, const std::string& folder) {
  return path == folder || path.rfind(folder + "/", 0) == 0;
}

}  // namespace

bool IsSystemProgramFolder(const std::string& folder) {
  if (folder.empty() || folder[0] != '/') return false;
  std::error_code ec;
  // Resolves links in the part of the path that exists; on error the path as given is compared.
  std::string path = std::filesystem::weakly_canonical(folder, ec).string();
  if (ec || path.empty()) path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  for (const char* system : {"/usr", "/bin", "/sbin"}) {
    if (IsBelow(path, system)) return true;
  }
  return false;
}

HostFolders ResolveHostFolders(const std::string& programFolder, bool programFolderWritable,
                               const platform::SystemEnv& env) {
  HostFolders f;
  f.installed = !programFolderWritable || IsSystemProgramFolder(programFolder);
  if (!f.installed) {
    const std::string app = platform::IncludeTrailingDelimiter(programFolder);
    f.settings = f.config = app;
    f.temp = app + "TMP/";
    f.log = app + "LOG/";
    f.backup = app + "BACKUP/";
    return f;
  }
  const std::string state = platform::QuilvoStateFolder(env, "host");
  // With no known state folder, temp, log and backup stay empty.
  if (!state.empty()) {
    f.temp = state + "TMP/";
    f.log = state + "LOG/";
    f.backup = state + "BACKUP/";
  }
  f.settings = UserConfigFolder(env);
  const std::string machine = WithSlash(platform::ExtractFileDir(env.MachineSettingsFile()));
  // The user's folder wins only when Quilvo2.conf is already there; an empty settings folder
  // always means the machine's.
  f.config = !f.settings.empty() && platform::FileExists(f.settings + kHostConfigFileName)
                 ? f.settings
                 : machine;
  return f;
}

HostFolders HostFoldersFor(const std::string& programFolder, const platform::SystemEnv& env) {
  const bool writable = !programFolder.empty() && ::access(programFolder.c_str(), W_OK) == 0;
  return ResolveHostFolders(programFolder, writable, env);
}

}  // namespace quilvo::host
