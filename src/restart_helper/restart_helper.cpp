#include "restart_helper/restart_helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/ini_text.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/run_folder.h"
#include "platform/text_codec.h"
#include "platform/update_journal.h"
#include "restart/handoff_file.h"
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

HandOff ReadHandOffFile(const std::string& path, std::string* refused) {
  HandOff out;
  const std::string native = platform::NativePath(path);
  const int fd = open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    out.remove = errno == ELOOP;
    return out;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return out;
  }
  if (st.st_uid != geteuid() || (st.st_mode & S_IWOTH) != 0) {
    close(fd);
    if (refused) {
      *refused = native + (st.st_uid != geteuid() ? ": owned by user " + std::to_string(st.st_uid)
                                                  : std::string(": writable by other users"));
    }
    return out;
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
  out.remove = true;
  const std::string text = platform::DecodeText(bytes);
  const std::optional<std::string> name =
      platform::ReadIniValue(text, restart::kHandOffSection, restart::kHandOffLogFileKey);
  // An empty name names no file: the lines would be lost.
  if (name && !name->empty()) out.logName = *name;
  const std::optional<std::string> start =
      platform::ReadIniValue(text, restart::kHandOffSection, restart::kHandOffHostStartKey);
  unsigned long long ticks = 0;
  if (start &&
      std::from_chars(start->data(), start->data() + start->size(), ticks).ec == std::errc())
    out.hostStart = ticks;
  const std::optional<std::string> check =
      platform::ReadIniValue(text, restart::kHandOffSection, restart::kHandOffStartCheckKey);
  int ms = 0;
  if (check && std::from_chars(check->data(), check->data() + check->size(), ms).ec == std::errc())
    out.startCheckMs = std::clamp(ms, 0, 10 * 60 * 1000);
  return out;
}

