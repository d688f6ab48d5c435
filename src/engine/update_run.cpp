// The order of an update run: DoUpdate and its lighter relatives, the control file's
// acceptance, the actions before and after the files, and the threaded run.

#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "engine/control_file.h"
#include "engine/dizuvoded.h"
#include "engine/run_scope.h"
#include "engine/status_codes.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/run_folder.h"
#include "platform/staged_file.h"
#include "platform/update_journal.h"

namespace quilvo {

namespace {
// A kept control file is a few kilobytes; this bounds a file that grew by mistake.
constexpr uint64_t kMaxKeptControlBytes = 16u << 20;
}  // namespace

namespace {

// The program's folder becomes the working folder: the file steps and the restart hand-off
// resolve bare names against it. When the change fails, the run would work in whatever
// folder its caller happened to be in, writing files there and starting programs found
// there: it ends instead, with the reason reported.
bool EnterProgramFolder(TDizUvoded& e) {
  const std::string dir = platform::NativePath(platform::ExtractFileDir(e.Env().ProgramPath()));
  if (dir.empty() || chdir(dir.c_str()) == 0) return true;
  e.ReportStatus(kStatusSystemError, platform::PosixError("change into", dir, errno),
                 status_code::kError, errno);
  return false;
}

}  // namespace

void TDizUvoded::Internal::ConnectFtp(bool requireHost) {
  if (e.UpdateType() != ftpUpdate) return;
  if (requireHost && e.Host().empty()) {
    // The session opened before is closed before the error reaches the caller.
    e.StopConnection();
    throw std::runtime_error("No host specified");
  }
  if (e.FTPConnect() == -1) e.Error();
}

void TDizUvoded::DoUpdate(bool InitPath) {
  // A threaded run was cleared when it was started: a cancel since then (the engine being
  // destroyed at once) must hold.
  if (!m_in->FThreaded) FCancelled = false;
  if (InitPath && !EnterProgramFolder(*this)) return;
  Internal::RunScope run(*this);
  if (!run.Ok()) return;

  ReportStatus(kStatusStartUpdate, m_in->FThreaded ? "Threaded update" : "Non threaded update",
               status_code::kProgress, 0);
  ReportStatus(kStatusOsVersion, GetOSVersion(), status_code::kProgress, 0);
  ReportStatus(kStatusIeVersion, GetIEVersion(), status_code::kProgress, 0);
  ReportStatus(kStatusCompiler, GetIDE(), status_code::kProgress, 0);
  ReportStatus(kStatusInstalledIdes, GetInstalledIDEs(), status_code::kProgress, 0);

  FRun = TRunState{};
  ReportStatus(kStatusStartProcess, Version(), status_code::kProgress, 0);

  if (StartConnection() != 0) return;
  m_in->ConnectFtp(true);

  int r = -1;
  const bool connected = HintConnect() != nullptr || UpdateType() == fileUpdate;
  if (connected && GetControlFile() == 0) {
    bool go = true;
    if (!ForceUpdate() && DoVersionCheck() == kVersionNoUpdate) {
      FRun.FAppClose = false;
      go = false;
    }
    if (go && HandleActions() != 0) go = false;
    if (go) {
      int texts = 0;
      if (std::unique_ptr<TMemoryStream> s = GetWhatsNewStream()) texts = WhatsNewDialog(*s);
      if (std::unique_ptr<TMemoryStream> s = GetEULAStream()) {
        if (texts == 0) texts = EULADialog(*s);
      }
      if (texts != 0 || m_in->m_textRefused) {
        FRun.FAppClose = false;
        go = false;
      }
    }
    if (go && GetFileDetails() <= 0) {
      FRun.FAppClose = false;
      go = false;
    }
    if (go) {
      r = ProcessFileDetails();
      if (r == 0) {
        if (ShowDownloadProgress()) OpenProgressForm();
        // On an exception the run's scope closes the window.
        r = GetFileUpdates();
        CloseProgressForm();
        UpdateActions();
        // What the run changed stays, and is kept so that it can be undone.
        m_in->KeepJournal();
      }
      StopConnection();
      if (r == 0 && !FCancelled) DoSuccess();
      if (AppNeedsRestart() && !m_in->FThreaded) DoRestart();
      return;
    }
  }
  StopConnection();
}

bool TDizUvoded::NewVersionAvailable(bool InitPath) {
  if (InitPath && !EnterProgramFolder(*this)) return false;
  // A threaded run was cleared when it was started: a cancel since then must hold.
  if (!m_in->FThreaded) FCancelled = false;
  bool result = false;
  Internal::RunScope run(*this);
  if (!run.Ok()) return false;
  if (StartConnection() != 0) return false;
  m_in->ConnectFtp(true);

  const bool connected = HintConnect() != nullptr || UpdateType() == fileUpdate;
  if (connected && GetControlFile() == 0) {
    const int v = DoVersionCheck();
    result = v != kVersionNoUpdate;
    if (v == kVersionFileEntriesDecide) {
      if (GetFileDetails() > 0) ProcessFileDetails();
      result = FileList().Count() > 0;
    }
    if (result && OnDownloadedWhatsNew) {
      if (std::unique_ptr<TStringList> list = GetWhatsNew()) {
        int res = 1;
        OnDownloadedWhatsNew(*this, *list, res);
      }
    }
  }
  StopConnection();
  return result;
}

std::unique_ptr<TStringList> TDizUvoded::NewWhatsNew(bool showdialog) {
  std::unique_ptr<TStringList> list;
  Internal::RunScope run(*this);
  if (!run.Ok()) return nullptr;
  if (StartConnection() != 0) return nullptr;
  m_in->ConnectFtp(false);

  const bool connected = HintConnect() != nullptr || UpdateType() == fileUpdate;
  if (connected && GetControlFile() == 0 && DoVersionCheck() != kVersionNoUpdate) {
    std::unique_ptr<TMemoryStream> s = GetWhatsNewStream();
    if (s && s->Size() > 0) {
      if (!IsRTF(*s)) {
        list = std::make_unique<TStringList>();
        list->SetText(DecodeStreamText(*s));
        if (OnDownloadedWhatsNew && !showdialog) {
          int res = 1;
          OnDownloadedWhatsNew(*this, *list, res);
        }
        s->Clear();
        s->Write(list->Text());
        s->SetPosition(0);
      }
      if (showdialog) WhatsNewDialog(*s);
    }
  }
  StopConnection();
  return list;
}

int TDizUvoded::GetControlFile() {
  FCancelled = false;
  m_in->m_textRefused = false;
  int result = 0;
  const std::string address = GetControlFileURL();
  // An unchanged control file costs the server its headers only: the copy kept from the last
  // check is offered to the retrieval.
  const std::string kept = address.empty() ? std::string() : m_in->KeptControlFolder(address);
  if (!kept.empty() && !m_in->m_keptRefused) m_in->OfferKeptControl(kept);
  const bool fetched = !address.empty() && m_in->FetchScratch(address, WinTempDir());
  const bool notModified = std::exchange(m_in->m_notModified, false);
  m_in->m_kept.reset();
  if (!fetched) {
    ReportStatus(kStatusControlFileNotFound, "", status_code::kFailed, 0);
    return 4;
  }
  FRun.FControlFileName = WinTempDir() + URLtoFile(address);
  if (!kept.empty() && !notModified) m_in->KeepControl(kept, FRun.FControlFileName);
  // Read and parsed once: every later step of the run reads this document.
  auto loaded = std::make_shared<IniDocument>();
  std::string readError;
  bool readOk;
  if (PublicKeys().empty()) {
    readOk = IniDocument::Load(FRun.FControlFileName, *loaded, &readError);
  } else {
    // The bytes that are checked are the bytes that are read: nothing of them is used before
    // their signature, and nothing after a refusal.
    std::string bytes;
    readOk = platform::ReadWholeFile(FRun.FControlFileName, bytes, &readError);
    if (readOk && !m_in->VerifyControlFileSignature(address, bytes, notModified)) {
      if (notModified) {
        // The kept copy is not what the server signs now: changed on disk, or the control file
        // changed within what its validator tells apart. It is fetched whole instead.
        m_in->ForgetKeptControl(kept);
        // Asked again without a kept copy, whether or not it could be removed.
        m_in->m_keptRefused = true;
        const int again = TDizUvoded::GetControlFile();
        m_in->m_keptRefused = false;
        return again;
      }
      m_in->m_controlDoc.reset();
      return 6;
    }
    if (readOk) {
      *loaded = IniDocument::Parse(bytes);
      if (!m_in->ReleaseIsCurrent(*loaded, address)) {
        m_in->m_controlDoc.reset();
        return 6;
      }
      // A phased release reaches a slice of the installations at a time; the others hear of
      // nothing new yet.
      if (!m_in->ReleaseOffered(*loaded)) {
        m_in->m_controlDoc.reset();
        return 7;
      }
    }
  }
  if (!readOk) {
    // A control file that cannot be read announces nothing, not "nothing new".
    m_in->m_controlDoc.reset();
    ReportStatus(kStatusSystemError, readError, status_code::kFailed, 1);
    ReportStatus(kStatusControlFileNotFound, "", status_code::kFailed, 0);
    return 4;
  }
  m_in->m_controlDoc = std::move(loaded);
  m_in->m_controlDocPath = FRun.FControlFileName;
  const IniDocument& doc = *m_in->m_controlDoc;
  ReportStatus(kStatusControlFileFound, "", status_code::kInformation, 0);
  if (SignatureCheck() && doc.ReadString("update", "signature") != Signature()) {
    ReportStatus(kStatusInvalidSignature, "", status_code::kBadSignature, 4);
    result = 5;
  }
  FRun.FAppClose = doc.ReadFlag("application", "appupdate");
  FRun.Restart.FAppName = ReadPathKey(doc, "application", "appname");
  FRun.Restart.FAppParam = doc.ReadString("application", "appparam");
  if (FRun.Restart.FAppName.empty()) FRun.FAppClose = false;
  if (OnSetAppParams) OnSetAppParams(*this, FRun.Restart.FAppParam);
  if (FRun.Restart.FAppParam.empty()) FRun.Restart.FAppParam = " ";
  FRun.Restart.FAppComps = ReadPathKey(doc, "application", "appcomps");
  FRun.Restart.FSilentRestart = doc.ReadFlag("application", "silentrestart");
  return result;
}

std::string TDizUvoded::Internal::InstallationStateFolder(const std::string& kind,
                                                          const std::string& address) {
  const std::string state = platform::QuilvoStateFolder(e.Env(), kind);
  if (state.empty()) return {};
  const std::string installation =
      platform::NativePath(platform::ExtractFileDir(e.Env().ProgramPath()));
  char real[PATH_MAX];
  const std::string folder = ::realpath(installation.c_str(), real) ? real : installation;
  return state + platform::StableKey(folder + "\n" + address) + "/";
}

std::string TDizUvoded::Internal::KeptControlFolder(const std::string& address) {
  if (!e.ConditionalChecks() || e.UpdateType() != httpUpdate) return {};
  return InstallationStateFolder("controls", address);
}

void TDizUvoded::Internal::OfferKeptControl(const std::string& folder) {
  KeptControl kept;
  std::string validator;
  if (!platform::ReadWholeFile(folder + "validator", validator, nullptr, 4096) ||
      !platform::ReadWholeFile(folder + "control", kept.bytes, nullptr, kMaxKeptControlBytes)) {
    return;
  }
  const size_t nl = validator.find('\n');
  kept.etag = validator.substr(0, nl);
  if (nl != std::string::npos) kept.lastModified = validator.substr(nl + 1);
  // A header line must not be split by what the file says.
  for (std::string* v : {&kept.etag, &kept.lastModified}) {
    if (v->find_first_of("\r\n") != std::string::npos) v->clear();
  }
  if (kept.etag.empty() && kept.lastModified.empty()) return;
  m_kept = std::move(kept);
}

void TDizUvoded::Internal::ForgetKeptControl(const std::string& folder) {
  (void)platform::RemoveTree(folder);
}

void TDizUvoded::Internal::KeepControl(const std::string& folder, const std::string& path) {
  std::string bytes, error;
  const bool keep = (!m_etag.empty() || !m_lastModified.empty()) &&
                    platform::ReadWholeFile(path, bytes, &error, kMaxKeptControlBytes);
  if (!keep) {
    platform::RemoveTree(folder);
    return;
  }
  // Kept where only this user reads: the state folder is the user's own.
  const std::string validator = m_etag + "\n" + m_lastModified;
  auto write = [&](const std::string& name, const std::string& data) {
    platform::StagedFile file;
    return file.Create(folder, &error, {.mode = 0600}) &&
           file.Write(data.data(), data.size(), &error) && file.CommitAs(name, &error);
  };
  // The control file first: a validator is never kept without the bytes it stands for.
  (void)platform::RemoveTree(folder);
  if (!platform::ForceDirectories(folder, &error) || ::chmod(folder.c_str(), 0700) != 0 ||
      !write("control", bytes) || !write("validator", validator)) {
    platform::RemoveTree(folder);
    e.AddToLog("Unable to keep the control file in " + folder + ": " + error);
  }
}

const IniDocument& TDizUvoded::Internal::ControlDocument() {
  if (m_controlDoc && m_controlDocPath == e.FRun.FControlFileName) return *m_controlDoc;
  // A caller that drives the steps itself may name a control file that no GetControlFile
  // fetched: it is read as it is now, each time, and an unreadable file reads as empty.
  auto doc = std::make_shared<IniDocument>();
  if (!e.FRun.FControlFileName.empty()) (void)IniDocument::Load(e.FRun.FControlFileName, *doc);
  m_unfetchedDoc = std::move(doc);
  return *m_unfetchedDoc;
}

void TDizUvoded::Internal::StartActionProgram(const std::string& program,
                                              const std::string& params) {
  std::string error;
  if (!platform::OpenDetached(program, platform::SplitCommandLine(params), &error)) {
    ReportActionFailure(program, error);
  }
}

void TDizUvoded::Internal::ReportActionFailure(const std::string& what, const std::string& reason) {
  // A failing action never stops the update, but the user and the log learn of it.
  e.ReportStatus(kStatusSystemError, reason, status_code::kError, 0);
  e.AddToLog("Unable to open " + what + ": " + reason);
}

int TDizUvoded::HandleActions() {
  int result = 0;
  const IniDocument& doc = m_in->ControlDocument();

  const std::string msg = doc.ReadMultiLine("action", "msg");
  if (!msg.empty()) {
    ReportStatus(kStatusMessageInstruction, "", status_code::kInformation, 0);
    Ui().ShowInformation(msg, "");
  }

  const std::string htmldlg = ReadPathKey(doc, "action", "htmldlg");
  if (!htmldlg.empty()) {
    ReportStatus(kStatusHtmlDialogInstruction, "", status_code::kHtmlDialog, 0);
    // Nothing of the update is on screen yet that the page could belong to.
    Ui().ShowHTMLDialog(htmldlg, DialogOwner::None);
  }

  const std::string runbefore = ReadPathKey(doc, "action", "runbefore");
  std::string runbeforeparam = doc.ReadString("action", "runbeforeparam");
  DoSetAppParamBefore(runbeforeparam);
  if (!runbefore.empty()) m_in->StartActionProgram(runbefore, runbeforeparam);

  if (OnCustomProcess) {
    OnCustomProcess(*this, doc.ReadString("custom", "processmsg"),
                    doc.ReadString("custom", "processparam"));
  }

  const std::string showURL = ReadPathKey(doc, "action", "showURL");
  if (!showURL.empty()) {
    ReportStatus(kStatusUrlShowInstruction, "", status_code::kInformation, 0);
    const std::string address = MakeProxyUrl(showURL, ProxyUserID(), ProxyPassword());
    std::string error;
    if (!platform::SpawnDetached("iexplore.exe", {"-new", address}) &&
        !platform::OpenWithDefaultHandler(address, &error)) {
      m_in->ReportActionFailure(HideURLInLogFile() ? "showURL" : showURL, error);
    }
  }

  const std::string query = doc.ReadMultiLine("action", "query");
  if (!query.empty()) {
    ReportStatus(kStatusQueryInstruction, "", status_code::kInformation, 0);
    if (!Ui().AskYesNo({query, "", MessageIcon::Information, QuestionButton::Yes})) {
      FRun.FAppClose = false;
      result = -1;
    }
  }

  if (FCancelled) result = -1;
  return result;
}

int TDizUvoded::UpdateActions() {
  if (FCancelled) return -1;
  int result = 0;
  if (PostUpdateInfo().Enabled()) {
    bool allowPost = true;
    if (OnBeforePost) OnBeforePost(*this, allowPost);
    if (allowPost) {
      DoPostUpdateInfo();
      bool allowPostResult = true;
      if (OnProcessPostResult) OnProcessPostResult(*this, allowPostResult);
      if (!allowPostResult) return -1;
    }
  }

  // An installation whose files did not all arrive is not at the new date: the next run must
  // not take it for current.
  if (FVersionState.FSaveUpdate && FRun.FFailedFiles.empty())
    UpdateDatePut(FVersionState.FNewVersionDate);

  const IniDocument& doc = m_in->ControlDocument();
  const std::string updateURL = doc.ReadString("action", "updateURL");
  if (!updateURL.empty()) {
    ReportStatus(kStatusUrlRedirectionInstruction, "", status_code::kInformation, 0);
    URLPut(updateURL);
  }

  if (Utility() && ApplyPatch()) ExtractPatcher();

  const std::string runafter = ReadPathKey(doc, "action", "runafter");
  std::string runafterparam = doc.ReadString("action", "runafterparam");
  DoSetAppParamAfter(runafterparam);
  if (!runafter.empty()) m_in->StartActionProgram(runafter, runafterparam);

  ReportStatus(kStatusFinishedControlFile, "", status_code::kInformation, 0);
  return result;
}

void TDizUvoded::DoSuccess() {
  if (OnSuccess) OnSuccess(*this);
}

void TDizUvoded::DoThreadUpdate(bool InitPath) {
  (void)DoThreadRun([InitPath](TDizUvoded& e) { e.DoUpdate(InitPath); });
}

bool TDizUvoded::DoThreadRun(std::function<void(TDizUvoded&)> steps) {
  return m_in->StartWorker(std::move(steps), true, [this](std::exception_ptr failure) {
    const std::shared_ptr<std::atomic<bool>> alive = m_in->m_alive;
    // An error ends the worker, but its message must still reach the user.
    if (failure && UpdateUpdate() != wuuSilent) Ui().ShowError(m_in->FailureText(failure), "");
    // The error box runs its own loop, in which the host may have destroyed the engine.
    if (!*alive) return;
    m_in->ThreadTerminated();
  });
}

bool TDizUvoded::DoThreadStep(std::function<void(TDizUvoded&)> step,
                              std::function<void(std::exception_ptr)> then) {
  return m_in->StartWorker(std::move(step), false,
                           [this, then = std::move(then)](std::exception_ptr failure) {
                             m_in->FThreaded = false;
                             // then may destroy the engine: nothing of it is touched afterwards.
                             if (then) then(failure);
                           });
}

std::string TDizUvoded::Internal::FailureText(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
  }
  return "Unknown error in the update thread";
}

