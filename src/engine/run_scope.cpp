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
#include "platform/update_journal.h"

namespace quilvo {

namespace {

// Undoes the installation's kept update. Nothing when none is kept; an undo that could not put
// everything back is reported (990) and comes back with its failures.
std::optional<platform::UndoResult> UndoKeptUpdate(TDizUvoded& e, const std::string& journals) {
  if (journals.empty()) return std::nullopt;
  std::optional<platform::UndoResult> undone = platform::InstallationJournals(journals).UndoLast();
  if (undone && !undone->failures.empty())
    e.ReportStatus(kStatusRollbackIncomplete, undone->Summary(), status_code::kFailed, 1);
  return undone;
}

}  // namespace

struct TDizUvoded::Internal::RunResources {
  std::unique_ptr<platform::FileLock> installationLock;
  std::unique_ptr<platform::FileLock> tempLock;
  std::unique_ptr<platform::RunFolder> folder;
  // The installation's journals; empty when there is no place for them.
  std::string journals;
  std::unique_ptr<platform::UpdateJournal> journal;
  std::unique_ptr<platform::JournalScope> journalScope;
  bool fileStepComplete = false;  // the journaled file step put every file in place
};

void TDizUvoded::Internal::RunResourcesDeleter::operator()(RunResources* p) const {
  delete p;
}

bool TDizUvoded::BeginRun() {
  if (m_in->m_runDepth++ > 0) return true;
  auto run = std::unique_ptr<Internal::RunResources, Internal::RunResourcesDeleter>(
      new Internal::RunResources());
  const std::string privateFolder = AddBackslash(Env().SystemTempFolder());
  const std::string installation =
      platform::NativePath(platform::ExtractFileDir(Env().ProgramPath()));

  auto lock = [&](const std::string& path) -> std::unique_ptr<platform::FileLock> {
    bool busy = false;
    std::string error;
    std::unique_ptr<platform::FileLock> l = platform::FileLock::TryAcquire(path, &busy, &error);
    if (!l) {
      ReportStatus(busy ? kStatusRunBusy : kStatusSystemError, busy ? installation : error,
                   status_code::kFailed, busy ? 0 : 1);
    }
    return l;
  };

  bool ok = !Env().SystemTempFolder().empty();
  if (!ok) ReportStatus(kStatusNoRunFolder, "no private temporary folder", status_code::kFailed, 1);
  // Without a place for the lock that only this user controls, two runs could work on one
  // installation at once: no run goes ahead unlocked.
  const std::string lockFolder = Env().LockFolder();
  if (ok && lockFolder.empty()) {
    ReportStatus(kStatusNoRunFolder, "no private folder for the installation's lock",
                 status_code::kFailed, 1);
    ok = false;
  }
  if (ok) {
    run->installationLock = lock(platform::InstallationLockPath(lockFolder, installation));
    ok = run->installationLock != nullptr;
  }
  // An explicit temporary folder may be shared by installations and users; its files are
  // named by the servers, so it serves one run at a time.
  // What a killed all-or-nothing run (or restart helper) left half done is undone before
  // anything else looks at the installation; a run does not build on a mix.
  if (ok) {
    run->journals =
        platform::InstallationJournalFolder(platform::JournalsFolder(Env()), installation);
    if (!run->journals.empty()) {
      const platform::UndoResult undone = platform::InstallationJournals(run->journals).Recover();
      if (!undone.failures.empty()) {
        ReportStatus(kStatusRollbackIncomplete, undone.Summary(), status_code::kFailed, 1);
        ok = false;
      } else if (undone.Any()) {
        ReportStatus(kStatusInterruptedUpdateRolledBack, undone.Summary(),
                     status_code::kInformation, 0);
      }
    }
  }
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
    if (UseWinTempDir() || !PublicKeys().empty()) {
      std::string error;
      run->folder = platform::RunFolder::Create(privateFolder, &error);
      if (!run->folder) {
        ReportStatus(kStatusNoRunFolder, error, status_code::kFailed, 1);
        ok = false;
      }
    }
  }
  if (!ok) {
    --m_in->m_runDepth;
    return false;
  }
  if (run->folder) m_in->m_runTempFolder = run->folder->Path();
  m_in->m_run = std::move(run);
  return true;
}

void TDizUvoded::EndRun() {
  if (m_in->m_runDepth == 0 || --m_in->m_runDepth > 0) return;
  // A caller that drives the steps itself has its complete file step kept here; a journaled
  // run that ends otherwise (an exception in the middle) is undone: it is not known whole.
  if (m_in->m_run && m_in->m_run->journal) {
    if (m_in->m_run->fileStepComplete)
      m_in->KeepJournal();
    else
      m_in->RollBackRun("the run ended before its files were all in place");
  }
  // Application components wait in the run's folder for the restart helper, and the files a
  // caller asked to keep stay where they were fetched.
  if (m_in->m_run && m_in->m_run->folder && (AppNeedsRestart() || KeepIntermediateFiles()))
    m_in->m_run->folder->Keep();
  m_in->m_run.reset();
}

TDizUvoded::Internal::RunScope::RunScope(TDizUvoded& engine)
    : m_engine(engine), m_exceptions(std::uncaught_exceptions()), m_ok(engine.BeginRun()) {}

