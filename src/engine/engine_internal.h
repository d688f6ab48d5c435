// The engine's own half: the state behind its runs, transfers and threaded runs, and the
// helpers its steps share. Only the engine's .cpp files include this; a host sees the public
// face in engine/dizuvoded.h alone, which keeps <thread> and the UI interfaces out of it.
//
// The helpers are members of TDizUvoded::Internal and reach the engine through `e`. They are
// defined beside the steps that use them: connection.cpp, url_retrieval.cpp, file_install.cpp,
// trust.cpp, texts.cpp, run_scope.cpp, restart.cpp, status_log.cpp, update_date.cpp and
// update_run.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/dizuvoded.h"
#include "engine/log_file.h"
#include "engine/user_interaction.h"

namespace quilvo {

namespace platform {
class SettingsStore;
class StagedFile;
}  // namespace platform

namespace transfer {
struct ClientError;
class Request;
struct SessionOptions;
}  // namespace transfer

class TDizUvoded::Internal {
 public:
  explicit Internal(TDizUvoded& engine) : e(engine) {}
  Internal(const Internal&) = delete;
  Internal& operator=(const Internal&) = delete;

  // The engine this half belongs to.
  TDizUvoded& e;

  // ---- Connection and run state ------------------------------------------------------------
  Pointer FHint = nullptr;
  Pointer FHintConnect = nullptr;
  bool FDialed = false;
  bool FInProgress = false;  // StartConnection opened the run's connection; StopConnection ends it
  std::atomic<bool> FThreaded{false};  // a threaded run lasts; read by its worker

  // ---- Settings and log (update_date.cpp, status_log.cpp) ----------------------------------
  // The process-wide log file name resolved with this engine's documents and program folders.
  std::string LogFilePath() const;
  // The settings store of a root, as this engine's SystemEnv places it.
  platform::SettingsStore SettingsStoreFor(TLastURLReg root) const;
  // Where Error() takes the pending failure from; empty: errno and its system text.
  LastErrorSource m_lastErrorSource;

  // ---- Transfers (connection.cpp, url_retrieval.cpp) ---------------------------------------
  // In FTP mode, opens the FTP connection (reporting a failure through Error). With
  // requireHost, a missing Host closes the session and throws "No host specified".
  void ConnectFtp(bool requireHost);
  // The opening of one retrieval over FTP or HTTP(S): request holds the open transfer and
  // size its announced length. False when the retrieval has failed and said why; an empty
  // request with true is a failure the caller reports with error.
  bool OpenFtpRequest(Pointer hfile, const std::string& name, transfer::ClientError& error,
                      std::unique_ptr<transfer::Request>& request, int64_t& size);
  // The session settings of this engine's transfers.
  transfer::SessionOptions SessionSettings() const;
  bool OpenHttpRequest(Pointer hfile, const std::string& netUrl, transfer::ClientError& error,
                       std::unique_ptr<transfer::Request>& request, int64_t& size);
  // Reads an open transfer into file with progress and cancel checks, and at most limit
  // bytes (0: any number). False, with the failure reported, when it failed, was cancelled or
  // got a length other than the announced one; *gotBytes tells whether any byte came.
  // The body goes on from byte start of a resumed download (the bytes before it are in file).
  struct ReceivedBody {
    bool gotBytes = false;   // any byte came
    int64_t bytes = 0;       // in file now, those before start included
    bool resumable = false;  // broken off (cut, failed read, cancel): what came may be kept
  };
  bool ReceiveBody(transfer::Request& request, platform::StagedFile& file, const std::string& url,
                   const std::string& target, int64_t size, int64_t limit, int64_t start,
                   ReceivedBody* out);
  void ReportTooLarge(const std::string& url, int64_t limit);
  // The Basic authorization header of the engine's credentials, when it has any.
  void AddCredentials(std::vector<std::string>& headers) const;
  // Where a retrieval writes its temporary file.
  std::string DownloadFolder() const;
  // While set, a retrieval fetches a file the engine reads back and deletes itself (the
  // control file, its signature, a text): it is written as scratch, without a flush.
  bool m_scratchDownload = false;
  // Fetches url into folder as scratch (see above).
  bool FetchScratch(const std::string& url, const std::string& folder);
  // Puts a downloaded file in its place at target and unpacks it when asked; false (with the
  // failure reported) when it cannot be put there, else gotBytes.
  bool PlaceDownload(platform::StagedFile& temp, const std::string& target, const std::string& tgt,
                     bool uncompress, bool gotBytes);
  // The file-mode transport: a copy of src to dst through a temporary file.
  bool CopyLocalFile(const std::string& src, const std::string& dst);
  // Expands an LZ file or extracts a cabinet after a retrieval when uncompress is set.
  // anyCabInPath: a path with ".CAB" anywhere is a cabinet, and its extraction is reported
  // (the hook and file paths); else only the extension ".CAB" counts.
  void PostProcessDownload(const std::string& path, const std::string& tgt, bool uncompress,
                           bool anyCabInPath);
  // The Internet handle, the FTP connection and the client's last error; see connection.cpp.
  struct TransferState;
  struct TransferStateDeleter {
    void operator()(TransferState* p) const;
  };
  TransferState& Transfer();
  // Remembers a failed client call for Error() and reports it.
  void ReportClientError(const transfer::ClientError& error);
  // The most bytes the next network retrieval may receive (a file's announced size); 0 or
  // less: any. URLGetFile takes it and resets it, so it never outlives that one call.
  void LimitNextDownload(int64_t bytes);
  std::unique_ptr<TransferState, TransferStateDeleter> m_transfer;

