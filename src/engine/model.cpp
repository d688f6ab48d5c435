// Construction, properties and the small operations of the engine and its companions.

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "engine/engine_internal.h"
#include "engine/status_messages.h"
#include "platform/paths.h"

namespace quilvo {

// ---- Process-wide log file name --------------------------------------------------------------

namespace {

// A function-local static, so the mutex exists on first use whatever the order of static
// initialisation; it guards the one name shared by every engine in the process.
std::mutex& LogNameMutex() {
  static std::mutex mu;
  return mu;
}

std::string& LogNameStorage() {
  // Starts as the same name the constructor gives LogFileName, and is read or written only under
  // LogNameMutex.
  static std::string name = "ZARUVAV.LOG";
  return name;
}

}  // namespace

std::string ProcessLogFileName() {
  std::lock_guard<std::mutex> lock(LogNameMutex());
  // Returns a copy made under the lock, so the caller's string stays whole while another thread
  // sets a new name.
  return LogNameStorage();
}

void SetProcessLogFileName(const std::string& name) {
  std::lock_guard<std::mutex> lock(LogNameMutex());
  // Last writer wins: the process name follows whichever engine most recently set its LogFileName.
  LogNameStorage() = name;
}

// ---- TFileList -------------------------------------------------------------------------------

TFileDescription& TFileList::Add() {
  // Entries are held through unique_ptr, so growing the vector moves pointers, not entries, and
  // earlier references stay valid.
  FItems.push_back(std::make_unique<TFileDescription>());
  return *FItems.back();
}

TFileDescription& TFileList::Insert(int index) {
  // index may equal Count() to append: with 3 entries, index 3 appends and index 4 throws
  // out_of_range.
  if (index < 0 || index > Count()) throw std::out_of_range("TFileList::Insert: index");
  auto it = FItems.insert(FItems.begin() + index, std::make_unique<TFileDescription>());
  return **it;
}

TFileDescription& TFileList::Items(int index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("TFileList::Items: index");
  return *FItems[static_cast<size_t>(index)];
}

void TFileList::SetItems(int index, const TFileDescription& value) {
  // Copy-assigns every field into the existing entry, so references to it stay valid; Items does
  // the bounds check.
  Items(index) = value;
}

void TFileList::Delete(int index) {
  if (index < 0 || index >= Count()) throw std::out_of_range("TFileList::Delete: index");
  FItems.erase(FItems.begin() + index);
}

int64_t TFileList::TotalSize() const {
  int64_t total = 0;
  // Summed in int64_t so many int sizes cannot overflow the total.
  for (const auto& e : FItems) total += e->FileSize();
  return total;
}

int64_t TFileList::CompletedSize() const {
  int64_t total = 0;
  // FActiveItem is set without a range check and hosts may delete entries, so it is clamped. With
  // sizes 10, 20, 30: ActiveItem 2 gives 30, ActiveItem 5 gives 60, and a negative one gives 0.
  const int upTo = std::min(FActiveItem, Count());
  for (int i = 0; i < upTo; ++i) total += FItems[static_cast<size_t>(i)]->FileSize();
  return total;
}

// ---- TProgressForm ---------------------------------------------------------------------------

TProgressForm::TProgressForm(UiServices& ui) : m_ui(ui) {}

TProgressForm::~TProgressForm() {
  // Destroying the form, as CloseProgressForm and OpenProgressForm do, always takes the host's
  // display down.
  Hide();
}

void TProgressForm::Show() {
  // m_shown makes Show and Hide idempotent, so the host gets one ProgressHide per ProgressShow.
  if (m_shown) return;
  m_shown = true;
  m_ui.ProgressShow(std::string(StatusMessageText(978)));
}

void TProgressForm::Hide() {
  if (!m_shown) return;
  m_shown = false;
  m_ui.ProgressHide();
}

void TProgressForm::SetProgress(int min, int max, int position, const std::string& label,
                                const std::string& caption) {
  m_ui.ProgressSet(min, max, position, label, caption);
}

// ---- TDizUvoded: life cycle and properties ----------------------------------------------------

TDizUvoded::TDizUvoded(TComponent* aOwner)
    : TComponent(aOwner),
      m_in(new Internal(*this)),
      m_ui(&m_in->m_nullUi),
      m_dispatcher(&m_in->m_nullDispatcher),
      m_lifecycle(&m_in->m_nullLifecycle),
      m_env(&platform::DefaultSystemEnv()) {
  // An empty key makes LastUrlEnabled false, so URLGet and URLPut do nothing until a host sets
  // one.
  FProps.FLastURLEntry->SetKey("");
  FProps.FPostUpdateInfo->SetEnabled(false);

  SetAgent("TDizUvoded");
  SetApplyPatch(false);
  SetAuthenticate(waNever);
  SetAutoRestart(true);
  SetCertCheck(ccEnable);
  SetDateFormat("dd/mm/yyyy");
  SetDateSeparator('/');
  SetExtractCAB(false);
  SetExistingConnection(false);
  SetForceUpdate(false);
  SetForceFiles(false);
  SetFTPPassive(false);
  SetHTTPKeepAliveAuthentication(false);
  SetKeepIntermediateFiles(false);
  SetLogging(false);
  // This also resets the process-wide name, so each new engine puts the shared log name back to
  // the default.
  SetLogFileName("ZARUVAV.LOG");
  SetPort(21);
  SetShowDownloadProgress(false);
  SetSignature("DizUvoded");
  SetSignatureCheck(false);
  SetTempDirectory(".");
  SetTimeFormat("hh:nn");
  SetTimeOut(0);
  SetReceiveTimeOut(0);
  SetMaxTransferTime(0);
  SetTimeSeparator(':');
  SetUpdateType(httpUpdate);
  SetUpdateConnect(wucNoConnect);
  SetUpdateUpdate(wuuPromptOnce);
  SetHideURLInLogFile(false);
  SetUseCRC32(false);
  SetUseWinTempDir(true);
  SetVersionCheck(vcUpdateOnly);

  m_in->FThreaded = false;
  FRun = TRunState{};
  m_in->FHint = nullptr;
  m_in->FDialed = false;
  m_in->FInProgress = false;
  FProgressForm.reset();
}

TDizUvoded::~TDizUvoded() {
  // A threaded run still going uses this engine: stop it, and tell its completion, which may
  // still be queued for the UI thread, that the engine is gone.
  StopThreadedRun();
  *m_in->m_alive = false;
  FProgressForm.reset();
  // Drops the free notification, so the utility does not call back into an engine that is gone.
  SetUtility(nullptr);
}

void TDizUvoded::SetUiServices(UiServices* ui) {
  // A null argument restores the do-nothing object owned by Internal, so m_ui is never null; the
  // other setters below follow the same rule.
  m_ui = ui ? ui : &m_in->m_nullUi;
}

void TDizUvoded::SetUiDispatcher(UiDispatcher* dispatcher) {
  m_dispatcher = dispatcher ? dispatcher : &m_in->m_nullDispatcher;
}

void TDizUvoded::SetAppLifecycle(AppLifecycle* lifecycle) {
  m_lifecycle = lifecycle ? lifecycle : &m_in->m_nullLifecycle;
}

void TDizUvoded::SetSystemEnv(platform::SystemEnv* env) {
  m_env = env ? env : &platform::DefaultSystemEnv();
}

TFileList& TDizUvoded::FileList() const {
  return *m_in->FFileList;
}

void TDizUvoded::SetActiveItem(int index) {
  // No range check here; CompletedSize clamps the value when it reads it.
  m_in->FFileList->FActiveItem = index;
}

void TDizUvoded::SetLastErrorSource(LastErrorSource source) {
  m_in->m_lastErrorSource = std::move(source);
}

void TDizUvoded::SetLogFileName(const std::string& v) {
  FProps.FLogFileName = v;
  SetProcessLogFileName(v);
}

void TDizUvoded::SetUtility(TDizUvodedUtility* v) {
  // Same pointer: returning early avoids removing and re-adding the same notification.
  if (FProps.FUtility == v) return;
  if (FProps.FUtility) FProps.FUtility->RemoveFreeNotification(this);
  FProps.FUtility = v;
  if (FProps.FUtility) FProps.FUtility->FreeNotification(this);
}

void TDizUvoded::Notification(TComponent* aComponent, TOperation operation) {
  TComponent::Notification(aComponent, operation);
  // When the utility is destroyed, the pointer is cleared so it is never used afterwards.
  if (operation == opRemove && aComponent == FProps.FUtility) FProps.FUtility = nullptr;
}

// ---- Small operations ---------------------------------------------------------------------------

void TDizUvoded::OpenProgressForm() {
  // Replaces any open form; the old one's destructor hides it. The new form is not shown until
  // Show is called.
  FProgressForm = std::make_unique<TProgressForm>(Ui());
}

void TDizUvoded::CloseProgressForm() {
  FProgressForm.reset();
}

void TDizUvoded::ReportFileProgress(const std::string& FileName, int Pos, int Size) {
  if (FProgressForm) {
    // The label carries only the file name, without its folder.
    const std::string label =
        FormatStatusMessage(StatusMessageText(977), platform::ExtractFileName(FileName));
    FProgressForm->SetProgress(0, Size, Pos, label, std::string(StatusMessageText(978)));
  }
  if (OnFileProgress) OnFileProgress(*this, FileName, Pos, Size);
}

void TDizUvoded::CheckCancel(bool& Cancel) {
  // With no handler, Cancel is left as passed in and nothing is reported. With a handler, the
  // status is reported whenever Cancel ends true, even if it came in true.
  if (!OnProgressCancel) return;
  OnProgressCancel(*this, Cancel);
  if (Cancel) ReportStatus(kStatusProcessCancelled, "", status_code::kProgress, 0);
}

void TDizUvoded::DoSetAppParamBefore(std::string& AppParams) {
  if (OnSetAppParamBefore) OnSetAppParamBefore(*this, AppParams);
}

void TDizUvoded::DoSetAppParamAfter(std::string& AppParams) {
  if (OnSetAppParamAfter) OnSetAppParamAfter(*this, AppParams);
}

void TDizUvoded::CustomProcess(const std::string& fn) {
  if (OnFileDownloaded) OnFileDownloaded(*this, fn);
}

}  // namespace quilvo