TDizUvoded::Internal::RunScope::~RunScope() {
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

const std::string& TDizUvoded::RunTempFolder() const {
  return m_in->m_runTempFolder;
}

std::string TDizUvoded::Internal::RunFolderOrSystemTemp() {
  if (m_run && m_run->folder) return m_run->folder->Path();
  return AddBackslash(e.Env().SystemTempFolder());
}

bool TDizUvoded::Internal::Journaled() const {
  return m_run && m_run->journal;
}

bool TDizUvoded::Internal::StartJournal() {
  if (!m_run || m_run->journals.empty()) {
    e.ReportStatus(kStatusNoRunFolder, "no folder for the update journal ($XDG_STATE_HOME, $HOME)",
                   status_code::kFailed, 1);
    return false;
  }
  const platform::InstallationJournals journals(m_run->journals);
  m_run->journal = std::make_unique<platform::UpdateJournal>(journals.CurrentDir());
  // The run's own downloads come and go with the run; only the installation is journaled.
  std::vector<std::string> excluded{e.Env().SystemTempFolder()};
  if (m_run->folder) excluded.push_back(m_run->folder->Path());
  // What broken-off downloads keep is the user's cache, not part of the installation.
  if (const std::string partial = platform::QuilvoStateFolder(e.Env(), "partial"); !partial.empty())
    excluded.push_back(partial);
  m_run->journalScope = std::make_unique<platform::JournalScope>(*m_run->journal, excluded);
  return true;
}

void TDizUvoded::Internal::EndJournalScope(bool complete) {
  if (!m_run) return;
  m_run->journalScope.reset();
  m_run->fileStepComplete = complete;
}

bool TDizUvoded::Internal::JournalFileChangedInPlace(const std::string& path) {
  if (!Journaled()) return true;
  std::string error;
  if (m_run->journal->ProtectByCopy(path, &error)) return true;
  e.ReportStatus(kStatusSystemError, error, status_code::kError, 0);
  return false;
}

void TDizUvoded::Internal::JournalSettingsValue(const std::string& file, unsigned mode,
                                                const std::string& key, const std::string& name) {
  if (!Journaled()) return;
  std::string error;
  if (!m_run->journal->NoteValue(file, mode, key, name, &error))
    e.ReportStatus(kStatusSystemError, error, status_code::kError, 0);
}

void TDizUvoded::Internal::RollBackRun(const std::string& failed) {
  if (!Journaled()) return;
  m_run->journalScope.reset();
  const std::string dir = m_run->journal->Dir();
  m_run->journal.reset();
  const platform::UndoResult undone = platform::UpdateJournal::Undo(dir);
  if (!undone.failures.empty()) {
    e.ReportStatus(kStatusRollbackIncomplete, undone.Summary(), status_code::kFailed, 1);
    return;
  }
  e.ReportStatus(kStatusUpdateRolledBack, failed + "; " + undone.Summary(), status_code::kFailed,
                 0);
}

void TDizUvoded::Internal::KeepJournal() {
  if (!Journaled()) return;
  m_run->journalScope.reset();
  std::unique_ptr<platform::UpdateJournal> journal = std::move(m_run->journal);
  // A run that changed nothing keeps the last update undoable, unless components of its own
  // follow: the restart helper adds their part to this run's journal, not to an older one.
  if (!journal->Changed() && !e.FRun.FAppCompsIncluded) return;
  std::string error;
  // A journal that cannot be kept is finished by the next run's recovery; the update stays.
  if (!journal->MarkComplete(&error) ||
      !platform::InstallationJournals(m_run->journals).KeepCurrentAsLast(&error)) {
    e.ReportStatus(kStatusSystemError, error, status_code::kError, 0);
    return;
  }
  e.FRun.FJournalKept = true;
}

void TDizUvoded::Internal::DropKeptUpdate() {
  if (m_run && !m_run->journals.empty()) platform::InstallationJournals(m_run->journals).DropLast();
}

void TDizUvoded::Internal::UndoUpdateWithoutRestart(const std::string& why) {
  if (!e.Atomic() || !e.FRun.FJournalKept) return;
  e.FRun.FJournalKept = false;
  RunScope run(e);
  if (!run.Ok()) return;
  const std::optional<platform::UndoResult> undone = UndoKeptUpdate(e, m_run->journals);
  if (undone && undone->failures.empty())
    e.ReportStatus(kStatusUpdateRolledBack, why + "; " + undone->Summary(), status_code::kFailed,
                   0);
}

bool TDizUvoded::UndoLastUpdate() {
  FCancelled = false;
  Internal::RunScope run(*this);
  if (!run.Ok()) return false;
  const std::string installation =
      platform::NativePath(platform::ExtractFileDir(Env().ProgramPath()));
  const std::optional<platform::UndoResult> undone = UndoKeptUpdate(*this, m_in->m_run->journals);
  if (!undone) {
    ReportStatus(kStatusNoUpdateToUndo, installation, status_code::kFailed, 0);
    return false;
  }
  if (!undone->failures.empty()) return false;
  ReportStatus(kStatusLastUpdateUndone, installation + ": " + undone->Summary(),
               status_code::kInformation, 0);
  return true;
}

}  // namespace quilvo