  // ---- The listed files (file_install.cpp, version_check.cpp) ------------------------------
  std::unique_ptr<TFileList> FFileList = std::make_unique<TFileList>();
  TFileList& MutableFileList() { return *FFileList; }
  // Destroys the given entries of FileList (in list order) in one pass.
  void RemoveEntries(const std::vector<const TFileDescription*>& entries);
  // Moves a fetched file over its target in one step; on failure the target is untouched,
  // status 973 is reported and false returned.
  bool PutInPlace(const std::string& source, const std::string& target);
  // The one report of a file that could not be put in place (973), with the reason in the log.
  void ReportNotPutInPlace(const std::string& source, const std::string& target,
                           const std::string& reason);
  // Runs a command line (the patch tool) and waits for it; true for exit code 0. program, when
  // given, is the file started in place of the command line's first word.
  bool RunAndWait(const std::string& cmdline, bool ShowWindow, bool ShowAnimation,
                  const std::string& Caption, const std::string& Message,
                  const std::string& program = "");
  // The steps of GetFileUpdates for one listed file; each reports its own failure.
  void RemoveLeftoversBesideTargets();
  bool FetchListedFile(const TFileDescription& entry, int index, const std::string& name,
                       const std::string& folder);
  bool InstallListedFile(const TFileDescription& entry, const std::string& name,
                         const std::string& folder);
  bool MoveIntoTargetFolder(const TFileDescription& entry, const std::string& name,
                            const std::string& folder);
  bool ExpandInWorkingFolder(const std::string& name, const std::string& folder);
  bool UnpackCabinet(const TFileDescription& entry, const std::string& name,
                     const std::string& folder);
  bool RunPatchTool(const TFileDescription& entry, const std::string& name);

  // ---- A signed release (trust.cpp) --------------------------------------------------------
  // The checks of a signed release; each reports its refusal. bytes are the control file as
  // fetched from address.
  // quiet: a refusal is not reported (the caller fetches the control file again).
  bool VerifyControlFileSignature(const std::string& address, const std::string& bytes,
                                  bool quiet = false);
  bool ReleaseIsCurrent(const IniDocument& doc, const std::string& address);
  // Whether the file at path has the SHA-256 sha256, as the control file writes it (none
  // given is refused too).
  bool DownloadMatchesItsHash(const std::string& sha256, const std::string& path);
  bool ReleaseOffered(const IniDocument& doc);

