#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

extern char** environ;

namespace quilvo::platform {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// posix_spawn with the given flags; the child's pid in *pid.
bool Spawn(const std::string& program, const std::vector<std::string>& args, bool newSession,
           pid_t* pid, std::string* error,
           InheritedFiles inherited = InheritedFiles::kStandardStreams) {
  const std::string path = ResolveProgram(program);
  if (path.empty()) {
    // Say why a named file does not run: missing, or there without its exec bit.
    const std::string native = NativePath(program);
    struct stat st {};
    int why = ENOENT;
    if (native.find('/') != std::string::npos && stat(native.c_str(), &st) == 0)
      why = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    if (error) *error = PosixError("start", program, why);
    return false;
  }
  std::vector<std::string> argvStore;
  argvStore.push_back(path);
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (newSession) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  if (inherited == InheritedFiles::kNone) {
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
  }
  const int rc = posix_spawn(pid, path.c_str(), &files, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (error) *error = PosixError("start", path, rc);
    return false;
  }
  return true;
}

// An address starts with a scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
// One letter before the colon is a drive ("C:\setup.exe"), not a scheme.
bool IsAddress(const std::string& target) {
  const size_t colon = target.find(':');
  if (colon == std::string::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(target[i]);
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
      return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  const size_t n = line.size();
  while (true) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '\\') {
        size_t slashes = 0;
        while (i < n && line[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < n && line[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg.push_back('"');
            ++i;
          }
        } else {
          arg.append(slashes, '\\');
        }
      } else if (line[i] == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.push_back(line[i++]);
      }
    }
    out.push_back(std::move(arg));
  }
  return out;
}

std::string ResolveProgram(const std::string& program) {
  if (program.empty()) return {};
  const std::string native = NativePath(program);
  if (native.find('/') != std::string::npos) return IsExecutableFile(native) ? native : "";
  // A bare name is a system tool and comes from PATH only: the working folder may be one
  // that others can write to, and a program planted there must never run in its place.
  const char* pathVar = std::getenv("PATH");
  const std::string path = pathVar ? pathVar : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = path.find(':', start);
    const std::string dir = path.substr(start, end == std::string::npos ? end : end - start);
    // An empty entry stands for the working folder, and a relative one for a folder found
    // from it: both would let a planted program run, so only absolute entries are searched.
    if (!dir.empty() && dir.front() == '/') {
      const std::string candidate = dir + "/" + native;
      if (IsExecutableFile(candidate)) return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

namespace {

// A program we do not wait for must not leave a zombie behind while we run: a small detached
// thread reaps it.
void ReapInBackground(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

bool SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                   std::string* error, InheritedFiles inherited) {
  pid_t pid = 0;
  if (!Spawn(program, args, true, &pid, error, inherited)) return false;
  ReapInBackground(pid);
  return true;
}

WatchedStart SpawnAndWatch(const std::string& program, const std::vector<std::string>& args,
                           int watchMs, std::string* error, InheritedFiles inherited) {
  WatchedStart out;
  pid_t pid = 0;
  if (!Spawn(program, args, true, &pid, error, inherited)) return out;
  out.started = true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(watchMs);
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      out.ended = true;
      out.signaled = WIFSIGNALED(status);
      out.code = out.signaled        ? 128 + WTERMSIG(status)
                 : WIFEXITED(status) ? WEXITSTATUS(status)
                                     : 0;
      return out;
    }
    if (r < 0 && errno != EINTR) return out;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // It runs on, unwatched.
  ReapInBackground(pid);
  return out;
}

std::optional<int> RunAndWait(const std::string& program, const std::vector<std::string>& args,
                              std::string* error) {
  pid_t pid = 0;
  if (!Spawn(program, args, false, &pid, error)) return std::nullopt;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      if (error) *error = PosixError("wait for", program, errno);
      return std::nullopt;
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return std::nullopt;
}

bool OpenWithDefaultHandler(const std::string& target, std::string* error) {
  return SpawnDetached("xdg-open", {target}, error);
}

bool OpenDetached(const std::string& target, const std::vector<std::string>& args,
                  std::string* error) {
  if (!ResolveProgram(target).empty()) return SpawnDetached(target, args, error);
  if (IsAddress(target)) return OpenWithDefaultHandler(target, error);
  const std::string native = NativePath(target);
  // A bare name was looked for on PATH above. Handing it to the handler would open whatever
  // lies in the working folder under that name, a planted program included.
  if (native.find('/') == std::string::npos) {
    if (error) *error = PosixError("start", target, ENOENT);
    return false;
  }
  // The handler's own failure happens out of sight; a path that names nothing is caught here.
  struct stat st {};
  if (stat(native.c_str(), &st) != 0) {
    if (error) *error = PosixError("open", native, errno);
    return false;
  }
  return OpenWithDefaultHandler(native, error);
}

}  // namespace quilvo::platform
