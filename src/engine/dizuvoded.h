// TDizUvoded: the update engine a host window owns and configures.
//
// The host sets the published properties and assigns the events, then calls DoUpdate (or the
// lighter NewVersionAvailable). Each step of a run is a virtual member, called through the
// virtual table, so a descendant can replace any step. Everything the engine reports goes out
// through ReportStatus. Dialogs, questions and the progress window go through the UiServices
// the owner provides; folders and the environment come from a platform::SystemEnv.
//
// Threading: an engine belongs to the thread that made it and runs one update at a time.
// Nothing here is locked. The process-wide log file name is the one shared value.
//
// What the engine keeps for itself, and the helpers of its steps, are in engine_internal.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/companions.h"
#include "engine/component.h"
#include "engine/engine_types.h"
#include "engine/events.h"
#include "engine/file_list.h"
#include "engine/log_file.h"
#include "engine/properties.h"
#include "engine/run_state.h"
#include "engine/types.h"
#include "platform/system_env.h"
#include "signing/minisign.h"

namespace quilvo {

class AppLifecycle;
class IniDocument;
class UiDispatcher;
class UiServices;

class TDizUvoded : public TComponent {
 public:
  explicit TDizUvoded(TComponent* aOwner = nullptr);
  ~TDizUvoded() override;

  // The host's services. The engine does not own them; they must outlive it. Passing null
  // restores the defaults (no user interface, no UI thread, an application that is never
  // asked to end; the real machine).
  void SetUiServices(UiServices* ui);
  UiServices& Ui() const { return *m_ui; }
  void SetUiDispatcher(UiDispatcher* dispatcher);
  UiDispatcher& Dispatcher() const { return *m_dispatcher; }
  void SetAppLifecycle(AppLifecycle* lifecycle);
  AppLifecycle& Lifecycle() const { return *m_lifecycle; }
  void SetSystemEnv(platform::SystemEnv* env);
  platform::SystemEnv& Env() const { return *m_env; }

