#include "update/host_config.h"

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

HostConfig LoadHostConfig(const std::string& programFolder, const platform::SystemEnv& env) {
  HostConfig config{QUILVO_DEFAULT_UPDATE_HOST, QUILVO_DEFAULT_FTP_HOST};
  const std::string folder = platform::IncludeTrailingDelimiter(programFolder);
  std::string text;
  if (platform::ReadWholeFile(platform::NativePath(folder + kHostConfigFileName), text, nullptr,
                              1 << 16)) {
    if (std::optional<std::string> v = restart::ReadIniValue(text, "servidor", "host");
        v && !v->empty())
      config.updateHost = *v;
    if (std::optional<std::string> v = restart::ReadIniValue(text, "servidor", "ftp");
        v && !v->empty())
      config.ftpHost = *v;
  }
  if (std::string v = env.GetEnv("QUILVO_UPDATE_HOST"); !v.empty()) config.updateHost = v;
  if (std::string v = env.GetEnv("QUILVO_FTP_HOST"); !v.empty()) config.ftpHost = v;
  return config;
}

}  // namespace quilvo::host