bool TDizUvoded::Internal::StartWorker(std::function<void(TDizUvoded&)> work, bool newRun,
                                       std::function<void(std::exception_ptr)> finish) {
  // Waiting here for the run to end would hang: its worker may be waiting for this thread to
  // answer a question. The running update is left alone.
  if (FThreaded) {
    e.ReportStatus(kStatusSystemError, "An update is already running", status_code::kError, 0);
    return false;
  }
  // The completion belongs on the UI thread. Run on the worker instead, it would call the
  // host's handlers where they do not expect to be, and a handler that destroys the engine
  // would have the worker wait for itself.
  if (e.m_dispatcher == &m_nullDispatcher) {
    e.ReportStatus(kStatusSystemError, "A threaded update needs a UI thread to finish on",
                   status_code::kError, 0);
    return false;
  }
  // The last worker handed over its completion as its last act, so joining it is quick.
  if (m_worker.joinable()) m_worker.join();
  FThreaded = true;
  if (newRun) e.FCancelled = false;
  std::shared_ptr<std::atomic<bool>> alive = m_alive;
  m_workerRunning = true;
  m_worker = std::thread([this, work = std::move(work), finish = std::move(finish), alive] {
    std::exception_ptr failure;
    try {
      work(e);
    } catch (...) {
      failure = std::current_exception();
    }
    // The worker asks nothing more; only the hand-over of its completion is left, which does
    // not wait for the UI thread.
    m_workerRunning = false;
    e.Dispatcher().RunOnUiThread([this, alive, failure, finish] {
      if (!*alive) return;
      // The worker has nothing left but to return: it is gone before what follows it runs, so
      // a caller may take down what the worker posted through.
      if (m_worker.joinable()) m_worker.join();
      finish(failure);
    });
  });
  return true;
}