  // ---- Published properties --------------------------------------------------------------
  const std::string& Agent() const { return FProps.FAgent; }
  void SetAgent(const std::string& v) { FProps.FAgent = v; }
  bool ApplyPatch() const { return FProps.FApplyPatch; }
  void SetApplyPatch(bool v) { FProps.FApplyPatch = v; }
  TDizUvodedAuthentication Authenticate() const { return FProps.FAuthenticate; }
  void SetAuthenticate(TDizUvodedAuthentication v) { FProps.FAuthenticate = v; }
  bool AutoRestart() const { return FProps.FAutoRestart; }
  void SetAutoRestart(bool v) { FProps.FAutoRestart = v; }
  TDizUvodedCertCheck CertCheck() const { return FProps.FCertCheck; }
  void SetCertCheck(TDizUvodedCertCheck v) { FProps.FCertCheck = v; }
  const std::string& DateFormat() const { return FProps.FDateFormat; }
  void SetDateFormat(const std::string& v) { FProps.FDateFormat = v; }
  char DateSeparator() const { return FProps.FDateSeparator; }
  void SetDateSeparator(char v) { FProps.FDateSeparator = v; }
  bool ExtractCAB() const { return FProps.FExtractCAB; }
  void SetExtractCAB(bool v) { FProps.FExtractCAB = v; }
  bool ExistingConnection() const { return FProps.FExistingConnection; }
  void SetExistingConnection(bool v) { FProps.FExistingConnection = v; }
  bool ForceUpdate() const { return FProps.FForceUpdate; }
  void SetForceUpdate(bool v) { FProps.FForceUpdate = v; }
  // Keeps every listed file in the run, whatever its date, version, size or checksum says (a
  // repair reinstalls them all). ForceUpdate skips only the check of the whole update.
  bool ForceFiles() const { return FProps.FForceFiles; }
  void SetForceFiles(bool v) { FProps.FForceFiles = v; }
  // All or nothing: each change of the file step is journaled first (platform/update_journal.h);
  // a failed file or a cancel undoes all the run changed (report 988) and stores nothing. A
  // completed run is kept for UndoLastUpdate; the restart helper journals its components into
  // it and watches the restarted application for StartCheckTime ms. Off (the default): a failed
  // file does not stop the others. Every run first undoes what a killed one left (report 989).
  bool Atomic() const { return FProps.FAtomic; }
  void SetAtomic(bool v) { FProps.FAtomic = v; }
  // On (the default): over HTTP(S) the last control file is kept with its validator and asked
  // for conditionally; a 304 reuses it with a fresh download's reports and checks.
  bool ConditionalChecks() const { return FProps.FConditionalChecks; }
  void SetConditionalChecks(bool v) { FProps.FConditionalChecks = v; }
  // On (the default): a download over HTTP(S) or FTP that breaks off keeps what arrived, with
  // the server's validator, in the installation's state folder; the next retrieval of that
  // address asks only for the rest (Range with If-Range, or REST) and checks the whole file.
  bool ResumeDownloads() const { return FProps.FResumeDownloads; }
  void SetResumeDownloads(bool v) { FProps.FResumeDownloads = v; }
  // How many of a run's files are fetched at once over HTTP(S) (1, the default: one after
  // another). With more, the files ahead are fetched while earlier ones are checked and
  // installed, over connections that are kept and reused (shared under HTTP/2); checking,
  // installing and every report keep the list's order, and OnTotalProgress tells the total.
  int Parallel() const { return FProps.FParallel; }
  void SetParallel(int n) { FProps.FParallel = n < 1 ? 1 : n > kMaxParallel ? kMaxParallel : n; }
  static constexpr int kMaxParallel = 16;
  // How long the restart helper watches the application it started after an all-or-nothing
  // update: when it ends with a failure status or by a signal within this time, the update is
  // undone and the old application started. Milliseconds; 0 watches nothing.
  int StartCheckTime() const { return FProps.FStartCheckTime; }
  void SetStartCheckTime(int ms) { FProps.FStartCheckTime = ms < 0 ? 0 : ms; }
  // A function that fetches the text at an http or https address as this engine's transfers
  // would: its agent, proxy and proxy credentials, time-outs and certificate policy as they are
  // now, in a session of its own. It holds copies of them, so it may run on any thread, during
  // a run too, and after the engine is gone. At most maxBytes; it throws std::runtime_error with
  // the reason otherwise. For windows that show a page the control file names.
  std::function<std::string(const std::string& url)> TextFetcher(int64_t maxBytes) const;
  // Undoes the last completed all-or-nothing update of the installation, with its restart
  // helper's part and its stored update date, under the installation's run lock. True when it
  // was undone (report 991); false when none is kept (992) or something could not be put back
  // (990).
  bool UndoLastUpdate();
  // The maker's public keys. With at least one, a control file is used only when its
  // signature ("<address>.minisig") verifies with the key of its id over the bytes fetched,
  // its serial is not below the highest accepted before and it has not expired; every listed
  // file must carry a "sha256=" that its downloaded bytes match. Empty (the default): none of
  // this is checked. Several keys let a maker rotate them.
  const std::vector<signing::PublicKey>& PublicKeys() const { return FProps.FPublicKeys; }
  // A what's-new or licence text was refused because its bytes are not those signed: the run
  // does not go on without it.
  bool TextRefused() const;
  // Where this installation keeps its rollout slice (a number 0 to 99, drawn once, value
  // "bucket" in the user's settings store): a release with "rollout=P" is offered to it while
  // the slice is below P.
  std::string RolloutSettingsSection();
  void SetPublicKeys(std::vector<signing::PublicKey> v) { FProps.FPublicKeys = std::move(v); }
  const std::string& FTPDirectory() const { return FProps.FFTPDirectory; }
  void SetFTPDirectory(const std::string& v) { FProps.FFTPDirectory = v; }
  bool FTPPassive() const { return FProps.FFTPPassive; }
  void SetFTPPassive(bool v) { FProps.FFTPPassive = v; }
  const std::string& Host() const { return FProps.FHost; }
  void SetHost(const std::string& v) { FProps.FHost = v; }
  bool HTTPKeepAliveAuthentication() const { return FProps.FHTTPKeepAliveAuthentication; }
  void SetHTTPKeepAliveAuthentication(bool v) { FProps.FHTTPKeepAliveAuthentication = v; }
  bool KeepIntermediateFiles() const { return FProps.FKeepIntermediateFiles; }
  void SetKeepIntermediateFiles(bool v) { FProps.FKeepIntermediateFiles = v; }
  const std::string& LanguageID() const { return FProps.FLanguageID; }
  void SetLanguageID(const std::string& v) { FProps.FLanguageID = v; }
  bool Logging() const { return FProps.FLogging; }
  void SetLogging(bool v) { FProps.FLogging = v; }
  const std::string& LogFileName() const { return FProps.FLogFileName; }
  // Also sets the process-wide log file name.
  void SetLogFileName(const std::string& v);
  TLastURLEntry& LastURLEntry() const { return *FProps.FLastURLEntry; }
  const std::string& Password() const { return FProps.FPassword; }
  void SetPassword(const std::string& v) { FProps.FPassword = v; }
  int Port() const { return FProps.FPort; }
  void SetPort(int v) { FProps.FPort = v; }
  TPostUpdateInfo& PostUpdateInfo() const { return *FProps.FPostUpdateInfo; }
  const std::string& Proxy() const { return FProps.FProxy; }
  void SetProxy(const std::string& v) { FProps.FProxy = v; }
  const std::string& ProxyUserID() const { return FProps.FProxyUserID; }
  void SetProxyUserID(const std::string& v) { FProps.FProxyUserID = v; }
  const std::string& ProxyPassword() const { return FProps.FProxyPassword; }
  void SetProxyPassword(const std::string& v) { FProps.FProxyPassword = v; }
  bool ShowDownloadProgress() const { return FProps.FShowDownloadProgress; }
  void SetShowDownloadProgress(bool v) { FProps.FShowDownloadProgress = v; }
  const std::string& Signature() const { return FProps.FSignature; }
  void SetSignature(const std::string& v) { FProps.FSignature = v; }
  bool SignatureCheck() const { return FProps.FSignatureCheck; }
  void SetSignatureCheck(bool v) { FProps.FSignatureCheck = v; }
  const std::string& TempDirectory() const { return FProps.FTempDirectory; }
  void SetTempDirectory(const std::string& v) { FProps.FTempDirectory = v; }
  const std::string& TimeFormat() const { return FProps.FTimeFormat; }
  void SetTimeFormat(const std::string& v) { FProps.FTimeFormat = v; }
  int TimeOut() const { return FProps.FTimeOut; }
  void SetTimeOut(int v) { FProps.FTimeOut = v; }
  int ReceiveTimeOut() const { return FProps.FReceiveTimeOut; }
  void SetReceiveTimeOut(int v) { FProps.FReceiveTimeOut = v; }
  // The longest a single transfer may take, in milliseconds; 0 (the default): no limit.
  int MaxTransferTime() const { return FProps.FMaxTransferTime; }
  void SetMaxTransferTime(int v) { FProps.FMaxTransferTime = v; }
  char TimeSeparator() const { return FProps.FTimeSeparator; }
  void SetTimeSeparator(char v) { FProps.FTimeSeparator = v; }
  TDizUvodedType UpdateType() const { return FProps.FUpdateType; }
  void SetUpdateType(TDizUvodedType v) { FProps.FUpdateType = v; }
  TDizUvodedConnect UpdateConnect() const { return FProps.FUpdateConnect; }
  void SetUpdateConnect(TDizUvodedConnect v) { FProps.FUpdateConnect = v; }
  TDizUvodedUpdate UpdateUpdate() const { return FProps.FUpdateUpdate; }
  void SetUpdateUpdate(TDizUvodedUpdate v) { FProps.FUpdateUpdate = v; }
  const std::string& URL() const { return FProps.FURL; }
  void SetURL(const std::string& v) { FProps.FURL = v; }
  bool HideURLInLogFile() const { return FProps.FHideURLInLogFile; }
  void SetHideURLInLogFile(bool v) { FProps.FHideURLInLogFile = v; }
  const std::string& UserID() const { return FProps.FUserID; }
  void SetUserID(const std::string& v) { FProps.FUserID = v; }
  bool UseCRC32() const { return FProps.FUseCRC32; }
  void SetUseCRC32(bool v) { FProps.FUseCRC32 = v; }
  bool UseWinTempDir() const { return FProps.FUseWinTempDir; }
  void SetUseWinTempDir(bool v) { FProps.FUseWinTempDir = v; }
  TDizUvodedUtility* Utility() const { return FProps.FUtility; }
  void SetUtility(TDizUvodedUtility* v);
  TDizUvodedVersionCheck VersionCheck() const { return FProps.FVersionCheck; }
  void SetVersionCheck(TDizUvodedVersionCheck v) { FProps.FVersionCheck = v; }
  std::string Version() const { return kEngineVersion; }
  void SetVersion(const std::string&) {}  // the engine's version cannot be changed

