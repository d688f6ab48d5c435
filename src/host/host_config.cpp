#include "host/host_config.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/ini_text.h"
#include "platform/paths.h"
#include "platform/text_codec.h"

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
  HostConfig config;
  config.updateHost = QUILVO_DEFAULT_UPDATE_HOST;
  config.ftpHost = QUILVO_DEFAULT_FTP_HOST;
  const std::string folder = platform::IncludeTrailingDelimiter(programFolder);
  const std::string path = platform::NativePath(folder + kHostConfigFileName);
  std::string text, why;
  if (platform::ReadWholeFile(path, text, &why, kMaxConfigBytes)) {
    if (std::optional<std::string> v = platform::ReadIniValue(text, "servidor", "host");
        v && !v->empty())
      config.updateHost = *v;
    if (std::optional<std::string> v = platform::ReadIniValue(text, "servidor", "ftp");
        v && !v->empty())
      config.ftpHost = *v;
    config.user = platform::ReadIniValue(text, "servidor", "usuario").value_or("");
    config.password = platform::ReadIniValue(text, "servidor", "senha").value_or("");
    if (std::optional<std::string> v = platform::ReadIniValue(text, "atualizacao", "tudo_ou_nada"))
      config.atomic = *v != "0";
    // A number of seconds from 0 to max, in milliseconds; anything else keeps the default.
    auto seconds = [&text](const char* key, int max, int& ms) {
      const std::optional<std::string> v = platform::ReadIniValue(text, "atualizacao", key);
      int n = 0;
      if (v && std::from_chars(v->data(), v->data() + v->size(), n).ec == std::errc() && n >= 0 &&
          n <= max)
        ms = n * 1000;
    };
    seconds("verificacao_inicio", 600, config.startCheckMs);
    seconds("espalhamento", 3600, config.spreadMs);
    for (const std::string& line : platform::ReadIniValues(text, "servidor", "chave")) {
      std::string bad;
      const std::optional<signing::PublicKey> key = signing::ParsePublicKey(line, &bad);
      if (!key) {
        // Without it, updates would be installed unchecked: none are.
        config.updateHost.clear();
        config.ftpHost.clear();
        config.publicKeys.clear();
        config.problem =
            "Unable to use a key (chave=) of " + path + ": " + bad + "; no update server is used";
        break;
      }
      config.publicKeys.push_back(*key);
    }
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
