#include "update/host_config.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "platform/files.h"
#include "platform/paths.h"
#include "restart/ini_text.h"

#ifndef QUILVO_DEFAULT_UPDATE_HOST
#define QUILVO_DEFAULT_UPDATE_HOST "atualiza.quilvo.com.br"
#endif
#ifndef QUILVO_DEFAULT_FTP_HOST
#define QUILVO_DEFAULT_FTP_HOST "192.0.2.10"
#endif

namespace quilvo::host {

namespace {
// A few lines name the servers; a file this large is not one of ours.
constexpr uint64_t kMaxConfigBytes = 1 << 16;
}  // namespace

HostConfig LoadHostConfig(const std::string& programFolder, const platform::SystemEnv& env) {
  HostConfig config{QUILVO_DEFAULT_UPDATE_HOST, QUILVO_DEFAULT_FTP_HOST, {}};
  const std::string folder = platform::IncludeTrailingDelimiter(programFolder);
  const std::string path = platform::NativePath(folder + kHostConfigFileName);
  std::string text, why;
  if (platform::ReadWholeFile(path, text, &why, kMaxConfigBytes)) {
    if (std::optional<std::string> v = restart::ReadIniValue(text, "servidor", "host");
        v && !v->empty())
      config.updateHost = *v;
    if (std::optional<std::string> v = restart::ReadIniValue(text, "servidor", "ftp");
        v && !v->empty())
      config.ftpHost = *v;
  } else if (::access(path.c_str(), F_OK) == 0 || (errno != ENOENT && errno != ENOTDIR)) {
    // The file is there and names servers we cannot learn: the build's defaults would send the
    // installation's requests to a server its owner chose not to use.
    config.updateHost.clear();
    config.ftpHost.clear();
    const size_t colon = why.rfind(": ");
    config.problem = "Unable to read " + path +
                     (colon == std::string::npos ? "" : why.substr(colon)) +
                     "; no update server is used";
  }
  if (std::string v = env.GetEnv("QUILVO_UPDATE_HOST"); !v.empty()) config.updateHost = v;
  if (std::string v = env.GetEnv("QUILVO_FTP_HOST"); !v.empty()) config.ftpHost = v;
  return config;
}

}  // namespace quilvo::host