  // ---- Events ------------------------------------------------------------------------------
  TDizUvodedFileProgress OnFileProgress;
  TDizUvodedTotalProgress OnTotalProgress;
  TDizUvodedFileDownloaded OnFileDownloaded;
  TDizUvodedFileVersionCheck OnFileVersionCheck;
  TDizUvodedProcessPostResult OnProcessPostResult;
  TDizUvodedBeforePost OnBeforePost;
  TDizUvodedProgress OnProgress;  // kept for handlers written against it; never raised
  TDizUvodedProgressCancel OnProgressCancel;
  TDizUvodedStatus OnStatus;
  TDizUvodedThreadDone OnThreadUpdateDone;
  TDizUvodedRestart OnAppRestart;
  TDizUvodedEvent OnAppDoClose;
  TDizUvodedBeforeDownload OnBeforeFileDownload;
  TDizUvodedCustomValidate OnCustomValidate;
  TDizUvodedBeforeUrlToFile OnBeforeUrlToFile;
  TDizUvodedCustomProcess OnCustomProcess;
  TDizUvodedFileList OnGetFileList;
  TDizUvodedConvertPrefix OnConvertPrefix;
  TDizUvodedSetParams OnSetAppParams;
  TDizUvodedSetParams OnSetAppParamAfter;
  TDizUvodedSetParams OnSetAppParamBefore;
  TDizUvodedTextDownloaded OnDownloadedWhatsNew;
  TDizUvodedTextDownloaded OnDownloadedEULA;
  TDizUvodedFileNameFromURL OnFileNameFromURL;
  TNotifyEvent OnSuccess;