int RunRestartHelper(const std::vector<std::string>& fields, const platform::SystemEnv& env) {
  const std::optional<pid_t> host = fields.empty() ? std::nullopt : ParseProcessId(fields[0]);
  if (!host) return 0;
  auto field = [&](size_t n) { return n <= fields.size() ? fields[n - 1] : std::string(); };

  // The hand-off file says which process the host is (its start time), so it is read before
  // the wait, and deleted only once the host has gone.
  const std::string handOffPath = HandOffFilePath(env);
  std::string refusedHandOff;
  const HandOff handOff = ReadHandOffFile(handOffPath, &refusedHandOff);
  const platform::TDateTime waitStart = platform::Now();
  const HostWait waited = WaitForHost(*host, handOff.hostStart);
  const platform::TDateTime waitEnd = platform::Now();
  if (handOff.remove) unlink(platform::NativePath(handOffPath).c_str());

  const std::string wd = WorkingDirectory();
  const HelperLog log(ResolveLogFile(handOff.logName, env.DocumentsFolder(), wd), field(2) == "L");
  if (!refusedHandOff.empty()) log.Always(messages::HandOffIgnored(refusedHandOff));
  if (waited == HostWait::kNotOurs || waited == HostWait::kReused)
    log.Always(messages::HostNotWaitedFor(*host, waited == HostWait::kNotOurs));

  // The host's last handles and file locks go with its process, a moment after it has ended.
  std::this_thread::sleep_for(kSettlePause);

  log.Line(messages::Started());
  log.Line(messages::CurrentDirectory(wd));
  log.Line(messages::Waited(LogTimestampWithMilliseconds(waitStart),
                            LogTimestampWithMilliseconds(waitEnd)));

  // After an all-or-nothing update the components join the run's kept journal, so that the
  // update stays or goes as a whole.
  const bool allOrNothing = handOff.startCheckMs.has_value();
  const std::string journalFolder =
      platform::InstallationJournalFolder(platform::JournalsFolder(env), wd);
  const platform::InstallationJournals journals(journalFolder);
  bool journaled = false;
  auto undo = [&](const std::string& why) {
    const std::optional<platform::UndoResult> undone = journals.UndoLast();
    if (!undone) return;
    if (undone->failures.empty())
      log.Always(messages::RolledBack(why, undone->Summary()));
    else
      log.Always(messages::RollbackIncomplete(undone->Summary()));
  };

  std::unique_ptr<platform::FileLock> lock;
  auto takeLock = [&] {
    const std::string lockFolder = env.LockFolder();
    if (lockFolder.empty()) {
      log.Line(messages::NoInstallationLock("no private folder for the lock"));
      return;
    }
    bool busy = false;
    std::string why;
    lock = platform::FileLock::Acquire(platform::InstallationLockPath(lockFolder, wd), &busy, &why);
    if (!lock) log.Line(messages::NoInstallationLock(why));
    if (busy) log.Line(messages::WaitedForRun());
  };
  // A run or helper killed earlier is undone before anything builds on it.
  auto recover = [&] {
    const platform::UndoResult recovered = journals.Recover();
    if (recovered.Any()) log.Always(messages::InterruptedRolledBack(recovered.Summary()));
  };
  if (fields.size() > 5) {
    // An update run started meanwhile would find the installation half replaced, and its
    // sweep of leftovers would take our files being written: the installation is ours alone
    // until the components are in place.
    takeLock();
    std::unique_ptr<platform::UpdateJournal> journal;
    if (allOrNothing && !journalFolder.empty()) {
      recover();
      if (journals.HasLast())
        journal = std::make_unique<platform::UpdateJournal>(journals.HelperDir());
      else
        log.Always(messages::NoJournal("the update's journal is gone"));
    } else if (allOrNothing) {
      log.Always(messages::NoJournal("no folder for journals ($XDG_STATE_HOME, $HOME)"));
    }
    // A helper or run killed while writing leaves its temporary file beside the target.
    platform::RemoveStaleTempFiles(wd);
    ComponentInstaller installer(log, platform::IncludeTrailingDelimiter(field(5)),
                                 MachinePrefixValues(env, wd));
    {
      std::unique_ptr<platform::JournalScope> scope;
      if (journal) {
        scope =
            std::make_unique<platform::JournalScope>(*journal, std::vector<std::string>{field(5)});
        installer.SetJournal(journal.get());
      }
      for (size_t n = 6; n <= fields.size(); ++n) installer.Handle(field(n), wd + "/");
      installer.Finish();
    }
    if (journal) {
      std::string why;
      if (installer.Failures() > 0) {
        journal.reset();
        undo(std::to_string(installer.Failures()) + " component(s) failed");
      } else if (journal->MarkComplete(&why)) {
        journaled = true;
      } else {
        journal.reset();
        undo("the journal cannot be completed: " + why);
      }
    }
  }

  const std::string app = field(3);
  if (app == "null") return 0;
  const std::string params = field(4);
  log.Line(messages::Restart(app, params));
  const std::vector<std::string> args =
      params == " " ? std::vector<std::string>{} : platform::SplitCommandLine(params);
  // The application runs on without us. Whether it started is the last thing the user can
  // read about the update: a start that failed is never logged as a restart.
  auto startDetached = [&] {
    std::string why;
    if (platform::SpawnDetached(platform::NativePath(app), args, &why)) {
      log.Always(messages::Restarted());
    } else {
      log.Always(messages::RestartFailed(why));
    }
    return 0;
  };
  // The restarted application may start an update of its own at once: it must find the
  // installation free.
  lock.reset();
  if (!journaled || *handOff.startCheckMs <= 0) return startDetached();
  std::string why;
  const platform::WatchedStart start =
      platform::SpawnAndWatch(platform::NativePath(app), args, *handOff.startCheckMs, &why);
  const bool failed = !start.started || (start.ended && (start.signaled || start.code != 0));
  if (!failed) {
    log.Always(messages::Restarted());
    return 0;
  }
  const std::string how = !start.started   ? why
                          : start.signaled ? "signal " + std::to_string(start.code - 128)
                                           : "exit status " + std::to_string(start.code);
  log.Always(messages::AppDidNotStart(how));
  // A run the application started and that died with it is undone first.
  takeLock();
  recover();
  undo("the updated application did not start");
  lock.reset();
  return startDetached();
}

}  // namespace quilvo::restart_helper