void TDizUvoded::Internal::ThreadTerminated() {
  // A host may destroy the engine from its handler once the run is done: the handler runs
  // from a copy, and nothing after it touches a destroyed engine.
  const std::shared_ptr<std::atomic<bool>> alive = m_alive;
  if (const TDizUvodedThreadDone done = e.OnThreadUpdateDone) done(e);
  if (!*alive) return;
  FThreaded = false;
  e.ReportStatus(kStatusThreadedUpdateDone, "", status_code::kProgress, 0);
  if (e.AppNeedsRestart()) {
    e.ReportStatus(kStatusRestartAfterThreadedUpdate, "", status_code::kProgress, 0);
    e.DoRestart();
  }
}

void TDizUvoded::StopThreadedRun() {
  if (!m_in->m_worker.joinable()) return;
  // A worker that has finished asks nothing more: it is joined without a word to the UI
  // services, which the host may already have taken down.
  if (!m_in->m_workerRunning) {
    m_in->m_worker.join();
    return;
  }
  // This thread will not answer the worker any more, so what it asks, now or on its way out,
  // gets the declined answer; then the wait for it ends.
  Cancel();
  const std::thread::id worker = m_in->m_worker.get_id();
  Ui().DeclineCallsFrom(worker);
  m_in->m_worker.join();
  // The id may be given to a later thread.
  Ui().AcceptCallsFrom(worker);
}

}  // namespace quilvo