  // ---- Public read-only state --------------------------------------------------------------
  const std::string& ControlFileName() const { return FRun.FControlFileName; }
  TDateTime NewVersionDate() const { return FVersionState.FNewVersionDate; }
  TDateTime CurVersionDate() const { return FVersionState.FCurVersionDate; }
  const std::string& CurVersionInfo() const { return FVersionState.FCurVersionInfo; }
  const std::string& NewVersionInfo() const { return FVersionState.FNewVersionInfo; }
  const std::string& UpdateDescription() const { return FVersionState.FUpdateDescription; }
  TFileList& FileList() const;
  bool Cancelled() const { return FCancelled; }
  bool InProgress() const;
  bool AppNeedsRestart() const { return FRun.FAppClose && !FCancelled && FRun.FAppCompsIncluded; }
  bool AppSilentRestart() const { return FRun.Restart.FSilentRestart; }
  // What the restart hand-off of the last run is to do.
  const TRestartPlan& RestartPlan() const { return FRun.Restart; }
  // The file names of the listed files that the last run's file step could not put in place
  // (download, move, expansion or unpacking failed), in the order of the list.
  const std::vector<std::string>& FailedFiles() const { return FRun.FFailedFiles; }
  // The folder of the current run's downloads in the private temporary folder, or of the last
  // run when none is going ("" before the first). Each run gets a fresh one; it is removed
  // when the run ends, unless the run leaves application components for the restart.
  const std::string& RunTempFolder() const;
  // The process the restart helper waits for before it installs anything: 0 (the default)
  // is this process, the host that ends after the hand-off. A front end that updates another
  // running program on its behalf names that program's process here.
  long long HostProcessId() const { return FProps.FHostProcessId; }
  void SetHostProcessId(long long pid) { FProps.FHostProcessId = pid; }

