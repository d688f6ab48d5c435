/*
 * Answers the SystemEnv questions on POSIX from environment variables, the XDG conventions and
 * fixed system paths, trying one source after another and returning "" when none gives an answer.
 * Temporary and lock folders are made on demand. PrivateTempFolder wants <base>/quilvo-<euid> with
 * mode 0700. When that name is refused, it makes a mkdtemp folder beside it and remembers that
 * folder per base, under a mutex, for the rest of the process. PrivateTempFolderIsShared tells
 * whether the fixed name was obtained, LockFolder depends on that answer, and
 * RemoveAbandonedTempFolders clears empty replacement folders left by earlier processes.
 */
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/connection_state.h"
#include "platform/paths.h"
#include "platform/system_env.h"

namespace quilvo::platform {

namespace {

// An unset variable and an empty one both give "", so every caller treats the two alike.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// HOME wins even when it differs from the passwd entry; the entry is read only when HOME is unset
// or empty.
std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

// XDG_CONFIG_HOME is taken as it stands; without it, HOME=/home/u gives "/home/u/.config", and no
// home at all gives "".
std::string ConfigHome() {
  std::string c = Env("XDG_CONFIG_HOME");
  if (!c.empty()) return c;
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.config";
}

// Reads XDG_DOCUMENTS_DIR from user-dirs.dirs: a shell assignment whose value is a quoted path,
// either absolute or starting with $HOME.
std::string DocumentsFromUserDirs() {
  const std::string config = ConfigHome();
  if (config.empty()) return {};
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    // Only a line that starts with the key counts, so an indented or commented-out assignment is
    // skipped.
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // Example: "$HOME/Docs" becomes HomeFolder() + "/Docs".
    if (v.rfind("$HOME", 0) == 0) v = HomeFolder() + v.substr(5);
    // A value that is still relative after expansion is passed over and the scan goes on, so a
    // later line can still supply the folder.
    if (!v.empty() && v.front() == '/') return v;
  }
  return {};
}

// True when path is a real folder (not a link) of ours with no access for anyone else.
bool IsPrivateFolder(const std::string& path) {
  struct stat st {};
  // lstat rather than stat: a symbolic link to a folder reports as a link and fails the S_ISDIR
  // test.
  if (lstat(path.c_str(), &st) != 0) return false;
  // The 077 mask covers every group and other permission bit, so even read access for the group
  // makes the folder not private.
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

bool PosixSystemEnv::HasInternetRoute() const {
  return SystemHasDefaultRoute();
}

std::string PosixSystemEnv::GetEnv(const std::string& name) const {
  return Env(name.c_str());
}

std::string PosixSystemEnv::WindowsFolder() const {
  std::string w = Env("WINDIR");
  if (w.empty()) w = Env("SystemRoot");
  // With neither WINDIR nor SystemRoot set the answer is "/usr", never "".
  return w.empty() ? std::string("/usr") : w;
}

std::string PosixSystemEnv::SystemFolder() const {
  return "/usr/lib";
}

std::string PosixSystemEnv::ProgramPath() const {
  std::string buf(4096, '\0');
  // readlink adds no terminating zero and silently cuts a long target, so a result that fills all
  // 4096 bytes is treated as possibly cut and rejected.
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return {};
  buf.resize(static_cast<size_t>(n));
  return buf;
}

std::string PosixSystemEnv::SystemTempFolder() const {
  std::string base = Env("TMPDIR");
  if (base.empty()) base = "/tmp";
  // TMPDIR is only the base; the answer is the per-user folder inside it, or its replacement, with
  // a trailing slash.
  return PrivateTempFolder(base);
}

std::string PosixSystemEnv::LockFolder() const {
  // Chosen in order: the per-user temporary folder when it has its fixed name, then
  // XDG_RUNTIME_DIR, then ~/.cache/quilvo-locks; "" when none passes.
  std::string base = Env("TMPDIR");
  if (base.empty()) base = "/tmp";
  // A stand-in temporary folder is this process's alone: a lock in it would keep nobody out.
  if (PrivateTempFolderIsShared(base)) return PrivateTempFolder(base);
  std::string folder;
  const std::string runtime = Env("XDG_RUNTIME_DIR");
  // The runtime folder is used only when it is absolute, a real folder, owned by this user and
  // closed to others; e.g. a passing /run/user/1000 gives "/run/user/1000/quilvo/".
  if (!runtime.empty() && runtime.front() == '/' && IsPrivateFolder(runtime)) {
    folder = runtime + "/quilvo";
  } else {
    const std::string home = HomeFolder();
    if (home.empty() || home.front() != '/') return {};
    const std::string cache = home + "/.cache";
    // mkdir results are not checked: an existing folder is fine, and the IsPrivateFolder test at
    // the end decides whether the folder is usable.
    mkdir(cache.c_str(), 0700);
    folder = cache + "/quilvo-locks";
  }
  mkdir(folder.c_str(), 0700);
  // That final test also rejects a folder of this name that another user made or that is a link,
  // giving "" instead.
  return IsPrivateFolder(folder) ? folder + "/" : std::string();
}

std::string PosixSystemEnv::DocumentsFolder() const {
  std::string d = Env("XDG_DOCUMENTS_DIR");
  if (!d.empty()) return d;
  d = DocumentsFromUserDirs();
  // XDG_DOCUMENTS_DIR from the environment comes first, then user-dirs.dirs, then the home folder
  // itself.
  return d.empty() ? HomeFolder() : d;
}

std::string PosixSystemEnv::LocalAppDataFolder() const {
  std::string d = Env("XDG_DATA_HOME");
  if (!d.empty()) return d;
  const std::string home = HomeFolder();
  // Example: HOME=/home/u gives "/home/u/.local/share".
  return home.empty() ? std::string() : home + "/.local/share";
}

std::string PosixSystemEnv::CommonAppDataFolder() const {
  return "/var/lib";
}

std::string PosixSystemEnv::UserSettingsFile() const {
  const std::string config = ConfigHome();
  // Built on ConfigHome, so XDG_CONFIG_HOME=/c gives "/c/quilvo/registry.ini"; "" when no config
  // folder is found.
  return config.empty() ? std::string() : config + "/quilvo/registry.ini";
}

std::string PosixSystemEnv::MachineSettingsFile() const {
  return "/etc/xdg/quilvo/registry.ini";
}

SystemEnv& DefaultSystemEnv() {
  // A function-local static: built once on the first call, with thread-safe initialization, and
  // kept for the rest of the program.
  static PosixSystemEnv env;
  return env;
}

namespace {

// Trailing slashes are dropped but a lone "/" stays: "/tmp//" gives "/tmp", and "/" gives "/".
std::string TempRoot(const std::string& base) {
  std::string root = base;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace

bool PrivateTempFolderIsShared(const std::string& base) {
  // Example: base "/tmp/" and euid 1000 want "/tmp/quilvo-1000/"; a mkdtemp replacement,
  // "/tmp/quilvo-1000-" plus six characters, differs, so the answer is false.
  const std::string wanted = TempRoot(base) + "/quilvo-" + std::to_string(geteuid()) + "/";
  return PrivateTempFolder(base) == wanted;
}

int RemoveAbandonedTempFolders(const std::string& base, const std::string& inUse) {
  const std::string root = TempRoot(base);
  // The trailing "-" and the check for exactly six more characters match only the shape of mkdtemp
  // replacements, so the fixed per-user folder never qualifies.
  const std::string prefix = "quilvo-" + std::to_string(geteuid()) + "-";
  // This process's own folder is compared with exactly one trailing slash, whatever slashes inUse
  // came with.
  const std::string mine = TempRoot(inUse) + "/";
  DIR* dir = opendir(root.c_str());
  if (!dir) return 0;
  int removed = 0;
  const time_t now = time(nullptr);
  while (dirent* d = readdir(dir)) {
    const std::string name = d->d_name;
    if (name.rfind(prefix, 0) != 0 || name.size() != prefix.size() + 6) continue;
    const std::string path = root + "/" + name;
    struct stat st {};
    // Skipped: the caller's own folder, anything that is not a real folder owned by this user, and
    // folders modified within the last 60 seconds, which a process may have only just made.
    if (path + "/" == mine || lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != geteuid() || now - st.st_mtime < 60)
      continue;
    // rmdir() takes only an empty folder: whatever a live process keeps there stays.
    if (rmdir(path.c_str()) == 0) ++removed;
  }
  closedir(dir);
  // The count is of folders actually deleted; 0 also when the base cannot be opened.
  return removed;
}

std::string PrivateTempFolder(const std::string& base) {
  // A replacement folder made after a refused one is kept for the process, so that every file
  // of one run lands in one place.
  static std::mutex mu;
  static std::map<std::string, std::string> replacements;
  std::lock_guard<std::mutex> lock(mu);

  // Trimmed the same way as TempRoot, so "/tmp" and "/tmp/" share one replacement entry.
  std::string root = base;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // A remembered replacement is reused only while it still passes IsPrivateFolder; otherwise it is
  // forgotten and the fixed name is tried again.
  if (auto it = replacements.find(root); it != replacements.end()) {
    if (IsPrivateFolder(it->second)) return it->second + "/";
    replacements.erase(it);
  }

  const std::string wanted = root + "/quilvo-" + std::to_string(geteuid());
  // EEXIST is accepted because the folder may remain from an earlier run; the ownership and mode
  // checks that follow decide whether it may be used.
  if (mkdir(wanted.c_str(), 0700) == 0 || errno == EEXIST) {
    // A folder of ours left with wider rights is tightened rather than abandoned.
    struct stat st {};
    if (lstat(wanted.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 077) != 0) {
      chmod(wanted.c_str(), 0700);
    }
    // A folder owned by another user, a link, or a folder whose mode could not be tightened fails
    // here and leads to a replacement.
    if (IsPrivateFolder(wanted)) return wanted + "/";
  }
  std::string templ = wanted + "-XXXXXX";
  // mkdtemp makes the folder with mode 0700 under a unique name; if that fails as well, the answer
  // is "".
  if (mkdtemp(templ.data()) == nullptr) return {};
  replacements[root] = templ;
  return templ + "/";
}

}  // namespace quilvo::platform
