// Downloading the files of an update and putting them in place: plain files moved into their
// folders, LZ-compressed files expanded, cabinets unpacked, patches handed to the patch tool,
// application components left for the restart helper.
//
// A file being replaced never goes missing: every step that puts a file under its final name
// does so with one rename() over the old copy.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>

#include "engine/engine_internal.h"
#include "engine/status_messages.h"
#include "packtools/cabinet.h"
#include "packtools/lz_expand.h"
#include "patcher/patcher_image.h"
#include "platform/durability.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/run_folder.h"
#include "platform/staged_file.h"
#include "platform/text_codec.h"
#include "signing/sha256.h"

namespace quilvo {

namespace {

constexpr char kPatcherName[] = "patcher.exe";

// The patch tool's command line: the patch, the file it applies to, and with logging the
// log argument right after that file, which the tool reads itself (no shell sees it).
std::string PatchCommandLine(bool logging, const std::string& patch, const std::string& target) {
  return logging ? "patcher.exe -v " + patch + " " + target + ">> ZARUVAV.LOG"
                 : "patcher.exe " + patch + " " + target;
}

// Whether a downloaded file's name is one of the application components: the blank-separated
// names of appcomps, each compared by its file name without regard to case.
bool IsComponent(const std::string& name, const std::string& appComps) {
  const std::string wanted = platform::AsciiUpper(name);
  size_t pos = 0;
  while (pos < appComps.size()) {
    while (pos < appComps.size() && appComps[pos] == ' ') ++pos;
    const size_t end = appComps.find(' ', pos);
    const std::string token =
        appComps.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!token.empty() && platform::AsciiUpper(platform::ExtractFileName(token)) == wanted)
      return true;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return false;
}

// A NUL byte would cut the name short at the system's interface, so that another file than
// the one named is written or unpacked: such a name is no usable name either.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

std::string WithReason(const std::string& file, const std::string& reason) {
  return reason.empty() ? file : file + " (" + reason + ")";
}

// Yes downloads and installs files: it is not what Enter should answer by reflex.
QuestionRequest DownloadQuestion(std::string text) {
  return {std::move(text), "", MessageIcon::Confirmation, QuestionButton::No};
}

}  // namespace

bool TDizUvoded::Internal::PutInPlace(const std::string& source, const std::string& target) {
  std::string error;
  if (platform::ReplaceFile(source, target, &error)) return true;
  // The old file stays as it was. The fetched copy is dropped rather than left half-used, and
  // the run is told: a file that is not in place is not an installed update.
  platform::DeleteFile(source);
  ReportNotPutInPlace(source, target, error);
  return false;
}

void TDizUvoded::Internal::ReportNotPutInPlace(const std::string& source, const std::string& target,
                                               const std::string& reason) {
  const std::string from = platform::NativePath(source);
  const std::string to = platform::NativePath(target);
  e.ReportStatus(kStatusCannotRenameFile, from + " to " + to, status_code::kRenameFailed, 7);
  e.AddToLog("Unable to rename file " + from + " to " + to + ": " + reason);
}

bool TDizUvoded::ForceFolders(const std::string& path) {
  if (path.empty()) return true;
  std::string p = path;
  if (platform::IsPathDelim(p.back())) p.pop_back();
  if (p.size() > 2 && !platform::DirectoryExists(p)) return platform::ForceDirectories(p);
  return true;
}

void TDizUvoded::ExtractPatcher() {
  // Into the private folder the restart helper is written to, where nobody else can put
  // another program in its place; never into the working folder. The helper finds it beside
  // itself.
  std::string error;
  try {
    const std::string folder = platform::NativePath(m_in->HelperFolder());
    platform::StagedFile file;
    platform::StagedFile::Options options;
    options.mode = 0700;
    const std::string_view image = patch::PatcherImage();
    if (file.Create(folder, &error, options) && file.Write(image.data(), image.size(), &error) &&
        file.Commit(folder + kPatcherName, &error)) {
      return;
    }
  } catch (const std::exception& ex) {
    error = ex.what();
  }
  ReportStatus(kStatusSystemError, "Cannot write the patch tool: " + error, status_code::kError, 0);
}

bool TDizUvoded::Internal::RunAndWait(const std::string& cmdline, bool ShowWindow,
                                      bool ShowAnimation, const std::string& Caption,
                                      const std::string& Message, const std::string& program) {
  // There are no windows to show or hide for a command-line tool on this platform, and no
  // animation window; the settings are accepted for the callers' sake.
  (void)ShowWindow;
  (void)ShowAnimation;
  (void)Caption;
  (void)Message;
  e.ReportStatus(kStatusPatchCommand, "Exec: " + cmdline, status_code::kPatchCommand, 0);
  const std::vector<std::string> words = platform::SplitCommandLine(cmdline);
  if (words.empty()) return false;
  const std::vector<std::string> args(words.begin() + 1, words.end());
  const std::optional<int> code =
      platform::RunAndWait(program.empty() ? words.front() : program, args);
  if (!code) return false;
  if (*code != 0) {
    errno = *code + 8192;
    return false;
  }
  return true;
}

// An unpacking or move that was killed leaves its temporary file beside its target. The run
// holds the installation's lock, so what lies there now is nobody's.
void TDizUvoded::Internal::RemoveLeftoversBesideTargets() {
  std::vector<std::string> folders{""};
  for (int p = 0; p < e.FileList().Count(); ++p) {
    const std::string& t = e.FileList().Items(p).TargetDir();
    if (!t.empty() && std::find(folders.begin(), folders.end(), t) == folders.end())
      folders.push_back(t);
  }
  for (const std::string& f : folders) platform::RemoveStaleTempFiles(f);
}

bool TDizUvoded::Internal::FetchListedFile(const TFileDescription& entry, int index,
                                           const std::string& name, const std::string& folder) {
  std::string address = entry.URL();
  e.SetActiveItem(index - 1);
  if (e.OnBeforeFileDownload) e.OnBeforeFileDownload(e, index, entry.Description(), address);
  if (!entry.TargetDir().empty() && !platform::DirectoryExists(entry.TargetDir())) {
    e.ForceFolders(entry.TargetDir());
  }
  // An address without a usable file name (ending in "/", naming "." or "..") would make the
  // steps after it act on a folder: it counts as a download that failed.
  bool ok = IsPlainFileName(name);
  if (ok) {
    if (e.FProgressForm) e.FProgressForm->Show();
    // The announced download size bounds what the server may send; the installed size
    // (newsize) differs for compressed files and says nothing here.
    LimitNextDownload(entry.FileSize());
    ok = e.URLGetFile(e.HintConnect(), address, folder, false);
    if (e.FProgressForm) e.FProgressForm->Hide();
  }
  // An address changed by the host may end in another file name; the file keeps the name
  // the control file gave it, which the steps after it and the component list go by.
  if (ok && address != entry.URL()) {
    const std::string fetchedAs = e.URLtoFile(address);
    if (fetchedAs != name) ok = platform::ReplaceFile(folder + fetchedAs, folder + name);
  }
  if (!ok) e.ReportStatus(kStatusCannotDownloadUpdateFile, address, status_code::kFailed, 9);
  return ok;
}

bool TDizUvoded::Internal::MoveIntoTargetFolder(const TFileDescription& entry,
                                                const std::string& name,
                                                const std::string& folder) {
  const std::string target = entry.TargetDir() + name;
  const std::string source = folder + name;
  return platform::NativePath(target) == platform::NativePath(source) || PutInPlace(source, target);
}

bool TDizUvoded::Internal::ExpandInWorkingFolder(const std::string& name,
                                                 const std::string& folder) {
  const std::string source = folder + name;
  if (!folder.empty() && platform::FileExists(source) &&
      platform::NativePath(source) != platform::NativePath(name) && !PutInPlace(source, name)) {
    // The file here is an older one: it is left alone.
    return false;
  }
  if (!platform::FileExists(name)) return true;
  // The compressed file goes only once its expansion is complete, and a file that turns out
  // not to be compressed is left as it is.
  packtools::LzExpandOptions options;
  options.keepSource = e.KeepIntermediateFiles();
  const packtools::LzExpandResult expanded = packtools::ExpandLZFile(name, options);
  if (expanded.outcome != packtools::LzExpandOutcome::kFailed) return true;
  e.ReportStatus(kStatusExpandFailed, WithReason(name, expanded.error), status_code::kUnpackFailed,
                 0);
  return false;
}

bool TDizUvoded::Internal::UnpackCabinet(const TFileDescription& entry, const std::string& name,
                                         const std::string& folder) {
  const std::string cabinet = platform::NativePath(AddBackslash(folder) + name);
  std::string why;
  if (packtools::ExtractCabinet(cabinet, entry.TargetDir(), &why) == packtools::kCabinetFailed) {
    e.ReportStatus(kStatusCabinetError, cabinet, status_code::kUnpackFailed, 0);
    e.AddToLog("Unable to extract " + cabinet + ": " + why);
    return false;
  }
  if (!e.KeepIntermediateFiles()) platform::DeleteFile(cabinet);
  return true;
}

std::string TDizUvoded::Internal::PatchToolProgram() {
  // A patcher.exe on PATH is the maker's own and is used as it always was; else the engine's.
  if (!platform::ResolveProgram(kPatcherName).empty()) return kPatcherName;
  e.ExtractPatcher();
  return platform::NativePath(HelperFolder()) + kPatcherName;
}

bool TDizUvoded::Internal::RunPatchTool(const TFileDescription& entry, const std::string& name) {
  const std::string program = PatchToolProgram();
  const bool showWindow = e.Utility() ? e.Utility()->ShowWindow() : true;
  const bool showAnimation = e.Utility() ? e.Utility()->ShowAnimation() : false;
  const std::string caption = e.Utility() ? e.Utility()->StatusCaption() : std::string();
  const std::string message = e.Utility() ? e.Utility()->StatusMessage() : std::string();
  const std::string local = platform::NativePath(entry.LocalVersion());
  const std::string cmdline = PatchCommandLine(e.Logging(), name, local);
  // The tool may rewrite the file where it lies: a second name would change with it.
  bool patched = JournalFileChangedInPlace(local);
  if (patched) patched = RunAndWait(cmdline, showWindow, showAnimation, caption, message, program);
  if (!e.KeepIntermediateFiles()) platform::DeleteFile(entry.TargetDir() + name);
  return patched;
}

bool TDizUvoded::Internal::PatchedInPlace(const TFileDescription& entry, int index,
                                          const std::string& name) {
  if (!e.ApplyPatch() || entry.Patch().empty() || entry.PatchFrom().empty() ||
      IsComponent(name, e.FRun.Restart.FAppComps)) {
    return false;
  }
  const std::string installed = platform::NativePath(entry.TargetDir()) + name;
  std::string error;
  const std::optional<std::string> sha = signing::Sha256OfFile(installed, &error);
  if (!sha || !signing::Sha256Matches(entry.PatchFrom(), *sha)) return false;

  // The patch is fetched into the run's own folder, as a file entry of its own.
  TFileDescription patch = entry;
  patch.SetURL(entry.Patch());
  patch.SetFileSize(entry.PatchSize());
  patch.SetSha256(entry.PatchSha256());
  patch.SetCompressed(false);
  patch.SetLocalVersion(installed);
  const std::string patchName = e.URLtoFile(patch.URL());
  const std::string folder = RunFolderOrSystemTemp();
  if (patchName.empty() || !FetchListedFile(patch, index, patchName, folder)) return false;
  const std::string patchPath = folder + patchName;
  bool patched = e.PublicKeys().empty() || DownloadMatchesItsHash(patch.Sha256(), patchPath);
  if (patched) {
    const std::string cmdline = PatchCommandLine(e.Logging(), patchPath, installed);
    // The tool replaces the file by a rename of its own: the old one is kept first.
    patched = JournalFileChangedInPlace(installed) &&
              RunAndWait(cmdline, false, false, "", "", PatchToolProgram());
  }
  platform::DeleteFile(patchPath);
  if (!patched) {
    e.ReportStatus(kStatusSystemError,
                   "the patch " + patchName + " was not applied to " + installed +
                       "; the whole file is fetched",
                   status_code::kProgress, 0);
  }
  return patched;
}

bool TDizUvoded::Internal::InstallListedFile(const TFileDescription& entry, const std::string& name,
                                             const std::string& folder) {
  if (IsComponent(name, e.FRun.Restart.FAppComps)) {
    // Only the restart helper puts a component in place: it waits where it was fetched.
    e.FRun.FAppCompsIncluded = true;
    e.FRun.Restart.Components.push_back(name);
    e.FRun.Restart.Folder = folder;
    e.ReportStatus(kStatusApplicationComponent, name, status_code::kProgress, 0);
    return true;
  }
  const std::string ext = platform::AsciiUpper(platform::ExtractFileExt(name));
  bool ok = true;
  if (ext != ".CAB" && ext != ".PAT" && e.UseWinTempDir() && !entry.TargetDir().empty()) {
    ok = MoveIntoTargetFolder(entry, name, folder);
  }
  // After a failed move the file under this name in the working folder is the old one: it is
  // not this run's to expand or delete.
  if (ok && ext != ".CAB" && e.ExtractCAB() && entry.Compressed()) {
    ok = ExpandInWorkingFolder(name, folder);
  }
  if (ext == ".CAB" && e.ExtractCAB() && entry.Compressed())
    ok = UnpackCabinet(entry, name, folder);
  if (ext == ".PAT" && e.ApplyPatch() && !entry.LocalVersion().empty()) {
    // A patch that did not apply leaves the old file, which all or nothing cannot keep.
    const bool patched = RunPatchTool(entry, name);
    if (e.Atomic()) ok = ok && patched;
  }
  return ok;
}

std::vector<std::pair<std::string, int64_t>> TDizUvoded::Internal::FilesToFetchAhead(int from) {
  std::vector<std::pair<std::string, int64_t>> files;
  if (e.Parallel() <= 1) return files;
  for (int p = from; p <= e.FileList().Count(); ++p) {
    const TFileDescription& entry = e.FileList().Items(p - 1);
    // A file that may travel as a patch, one whose earlier download is taken up where it
    // broke off, and an address that names no file are left to their turn.
    if (!IsPlainFileName(e.URLtoFile(entry.URL())) || (e.ApplyPatch() && !entry.Patch().empty()) ||
        FindPartial(PartialFolder(entry.URL()))) {
      continue;
    }
    files.emplace_back(entry.URL(), entry.FileSize());
  }
  return files;
}

int TDizUvoded::GetFileUpdates() {
  TDizUvodedUpdate mode = UpdateUpdate();
  int result = 0;
  const std::string question = "Nova vers\xC3\xA3o disponivel\r" + FRun.Restart.FAppName + " " +
                               FVersionState.FNewVersionInfo + "\r\rDeseja Atualizar?";
  FRun.FFailedFiles.clear();
  m_in->RemoveLeftoversBesideTargets();
  if (Atomic() && !m_in->StartJournal()) {
    FRun.FAppClose = false;
    return -1;
  }
  bool dropKept = !Atomic();
  // The files fetched ahead go with the file step, however it ends.
  struct StopFetching {
    Internal& in;
    ~StopFetching() { in.StopParallelFetch(); }
  } stopFetching{*m_in};
  bool fetchingAhead = false;
  // The files are flushed to the disk together at the end. Unflushed data under a real name
  // is safe only while the journal can put the old file back, so other runs still flush each
  // file's data before its rename and leave only the folders for the end.
  std::optional<platform::DurabilityScope> durable(
      std::in_place, Atomic() ? platform::DurabilityScope::Mode::kAtFinish
                              : platform::DurabilityScope::Mode::kEachFileFlushed);

  const int n = FileList().Count();
  for (int p = 1; p <= n; ++p) {
    const TFileDescription& entry = FileList().Items(p - 1);
    const std::string name = URLtoFile(entry.URL());

    bool accepted = true;
    if (mode == wuuPromptAll) {
      accepted = Ui().AskYesNo(DownloadQuestion(question + "\r" + name));
    } else if (mode == wuuPromptOnce) {
      accepted = Ui().AskYesNo(DownloadQuestion(question));
    }
    if (!accepted) {
      if (mode == wuuPromptOnce) break;
      continue;
    }

    // The kept update no longer describes files that a run without a journal changes.
    if (dropKept) {
      m_in->DropKeptUpdate();
      dropKept = false;
    }
    const std::string folder = UseWinTempDir() ? WinTempDir() : entry.TargetDir();
    // With the maker's keys, a file whose bytes are not those signed fails like a download
    // that failed: it is removed before anything unpacks, runs or installs it. A file that
    // would be downloaded straight into its folder is fetched into the run's own folder
    // first, so that the one it replaces stays until the bytes are known to be right.
    const bool verify = !PublicKeys().empty();
    const std::string fetchInto =
        verify && !UseWinTempDir() ? m_in->RunFolderOrSystemTemp() : folder;
    auto asSigned = [&] {
      if (!verify) return true;
      if (!m_in->DownloadMatchesItsHash(entry.Sha256(), fetchInto + name)) {
        platform::DeleteFile(fetchInto + name);
        return false;
      }
      return fetchInto == folder || m_in->PutInPlace(fetchInto + name, folder + name);
    };
    // Once the user has said yes to the update as a whole, the files after this one start
    // coming too, when the maker's setting fetches several at once.
    if (!fetchingAhead && mode != wuuPromptAll) {
      fetchingAhead = true;
      m_in->StartParallelFetch(m_in->FilesToFetchAhead(p));
    }
    // Only a patch travels for a file installed at the version it was made from; one that
    // cannot be applied leaves the file as it was, and the whole file comes after all.
    if (m_in->PatchedInPlace(entry, p, name)) {
      if (mode == wuuPromptOnce) mode = wuuSilent;
      continue;
    }
    if (!m_in->FetchListedFile(entry, p, name, fetchInto) || !asSigned() ||
        !m_in->InstallListedFile(entry, name, folder)) {
      // A listed file that did not end up in place, whatever the step that failed, stops the
      // run from reporting success and from handing over to the restart helper.
      result = -1;
      FRun.FAppClose = false;
      FRun.FFailedFiles.push_back(name);
      // All or nothing: the files after it would only be undone again.
      if (Atomic()) break;
    }
    if (mode == wuuPromptOnce) mode = wuuSilent;
  }
  // Before the journal may say complete and before the run may report success; a run that is
  // rolled back has nothing to flush.
  std::string unflushed;
  if ((result == 0 && !FCancelled) || !m_in->Journaled()) {
    if (!durable->Finish(&unflushed)) {
      ReportStatus(kStatusSystemError, unflushed, status_code::kError, 0);
      result = -1;
      FRun.FAppClose = false;
    }
  }
  durable.reset();
  m_in->EndJournalScope(result == 0 && !FCancelled);
  if (m_in->Journaled() && (result != 0 || FCancelled)) {
    m_in->RollBackRun(!FRun.FFailedFiles.empty() ? FRun.FFailedFiles.front() + " failed"
                      : unflushed.empty()        ? std::string("cancelled")
                                                 : unflushed);
    // Nothing of the update is installed: no component waits for a restart either.
    FRun.FAppClose = false;
    FRun.FAppCompsIncluded = false;
    FRun.Restart.Components.clear();
    result = -1;
  }
  return result;
}

}  // namespace quilvo