  // The bounds of one run, for callers that drive the steps one by one (DoUpdate,
  // NewVersionAvailable and NewWhatsNew call them themselves). BeginRun takes the lock of the
  // installation (and of an explicit TempDirectory), removes what killed runs left, and makes
  // the run's own folder; false, with a status report, when another run holds the lock or
  // the folder cannot be made. EndRun releases all of it. Calls nest: only the outermost pair
  // counts.
  [[nodiscard]] bool BeginRun();
  void EndRun();
  Pointer HintConnect() const;
  bool UACEnabled() const { return true; }

  // ---- The update run ------------------------------------------------------------------------
  // A whole update. With InitPath the program's folder becomes the working folder first.
  // Throws std::runtime_error("No host specified") in FTP mode without a Host.
  void DoUpdate(bool InitPath = true);
  // Only whether an update exists; downloads nothing but the control file (and the what's-new
  // text when OnDownloadedWhatsNew is assigned). Throws like DoUpdate.
  bool NewVersionAvailable(bool InitPath = true);
  // The what's-new text on its own; null when there is none or it is rich text.
  std::unique_ptr<TStringList> NewWhatsNew(bool showdialog);
  // DoUpdate on a worker thread; returns at once. The completion (OnThreadUpdateDone, statuses
  // 960/961, the restart hand-off) runs on the UI thread through UiDispatcher::RunOnUiThread.
  // Without a dispatcher (SetUiDispatcher) there is no UI thread to finish on: nothing starts,
  // and status 976 says so (StatusCode 1); DoUpdate is the call for a caller without one.
  // A threaded run lasts until that completion has run. A call while one lasts starts nothing,
  // leaves the run alone and reports status 976 "An update is already running" (StatusCode 1).
  // Destroying the engine during a threaded run cancels it, declines its questions (see
  // UiServices::DeclineCallsFrom) and waits for its worker; the completion then never runs.
  void DoThreadUpdate(bool InitPath = true);
  // The same for any sequence of the engine's steps, run on the worker as one threaded run
  // (a host's check and then its update: NewVersionAvailable, then DoUpdate). An exception
  // that leaves steps is shown as DoThreadUpdate shows it; steps that want it for themselves
  // catch it.
  // True when the run started (false: one is running, or there is no dispatcher; reported).
  bool DoThreadRun(std::function<void(TDizUvoded&)> steps);
  // One step of a window-driven run: step on the worker, then `then` on the UI thread with
  // what step threw (not when the engine is gone). No completion of a whole run (no
  // OnThreadUpdateDone, 960/961, restart or reset of Cancelled): the caller brackets its steps
  // with BeginRun/EndRun. Starts and refuses as DoThreadRun does.
  bool DoThreadStep(std::function<void(TDizUvoded&)> step,
                    std::function<void(std::exception_ptr)> then);
  // The actions after the files: post report, update date, redirection, runafter.
  int UpdateActions();
  void DoSuccess();
  // Asks the current run to stop; may be called from any thread.
  void Cancel() { FCancelled = true; }
  // POSTs PostUpdateInfo.Data to Server, port 80, object Action; the answer goes to PostResult.
  void DoPostUpdateInfo();