  // ---- The bounds of a run and its journal (run_scope.cpp) ---------------------------------
  // The update journal of an all-or-nothing run. StartJournal begins it for the file step
  // (false, reported, when it cannot); the others do nothing without one.
  [[nodiscard]] bool StartJournal();
  void EndJournalScope(bool complete);
  [[nodiscard]] bool JournalFileChangedInPlace(const std::string& path);
  void JournalSettingsValue(const std::string& file, unsigned mode, const std::string& key,
                            const std::string& name);
  // Undoes the run's changes (report 988, failed naming what failed), or keeps them.
  void RollBackRun(const std::string& failed);
  void KeepJournal();
  bool Journaled() const;
  // Forgets the kept update: a run that is not journaled changes the files it describes.
  void DropKeptUpdate();
  // After an all-or-nothing run whose components never reach the restart helper: the files
  // put in place without them are undone (report 988 with why).
  void UndoUpdateWithoutRestart(const std::string& why);
  std::string RunFolderOrSystemTemp();
  class RunScope;
  struct RunResources;
  struct RunResourcesDeleter {
    void operator()(RunResources* p) const;
  };
  std::unique_ptr<RunResources, RunResourcesDeleter> m_run;
  int m_runDepth = 0;
  std::string m_runTempFolder;

  // ---- The control file and its actions (update_run.cpp, texts.cpp) ------------------------
  // The control file of the run, parsed when it was fetched.
  std::shared_ptr<const IniDocument> m_controlDoc;
  std::string m_controlDocPath;
  std::shared_ptr<const IniDocument> m_unfetchedDoc;
  const IniDocument& ControlDocument();
  // Opens what an action names (runbefore, runafter: a program, a document or an address)
  // without waiting. One that cannot be opened is reported (status 976 and the log), and the
  // run goes on.
  void StartActionProgram(const std::string& program, const std::string& params);
  void ReportActionFailure(const std::string& what, const std::string& reason);
  // The text a control file names, fetched into the temporary folder and read back.
  // section: the control file's section that names the text, whose "sha256=" the bytes must
  // match when public keys are set (otherwise the text is refused: nothing is returned and
  // TextRefused() says so until the next control file).
  std::unique_ptr<TMemoryStream> DownloadStream(const std::string& url, const std::string& section);
  bool m_textRefused = false;
  // The conditional check of the control file: the kept copy offered to the next HTTP
  // retrieval, and what that retrieval's response said.
  struct KeptControl {
    std::string etag;
    std::string lastModified;
    std::string bytes;
  };
  std::optional<KeptControl> m_kept;
  bool m_notModified = false;
  bool m_keptRefused = false;  // the kept copy was refused: the retry asks unconditionally
  std::string m_etag;
  std::string m_lastModified;
  // "<state>/<kind>/<key>/": the installation's own folder of that kind for address, the key
  // taken of the installation folder's real path and the address; "" without a state folder.
  std::string InstallationStateFolder(const std::string& kind, const std::string& address);
  // Where the installation keeps the control file fetched from address; "" when it keeps none
  // (not HTTP(S), turned off, or no state folder).
  std::string KeptControlFolder(const std::string& address);

  // ---- Downloads side by side (parallel_fetch.cpp) ----------------------------------------
  class ParallelFetch;
  std::shared_ptr<ParallelFetch> m_parallel;
  // Starts fetching the files of the list ahead, over up to Parallel() connections, when that
  // is asked for and possible (HTTP(S), an open session, no question per file, no host hook
  // that fetches files itself). They are dropped, unfinished transfers and files alike, when
  // StopParallelFetch is called or the engine goes.
  void StartParallelFetch(const std::vector<std::pair<std::string, int64_t>>& files);
  void StopParallelFetch();
  // The addresses and announced sizes of the listed files from number from on that may be
  // fetched ahead.
  std::vector<std::pair<std::string, int64_t>> FilesToFetchAhead(int from);
  // The file at url when it was fetched ahead and came whole: waits for it (the others run
  // meanwhile), reporting its progress, and gives its temporary file. Null when it was not
  // fetched ahead or did not come whole (it is then fetched the ordinary way, which reports
  // why), or when the user cancelled meanwhile (*cancelled).
  std::unique_ptr<platform::StagedFile> TakePrefetched(const std::string& url,
                                                       const std::string& target, bool* cancelled);

