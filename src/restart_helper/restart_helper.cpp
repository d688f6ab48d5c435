#include "restart_helper/restart_helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <filesystem>
#include <thread>

#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text_codec.h"
#include "restart/handoff_file.h"
#include "restart/ini_text.h"
#include "restart_helper/component_installer.h"
#include "restart_helper/helper_log.h"
#include "restart_helper/helper_messages.h"
#include "restart_helper/host_wait.h"
#include "restart_helper/target_prefixes.h"

namespace quilvo::restart_helper {

namespace {

constexpr auto kSettlePause = std::chrono::milliseconds(500);
constexpr size_t kMaxHandOffBytes = 1 << 20;

std::string WorkingDirectory() {
  std::error_code ec;
  const std::filesystem::path wd = std::filesystem::current_path(ec);
  return ec ? std::string(".") : wd.string();
}

}  // namespace

std::optional<pid_t> ParseProcessId(const std::string& field) {
  std::string_view digits = field;
  // from_chars takes a "-" but no "+".
  if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
  long long value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  if (value < INT_MIN || value > INT_MAX) return std::nullopt;
  return static_cast<pid_t>(value);
}

std::string HandOffFilePath(const platform::SystemEnv& env) {
  return restart::HandOffFilePath(env.DocumentsFolder());
}

std::string TakeHandOffLogName(const std::string& path) {
  const std::string native = platform::NativePath(path);
  const int fd = open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP) unlink(native.c_str());
    return kDefaultLogFileName;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kDefaultLogFileName;
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || bytes.size() + static_cast<size_t>(n) > kMaxHandOffBytes) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  unlink(native.c_str());
  const std::optional<std::string> name = restart::ReadIniValue(
      platform::DecodeText(bytes), restart::kHandOffSection, restart::kHandOffLogFileKey);
  // An empty name names no file: the lines would be lost.
  return name && !name->empty() ? *name : std::string(kDefaultLogFileName);
}

int RunRestartHelper(const std::vector<std::string>& fields, const platform::SystemEnv& env) {
  const std::optional<pid_t> host = fields.empty() ? std::nullopt : ParseProcessId(fields[0]);
  if (!host) return 0;
  auto field = [&](size_t n) { return n <= fields.size() ? fields[n - 1] : std::string(); };

  const platform::TDateTime waitStart = platform::Now();
  WaitForHost(*host);
  const platform::TDateTime waitEnd = platform::Now();

  const std::string logName = TakeHandOffLogName(HandOffFilePath(env));
  const std::string wd = WorkingDirectory();
  const HelperLog log(ResolveLogFile(logName, env.DocumentsFolder(), wd), field(2) == "L");

  // The host's last handles and file locks go with its process, a moment after it has ended.
  std::this_thread::sleep_for(kSettlePause);

  log.Line(messages::Started());
  log.Line(messages::CurrentDirectory(wd));
  log.Line(messages::Waited(LogTimestampWithMilliseconds(waitStart),
                            LogTimestampWithMilliseconds(waitEnd)));

  if (fields.size() > 5) {
    ComponentInstaller installer(log, platform::IncludeTrailingDelimiter(field(5)),
                                 MachinePrefixValues(env, wd));
    for (size_t n = 6; n <= fields.size(); ++n) installer.Handle(field(n), wd + "/");
  }

  const std::string app = field(3);
  if (app == "null") return 0;
  const std::string params = field(4);
  log.Line(messages::Restart(app, params));
  const std::vector<std::string> args =
      params == " " ? std::vector<std::string>{} : platform::SplitCommandLine(params);
  // The application runs on without us; whether it started is not ours to report.
  (void)platform::SpawnDetached(platform::NativePath(app), args);
  log.Always(messages::Restarted());
  return 0;
}

}  // namespace quilvo::restart_helper