  // ---- Connection state and URL retrieval (connection.cpp, url_retrieval.cpp) --------------
  // True when URL names 127.0.0.1 or the machine has a route to the Internet.
  bool Connected();
  // The connection flags (kConnectionLan) when connected, else -1.
  int ConnectionType();
  // Ends a dial-up connection; there is none to end on this platform.
  void HangUp();
  // Shows the page at URL s in the UI's modal HTML dialog, owned by the host's window; throws
  // std::runtime_error when the dialog service fails.
  void ShowHTMLDialog(const std::string& s);
  static constexpr int kConnectionLan = 0x02;
  // Fetches url into the folder tgt as tgt + URLtoFile(url) (file mode: tgt may also be the
  // whole target path) over the transport of UpdateType, on the connection hfile (HintConnect).
  // The target is replaced only by a complete file. True when it is in place. Throws
  // std::runtime_error when the temporary file of a network transfer cannot be written.
  bool URLGetFile(Pointer hfile, const std::string& url, const std::string& tgt, bool uncompress);
  // The file name of a URL (after the last "/", "\", "?"), as OnFileNameFromURL may change it.
  std::string URLtoFile(const std::string& url);
  // The host part of a URL: after "://", before the first "/" or "\".
  static std::string URLToDomain(const std::string& url);
  // url with the proxy credentials put in front of the host (http:// URLs only).
  static std::string MakeProxyUrl(const std::string& url, const std::string& proxyuser,
                                  const std::string& proxypwd);

  // ---- Status channel and log (status_log.cpp) ---------------------------------------------
  // Appends s as one line of the log, whether Logging is on or not.
  void AddToLog(const std::string& s);
  // Appends line and CR LF to the log file with one open, write and close. The file's path is
  // resolved anew for each line (LogFilePath); its folder is made when missing. A line that
  // cannot be written is dropped: the log never stops a run.
  void WriteLogLine(const std::string& line);
  // Reports the pending failure (see LastErrorSource) as status 976 with its text, at most
  // 1024 characters. With no OnStatus handler and UpdateUpdate not wuuSilent, the text is also
  // shown in an error box. Does nothing when no failure is pending.
  void Error();
  // An empty source restores the default (errno and its system text).
  void SetLastErrorSource(LastErrorSource source);

  // ---- Stored update date, version texts and file versions --------------------------------
  // The date of the last installed update: from the settings store when LastURLEntry names
  // a key and section (and then FVersionState.FSaveUpdate is set), else the modification time of
  // the update's local file, else 1 January 1980.
  TDateTime UpdateDateGet();
  // Stores dt as LastDate (and LastTime unless it is midnight) when LastURLEntry names a key
  // and section and Save is set. Failures are silent.
  void UpdateDatePut(TDateTime dt);
  // A date and an optional time of the control file, read with DateFormat/DateSeparator and
  // TimeFormat/TimeSeparator; a part that does not parse adds nothing to 1 January 1980.
  TDateTime StrToUpdateDate(const std::string& date, const std::string& time) const;
  // "2.4.2.0", "2,4,2,0", "2.4", "7" and the like; anything else is the unknown version.
  static tfvi StrToVersion(const std::string& s);
  // Four unsigned parts joined by "."; the unknown version is 65535.65535.65535.65535.
  static std::string VersionToStr(const tfvi& v);
  // The file version from the file's version block (PE resource or ELF section); unknown when
  // it has none or cannot be read.
  static tfvi GetFileVersion(const std::string& FileName);

  // ---- Folders, prefixes, files and texts -------------------------------------------------
  // Replaces every braced folder name ({APP}, {TMP}, ...) in s; see ConvertPrefix.
  std::string ExpandPrefixes(const std::string& s);
  // The temporary folder, ending with a separator unless empty.
  std::string WinTempDir();
  // "t" with a separator appended unless empty or already ending with one.
  static std::string AddBackslash(const std::string& t);
  // A folder's text made into a valid, non-empty path of the folder (see prefixes.cpp).
  static std::string NormalizeFolder(const std::string& t);
  std::string DocumentsFolder() const;
  std::string LocalAppDataFolder() const;
  std::string CommonAppDataFolder() const;
  std::string ProgramFilesFolder() const;
  std::string GetEnvVar(const std::string& name) const;
  // Creates the folder and its missing parents; true for an empty path.
  bool ForceFolders(const std::string& path);
  // Rich text when the first five bytes read "{\rtf" in any case; the position returns to 0.
  static bool IsRTF(TMemoryStream& ms);

