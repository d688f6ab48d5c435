/*
 * Stateless helpers for the host: the program's version text, the route test, the elapsed-time
 * text, the scan of running processes and a 1-based text search.
 */
#include "host/host_functions.h"

#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text_codec.h"
#include "platform/version_resource.h"

namespace quilvo::host {

std::string VersaoExe(const std::string& programPath) {
  const std::optional<platform::FixedFileVersion> v =
      platform::ReadFileVersionResource(programPath);
  if (!v) return {};
  return std::to_string(v->fileMS >> 16) + "." + std::to_string(v->fileMS & 0xFFFF) + "." +
         std::to_string(v->fileLS >> 16) + "." + std::to_string(v->fileLS & 0xFFFF);
}

bool ConectadoInternet(const platform::SystemEnv& env) {
  return env.HasInternetRoute();
}

std::string TempoDecorrido(platform::TDateTime later, platform::TDateTime earlier) {
  const double days = std::fabs(later - earlier);
  // Rounded to the millisecond first, so that 59 s held as 58.9999999 days' worth is 59.
  const long long ms = std::llround(days * 86400000.0);
  const long long s = ms / 1000;
  char out[32];
  std::snprintf(out, sizeof out, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return out;
}

namespace {

bool NameMatches(const std::string& executable, const std::string& wanted) {
  const std::string upper = platform::AsciiUpper(wanted);
  // Either the whole path or its file name may match, so "morvane.exe" matches
  // "/opt/x/MORVANE.EXE".
  return platform::AsciiUpper(executable) == upper ||
         platform::AsciiUpper(platform::ExtractFileName(executable)) == upper;
}

}  // namespace

bool ProcessoEmExecucao(const std::string& name, const std::string& procRoot) {
  DIR* dir = opendir(procRoot.c_str());
  if (!dir) return false;
  bool found = false;
  while (const dirent* e = readdir(dir)) {
    const std::string pid = e->d_name;
    // Only all-digit entries are processes; ".", ".." and "self" are skipped.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string base = procRoot + "/" + pid;
    char target[4096];
    const ssize_t n = readlink((base + "/exe").c_str(), target, sizeof target - 1);
    std::string executable;
    if (n > 0) {
      // readlink writes no terminating null, so the length n bounds the text.
      executable.assign(target, static_cast<size_t>(n));
      // A program replaced while it runs reads "<path> (deleted)".
      constexpr std::string_view kDeleted = " (deleted)";
      if (executable.size() > kDeleted.size() &&
          executable.compare(executable.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        executable.resize(executable.size() - kDeleted.size());
    } else {
      std::string cmdline;
      // A process whose cmdline cannot be read is skipped; its arguments are null-separated and
      // the first one is taken as the program.
      if (!platform::ReadWholeFile(base + "/cmdline", cmdline, nullptr, 1 << 16)) continue;
      executable = cmdline.substr(0, cmdline.find('\0'));
    }
    if (!executable.empty() && NameMatches(executable, name)) {
      found = true;
      break;
    }
  }
  // Reached after a match's break as well, so the directory is closed on both paths.
  closedir(dir);
  return found;
}

int PosicaoTexto(std::string_view s, std::string_view sub) {
  const size_t at = s.find(sub);
  // Example: "abc" with "b" gives 2; an empty sub gives 1, since find returns 0.
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

}  // namespace quilvo::host
