// The bounds of a run: its locks, its own temporary folder, and the removal of what runs
// that were killed left behind.
//
// Two runs of one user share the private temporary folder, and the names in it come from
// the server (the control file's address, the downloads' names). Each run therefore works in
// a folder of its own, and a run on an installation that another run is updating stops with
// a report instead of reading or deleting that run's files.

#include "engine/run_scope.h"
#include "engine/dizuvoded.h"
#include "engine/status_messages.h"
#include "platform/paths.h"
#include "platform/run_folder.h"
#include "platform/system_env.h"

namespace quilvo {

struct TDizUvoded::RunResources {
  std::unique_ptr<platform::FileLock> installationLock;
  std::unique_ptr<platform::FileLock> tempLock;
  std::unique_ptr<platform::RunFolder> folder;
};

void TDizUvoded::RunResourcesDeleter::operator()(RunResources* p) const {
  delete p;
}

bool TDizUvoded::BeginRun() {
  if (m_runDepth++ > 0) return true;
  auto run = std::unique_ptr<RunResources, RunResourcesDeleter>(new RunResources());
  const std::string privateFolder = AddBackslash(Env().SystemTempFolder());
  const std::string installation =
      platform::NativePath(platform::ExtractFileDir(Env().ProgramPath()));

  auto lock = [&](const std::string& path) -> std::unique_ptr<platform::FileLock> {
    bool busy = false;
    std::string error;
    std::unique_ptr<platform::FileLock> l = platform::FileLock::TryAcquire(path, &busy, &error);
    if (!l) {
      ReportStatus(busy ? kStatusRunBusy : kStatusSystemError, busy ? installation : error, 2,
                   busy ? 0 : 1);
    }
    return l;
  };

  bool ok = !Env().SystemTempFolder().empty();
  if (!ok) ReportStatus(kStatusNoRunFolder, "no private temporary folder", 2, 1);
  // Without a place for the lock that only this user controls, two runs could work on one
  // installation at once: no run goes ahead unlocked.
  const std::string lockFolder = Env().LockFolder();
  if (ok && lockFolder.empty()) {
    ReportStatus(kStatusNoRunFolder, "no private folder for the installation's lock", 2, 1);
    ok = false;
  }
  if (ok) {
    run->installationLock = lock(platform::InstallationLockPath(lockFolder, installation));
    ok = run->installationLock != nullptr;
  }
  // An explicit temporary folder may be shared by installations and users; its files are
  // named by the servers, so it serves one run at a time.
  if (ok && !UseWinTempDir() && !TempDirectory().empty()) {
    run->tempLock = lock(AddBackslash(TempDirectory()) + ".quilvo-run.lock");
    ok = run->tempLock != nullptr;
    if (ok) platform::RemoveStaleTempFiles(TempDirectory());
  }
  if (ok) {
    platform::SweepRunFolders(privateFolder);
    // Stand-ins for a private folder that someone else took are one process's each; those
    // of processes that have ended are swept like their runs' folders.
    platform::RemoveAbandonedTempFolders(
        platform::ExtractFileDir(privateFolder.substr(0, privateFolder.size() - 1)), privateFolder);
    // Signed releases are checked in the run's own folder before anything is put in place.
    if (UseWinTempDir() || !FPublicKeys.empty()) {
      std::string error;
      run->folder = platform::RunFolder::Create(privateFolder, &error);
      if (!run->folder) {
        ReportStatus(kStatusNoRunFolder, error, 2, 1);
        ok = false;
      }
    }
  }
  if (!ok) {
    --m_runDepth;
    return false;
  }
  if (run->folder) m_runTempFolder = run->folder->Path();
  m_run = std::move(run);
  return true;
}

void TDizUvoded::EndRun() {
  if (m_runDepth == 0 || --m_runDepth > 0) return;
  // Application components wait in the run's folder for the restart helper, and the files a
  // caller asked to keep stay where they were fetched.
  if (m_run && m_run->folder && (AppNeedsRestart() || KeepIntermediateFiles()))
    m_run->folder->Keep();
  m_run.reset();
}

TDizUvoded::RunScope::RunScope(TDizUvoded& engine)
    : m_engine(engine), m_exceptions(std::uncaught_exceptions()), m_ok(engine.BeginRun()) {}

TDizUvoded::RunScope::~RunScope() {
  if (!m_ok) return;
  // A run left by an exception still closes its connections and deletes its files.
  if (std::uncaught_exceptions() > m_exceptions) {
    try {
      m_engine.CloseProgressForm();
      m_engine.StopConnection();
    } catch (...) {
    }
  }
  m_engine.EndRun();
}

std::string TDizUvoded::RunFolderOrSystemTemp() {
  if (m_run && m_run->folder) return m_run->folder->Path();
  return AddBackslash(Env().SystemTempFolder());
}

}  // namespace quilvo