  // ---- Virtual steps, in slot order ----------------------------------------------------------
  virtual int EULADialog(TMemoryStream& ms);
  virtual void ReportStatus(int Ident, const std::string& Param, int StatusCode, int ErrCode);
  virtual void ExtractUpdater();
  virtual void ExtractPatcher();
  virtual bool IsNewVersion(std::string& NewVersion, std::string& LocalFile, int NewSize,
                            int NewCheckSum);
  virtual void ReportFileProgress(const std::string& FileName, int Pos, int Size);
  virtual void CheckCancel(bool& Cancel);
  virtual void DoSetAppParamBefore(std::string& AppParams);
  virtual void DoSetAppParamAfter(std::string& AppParams);
  virtual void CustomProcess(const std::string& fn);
  virtual int WhatsNewDialog(TMemoryStream& ms);
  virtual void DoRestart();
  virtual int StartConnection();
  virtual int StopConnection();
  virtual int FTPConnect();
  virtual std::string GetControlFileURL();
  virtual int GetControlFile();
  virtual int DoVersionCheck();
  virtual int HandleActions();
  virtual std::unique_ptr<TStringList> GetWhatsNew();
  virtual std::unique_ptr<TMemoryStream> GetWhatsNewStream();
  virtual std::unique_ptr<TStringList> GetEULA();
  virtual std::unique_ptr<TMemoryStream> GetEULAStream();
  virtual std::string GetOSVersion();
  virtual std::string GetIDE();
  virtual std::string GetIEVersion();
  virtual std::string GetInstalledIDEs();
  virtual int GetFileDetails();
  virtual int ProcessFileDetails();
  virtual int GetFileUpdates();
  virtual void ConvertPrefix(const std::string& prefix, std::string& s);

  // ---- Last URL and the control file -------------------------------------------------------
  // The control-file address stored by an earlier run's redirection; empty when none, and
  // always empty unless LastURLEntry has Save, a Key and a Section (last_url.cpp).
  std::string URLGet();
  // Stores url as "LastURL" under Key\Section of LastURLEntry's root, under the same guard.
  void URLPut(const std::string& url);
  // Reads a key of kind path: the text with its folder prefixes expanded.
  std::string ReadPathKey(const IniDocument& doc, const std::string& section,
                          const std::string& key);
  // Fills FileList from the "files" and "fileN" sections, one entry per number up to count.
  void ReadFileEntries(const IniDocument& doc);

 protected:
  void Notification(TComponent* aComponent, TOperation operation) override;

  // The download window exists between these two calls.
  void OpenProgressForm();
  void CloseProgressForm();
  // The run in progress or the last one.
  TRunState FRun;
  // What the last version check found; DoUpdate's reset of FRun leaves it.
  TVersionState FVersionState;
  std::atomic<bool> FCancelled{false};
  std::unique_ptr<TProgressForm> FProgressForm;
  void SetActiveItem(int index);
  // On the UI thread: cancels a threaded run that still lasts, declines what its worker asks
  // and waits for the worker to end. The destructor does this; a descendant whose steps use
  // its own members calls it first in its own destructor.
  void StopThreadedRun();

 private:
  // The engine's own state and the helpers of its steps (engine/engine_internal.h).
  class Internal;
  std::unique_ptr<Internal> m_in;
  UiServices* m_ui;
  UiDispatcher* m_dispatcher;
  AppLifecycle* m_lifecycle;
  platform::SystemEnv* m_env;
  TPublishedProperties FProps;
};

}  // namespace quilvo
