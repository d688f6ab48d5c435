// The restart hand-off: files of the running application that only a restart can install.
//
// The run leaves them in its kept folder. DoRestart asks for consent, writes the restart
// helper (which this library carries, compressed) into the user's private temporary folder,
// leaves the hand-off file for it, starts it with a command line that names the process to
// wait for, the application to start again and the components, and asks the host to end. The
// helper waits for the host's process to end, installs the components and starts the
// application again.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <stdexcept>

#include <optional>

#include "engine/engine_internal.h"
#include "engine/status_codes.h"
#include "packtools/lz_expand.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/process_info.h"
#include "platform/text_codec.h"
#include "restart/command_line.h"
#include "restart/handoff_file.h"
#include "restart/helper_image.h"

namespace quilvo {

namespace {

constexpr char kHelperName[] = "wusetup.exe";
constexpr char kPackedHelperName[] = "wusetup.ex_";
constexpr char kRestartQuestion[] = "Encerre a Aplicação, para atualizar.";

std::string WorkingFolder() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

// Writes bytes into a file that did not exist a moment ago: whatever lay under the name (a
// link, a file someone else made) is removed first, and the new file is created exclusively,
// never through a link.
void WriteFreshFile(const std::string& path, std::string_view bytes) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw std::runtime_error("Cannot write the restart helper: " +
                             platform::PosixError("delete", path, errno));
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw std::runtime_error("Cannot write the restart helper: " +
                             platform::PosixError("create", path, errno));
  }
  const bool written = platform::WriteAll(fd, bytes.data(), bytes.size());
  const int err = errno;
  if (::close(fd) != 0 || !written) {
    ::unlink(path.c_str());
    throw std::runtime_error("Cannot write the restart helper: " +
                             platform::PosixError("write", path, written ? errno : err));
  }
}

}  // namespace

std::string TDizUvoded::Internal::HandOffTempFolder() {
  if (!e.UseWinTempDir()) return e.TempDirectory();
  // A threaded run has ended by the time its hand-off runs: the components are in the
  // folder the run kept, not in a current one.
  if (!e.FRun.Restart.Folder.empty()) return e.FRun.Restart.Folder;
  return e.WinTempDir();
}

std::string TDizUvoded::Internal::HelperFolder() {
  // A program written and then started must lie where nobody else can put another in its
  // place: the run's own folder, or else the private temporary folder itself. Never an
  // explicit TempDirectory, which others may share.
  if (e.UseWinTempDir() && !e.FRun.Restart.Folder.empty())
    return AddBackslash(e.FRun.Restart.Folder);
  const std::string folder = e.Env().SystemTempFolder();
  if (folder.empty()) {
    throw std::runtime_error("Cannot write the restart helper: no private temporary folder");
  }
  return AddBackslash(folder);
}

void TDizUvoded::ExtractUpdater() {
  const std::string folder = platform::NativePath(m_in->HelperFolder());
  const std::string packed = folder + kPackedHelperName;
  WriteFreshFile(packed, restart::HelperImage());

  packtools::LzExpandOptions options;
  options.outputPath = folder + kHelperName;
  options.mode = 0700;
  const packtools::LzExpandResult result = packtools::ExpandLZFile(packed, options);
  ::unlink(packed.c_str());
  // A helper that is not there cannot install anything; the host must not end for it.
  if (result.outcome != packtools::LzExpandOutcome::kExpanded) {
    throw std::runtime_error("Cannot expand the restart helper: " + result.error);
  }
}

void TDizUvoded::DoRestart() {
  const std::string cwd = WorkingFolder();
  ReportStatus(kStatusRestartInDirectory, cwd, status_code::kProgress, 0);

  bool cancel = false;
  CheckCancel(cancel);
  if (cancel) return m_in->UndoUpdateWithoutRestart("the restart was cancelled");

  bool allow = true;
  if (OnAppRestart) {
    OnAppRestart(*this, allow);
  } else if (!FRun.Restart.FSilentRestart) {
    allow = Ui().AskYesNo(
        {kRestartQuestion, "Confirm", MessageIcon::Confirmation, QuestionButton::Yes});
  }
  if (!allow) return m_in->UndoUpdateWithoutRestart("the restart was refused");

  // The line is built before anything is written: one the helper would read differently
  // (fields shifted by an empty temporary folder, a quote inside a name) is refused.
  restart::HelperFields fields;
  fields.processId = HostProcessId() > 0 ? HostProcessId() : static_cast<long long>(::getpid());
  fields.logging = Logging();
  fields.autoRestart = AutoRestart();
  fields.appName = FRun.Restart.FAppName;
  fields.appParam = FRun.Restart.FAppParam;
  fields.tempFolder = m_in->HandOffTempFolder();
  fields.components = FRun.Restart.FAppComps;
  const restart::HelperCommandLine line = restart::BuildHelperCommandLine(fields, cwd);
  if (!line.error.empty()) {
    ReportStatus(kStatusCannotSpawnUpdater, "the restart cannot be handed over: " + line.error,
                 status_code::kFailed, 0);
    return m_in->UndoUpdateWithoutRestart("the restart could not be handed over");
  }

  ExtractUpdater();
  // A patch among the components is applied by the patch tool the helper finds beside itself
  // when there is none on PATH.
  const bool patches = std::any_of(
      FRun.Restart.Components.begin(), FRun.Restart.Components.end(), [](const std::string& c) {
        return platform::AsciiUpper(platform::ExtractFileExt(c)) == ".PAT";
      });
  if (patches && platform::ResolveProgram("patcher.exe").empty()) ExtractPatcher();

  // Without the file the helper logs under the default name; the hand-off goes on.
  std::string error;
  if (!restart::WriteHandOffFile(restart::HandOffFilePath(Env().DocumentsFolder()),
                                 ProcessLogFileName(), &error,
                                 platform::ProcessStartTime(static_cast<pid_t>(fields.processId)),
                                 Atomic() ? std::optional<int>(StartCheckTime()) : std::nullopt)) {
    ReportStatus(kStatusSystemError, error, status_code::kProgress, 0);
  }

  FRun.Restart.FAppParam = line.quotedAppParam;
  ReportStatus(kStatusSpawn, line.line, status_code::kProgress, 0);
  // The helper must outlive the host and hold nothing of it: not its terminal, not its pipes,
  // not the locks of the run.
  if (!platform::SpawnDetached(platform::NativePath(m_in->HelperFolder()) + kHelperName,
                               {line.line}, &error, platform::InheritedFiles::kNone)) {
    ReportStatus(kStatusCannotSpawnUpdater, error, status_code::kFailed, 0);
    return m_in->UndoUpdateWithoutRestart("the restart helper did not start");
  }

  if (OnAppDoClose) {
    OnAppDoClose(*this);
  } else {
    Lifecycle().RequestTerminate();
  }
}

}  // namespace quilvo