  // ---- Resumed downloads (partial_downloads.cpp) -------------------------------------------
  // What an interrupted download of one address left: its first bytes in "<folder>data", and
  // in "<folder>validator" the whole file's length and the server's validator then (HTTP: a
  // strong ETag or the Last-Modified date; FTP: "ftp <size> <mtime>").
  struct PartialDownload {
    std::string folder;
    std::string validator;
    int64_t total = 0;
    int64_t have = 0;
  };
  // Where a download of address keeps its partial file; "" when it keeps none (turned off,
  // file mode, the control file's conditional check, no state folder).
  std::string PartialFolder(const std::string& address);
  // The partial file kept in folder, when there is a usable one.
  std::optional<PartialDownload> FindPartial(const std::string& folder);
  // Keeps the flushed bytes of file (a broken-off download of a total-byte file) in folder with
  // validator; the file is gone afterwards either way. Only worth it from a few blocks on.
  void KeepPartial(const std::string& folder, platform::StagedFile& file, int64_t bytes,
                   int64_t total, const std::string& validator);
  void ForgetPartial(const std::string& folder);
  // The validator a resumed request names (If-Range): a strong ETag, else Last-Modified.
  static std::string HttpValidator(const transfer::Request& request);
  static std::string FtpValidator(int64_t size, int64_t mtime);
  // Whether a 206 answer's Content-Range is the rest of the kept file: "bytes have-(total-1)/
  // total".
  static bool IsRestOf(const std::string& contentRange, const PartialDownload& partial);
  // Copies the kept bytes into file; false (with the reason) when they cannot be read.
  static bool CopyPartialInto(const PartialDownload& partial, platform::StagedFile& file,
                              std::string* error);
  // The retrieval under way: the partial file it offers, and whether the server took it up.
  std::optional<PartialDownload> m_partial;
  bool m_resumed = false;
  std::string m_validator;  // of the retrieval under way, kept with a partial file
  // Forgets the copy kept in folder (it is not the release the server signs now).
  void ForgetKeptControl(const std::string& folder);
  // Offers the copy kept in folder to the next retrieval, when there is one with a validator.
  void OfferKeptControl(const std::string& folder);
  // Keeps the control file at path with the last response's validator (or forgets the kept
  // copy when the server gave none).
  void KeepControl(const std::string& folder, const std::string& path);

  // The answer to the post-update report (post_report.cpp).
  void SetPostResult(const std::string& r) { e.FProps.FPostUpdateInfo->FPostResult = r; }

  // ---- The restart hand-off (restart.cpp) --------------------------------------------------
  // The restart hand-off's folders: where its components wait (the helper's temporary
  // folder), and where the helper program is written (always private to this user).
  std::string HandOffTempFolder();
  std::string HelperFolder();
  // The patch tool to start: "patcher.exe" when one is on PATH, else the engine's own copy
  // (written out by ExtractPatcher).
  std::string PatchToolProgram();
  // For a listed file installed at the version its patch was made from (ApplyPatch on): the
  // patch fetched into the run's folder and applied to the file in place. False, the file as
  // it was, when there is no such patch or it could not be fetched or applied.
  bool PatchedInPlace(const TFileDescription& entry, int index, const std::string& name);

  // ---- Threaded runs (update_run.cpp) ------------------------------------------------------
  // The end of a threaded run, on the UI thread.
  void ThreadTerminated();
  // Runs work on a new worker; finish(what work threw) follows on the UI thread. A new run
  // starts uncancelled.
  bool StartWorker(std::function<void(TDizUvoded&)> work, bool newRun,
                   std::function<void(std::exception_ptr)> finish);
  static std::string FailureText(std::exception_ptr failure);
  // The worker of a threaded run, and a flag that tells its completion whether the engine
  // still exists when the UI thread gets to it.
  std::thread m_worker;
  std::atomic<bool> m_workerRunning{false};
  std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);

  // ---- What an engine without a host's services uses (model.cpp) ---------------------------
  NullUiServices m_nullUi;
  NullUiDispatcher m_nullDispatcher;
  NullAppLifecycle m_nullLifecycle;
};

}  // namespace quilvo
