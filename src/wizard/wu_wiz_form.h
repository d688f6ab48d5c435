// TWUWIZ: the update wizard's window. TDizUvodedWizard::Execute makes one for each call, fills
// its texts, links the engine and shows it modally; the window then drives the engine's steps
// one by one as the user presses its buttons (or by itself with AutoRun), page by page:
// welcome, version, what's new, licence, components, download, complete.
//
// The engine's steps (fetching the control file, the texts and the files) run on the engine's
// worker (DoThreadStep), one at a time; what the window does with a step's outcome runs on the
// UI thread when the step has returned, so the window keeps answering while the network is
// slow. Progress reaches the window through its event loop. A close asked for during a step
// cancels the step and closes when it has returned. A step or handler that throws closes the
// window, and the exception is handed to whoever ran it modally (TakePendingException).
#pragma once

#include <QDialog>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "wizard/wizard_widgets.h"

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTextBrowser;

namespace Ui {
class WUWIZ;
}

namespace quilvo {

class TDizUvoded;

// The controls of the form, as TWUWIZ holds them.
// clang-format off
#define QUILVO_WIZARD_FORM_CONTROLS(X)                                                          \
  X(Billboard) X(Shape1) X(PageControl1) X(TabSheet1) X(WelcomeLabel) X(StartButton)            \
  X(TabSheet2) X(VersionInfoLabel) X(ControlButton) X(TabSheet3) X(Label1) X(WhatsNewMemo)      \
  X(WhatsNewRichEdit) X(NewButton) X(TabSheet4) X(Label2) X(EULAMemo) X(EULARichEdit)          \
  X(RAccept) X(RNoAccept) X(EULAButton) X(TabSheet5) X(Label3) X(CheckListBox1) X(FilesButton) \
  X(TabSheet6) X(Label4) X(Label5) X(FileLabel) X(FileProgress) X(Label6) X(TotalProgress)      \
  X(CancelButton) X(TabSheet7) X(Label7) X(Label8) X(RestartButton)
// clang-format on

#define QUILVO_WIZARD_WINDOW_TEXTS(X) \
  X(StrNewFound)                      \
  X(StrNoUpdate)                      \
  X(StrNoNewFiles)                    \
  X(StrGetUpdate)                     \
  X(StrNewVersion)                    \
  X(StrNext)                          \
  X(StrNoNewVersion)                  \
  X(StrUCNewVersion)                  \
  X(StrCannotConnect)                 \
  X(StrCurVersion)                    \
  X(StrExit)                          \
  X(StrFailedDownload)                \
  X(StrLicensePopup)                  \
  X(StrWhatsNewPopup)

class TWUWIZ : public QDialog {
 public:
  static constexpr int kClientWidth = 583;
  static constexpr int kClientHeight = 332;
  static constexpr int kShortDelayMs = 350;

  // FormCreate: the welcome page, no engine.
  explicit TWUWIZ(QWidget* parent = nullptr);
  ~TWUWIZ() override;

  // The engine driven; setting one hooks its progress and cancel events (the caller keeps and
  // restores what they were). Null unhooks nothing and drives nothing.
  TDizUvoded* DizUvoded() const { return FDizUvoded; }
  void SetDizUvoded(TDizUvoded* engine);
  bool Cancelled() const { return FCancelled; }
  void SetCancelled(bool v) { FCancelled = v; }
  bool AutoRun() const { return FAutoRun; }
  void SetAutoRun(bool v) { FAutoRun = v; }
  bool AutoStart() const { return FAutoStart; }
  void SetAutoStart(bool v) { FAutoStart = v; }

// clang-format off
#define QUILVO_WIZARD_WINDOW_TEXT_ACCESSORS(name)      \
  const std::string& name() const { return F##name; } \
  void Set##name(const std::string& v) { F##name = v; }
  // clang-format on
  QUILVO_WIZARD_WINDOW_TEXTS(QUILVO_WIZARD_WINDOW_TEXT_ACCESSORS)
#undef QUILVO_WIZARD_WINDOW_TEXT_ACCESSORS

  // The handlers, as the buttons, the menus and the engine call them.
  void StartButtonClick();
  void ControlButtonClick();
  void NewButtonClick();
  void EULAButtonClick();
  void RAcceptClick();
  void FilesButtonClick();
  void CancelButtonClick();
  void RestartButtonClick();
  void ViewinNotepad1Click();
  void ViewinNotepad2Click();
  void FormActivate();
  // The engine's progress and cancel events; during a step they come on the worker.
  void DizUvodedFileProgress(const std::string& filename, int pos, int size);
  void DizUvodedCancel(bool& Cancel);

  // The engine's connection stopped, then the window closed.
  void UpdateDone();
  // True when the engine still lists files; otherwise says so, closes and returns false.
  bool CheckFileCount();
  // Widens button to fit its caption (plus 16 px), keeping its right edge in place.
  static void AutoSizeButton(QPushButton* button);
  void StartDownload();
  // True while a step of the engine runs on its worker.
  bool StepRunning() const {
    return m_stepRunning;
  }

  // The exception a handler ended with (which closed the window), taken once.
  std::exception_ptr TakePendingException();

  // How the saved what's-new and licence texts are opened; the default is the desktop's
  // handler for text files. Returns false, with the reason, when nothing could be opened.
  using TextOpener = std::function<bool(const std::string& path, std::string* error)>;
  void SetTextOpener(TextOpener opener) {
    m_opener = std::move(opener);
  }

  // Controls, named as their objectName; the form (wu_wiz_form.ui) makes them, but the menus.
  wizard::BillboardView* Billboard;
  wizard::ShapeFrame* Shape1;
  wizard::PageStack* PageControl1;
  QWidget* TabSheet1;
  QLabel* WelcomeLabel;
  QPushButton* StartButton;
  QWidget* TabSheet2;
  QLabel* VersionInfoLabel;
  QPushButton* ControlButton;
  QWidget* TabSheet3;
  QLabel* Label1;
  QPlainTextEdit* WhatsNewMemo;
  QTextBrowser* WhatsNewRichEdit;
  QMenu* PopupMenu1;
  QAction* ViewinNotepad1;
  QPushButton* NewButton;
  QWidget* TabSheet4;
  QLabel* Label2;
  QPlainTextEdit* EULAMemo;
  QTextBrowser* EULARichEdit;
  QMenu* PopupMenu2;
  QAction* ViewinNotepad2;
  QRadioButton* RAccept;
  QRadioButton* RNoAccept;
  QPushButton* EULAButton;
  QWidget* TabSheet5;
  QLabel* Label3;
  QListWidget* CheckListBox1;
  QPushButton* FilesButton;
  QWidget* TabSheet6;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* FileLabel;
  QProgressBar* FileProgress;
  QLabel* Label6;
  QProgressBar* TotalProgress;
  QPushButton* CancelButton;
  QWidget* TabSheet7;
  QLabel* Label7;
  QLabel* Label8;
  QPushButton* RestartButton;

 protected:
  void showEvent(QShowEvent* event) override;
  // FormCloseQuery: every close ends the update. A close asked for while a step is working
  // (the close box during a download) cancels that step and closes when it has returned.
  void closeEvent(QCloseEvent* event) override;
  // Escape closes as the close box does.
  void reject() override;

 private:
  class Busy;
  void BuildWindow();
  void ShowPage(QWidget* page);
  // Runs a handler from a signal; an exception closes the window and waits for the caller.
  void Guarded(const std::function<void()>& handler);
  void Guarded(void (TWUWIZ::*handler)()) {
    Guarded([this, handler] { (this->*handler)(); });
  }
  // AutoRun's pause (350 ms, the window answering meanwhile) before it goes on with next;
  // nothing when the window is closing by then.
  void AfterShortDelay(std::function<void()> next);
  // Runs step on the engine's worker, then `then` here, unless a close came meanwhile or the
  // step threw (either ends the wizard). With waitCursor the hourglass shows for the step.
  void RunStep(std::function<void(TDizUvoded&)> step, std::function<void()> then,
               bool waitCursor = false);
  void StepReturned(std::exception_ptr failure, const std::function<void()>& then, bool waitCursor);
  // The version page for a fetched control file: what DoVersionCheck said, r.
  void ShowVersion(int r);
  // After the download (files: what GetFileUpdates returned): the actions, then the end page.
  void FinishDownload(int files);
  void ShowProgress();
  // The check list from the engine's visible files; tickAll false ticks by Preselect.
  void FillCheckList(bool applicationForEmpty, bool tickAll);
  void ShowComponentsOrDownload(bool checkCount);
  void ShowLicence(const std::string& bytes, bool rtf);
  // After the version or what's-new page: the licence when there is one (the host's
  // OnDownloadedEULA sees a plain one first), else the files to choose.
  void LicenceOrFiles(bool applicationForEmpty);
  // The files of the update: their details, the list to tick, then the list or the download.
  void ChooseFiles(bool applicationForEmpty, bool tickAll, bool checkCount);
  void OfferLicenceNext();
  void SaveAndOpen(QPlainTextEdit* memo, const char* name);
  void ShowMessage(const std::string& text);
  void StopEngineConnection();

  TDizUvoded* FDizUvoded = nullptr;
  std::atomic<bool> FCancelled{false};  // read by the engine's worker
  bool FAutoRun = false;
  bool FAutoStart = false;
#define QUILVO_WIZARD_WINDOW_TEXT_FIELD(name) std::string F##name;
  QUILVO_WIZARD_WINDOW_TEXTS(QUILVO_WIZARD_WINDOW_TEXT_FIELD)
#undef QUILVO_WIZARD_WINDOW_TEXT_FIELD

  TDizUvoded* m_runEngine = nullptr;  // the engine whose run this window began
  int m_busy = 0;
  bool m_closeWanted = false;
  bool m_closing = false;
  bool m_connectionStopped = false;
  bool m_activated = false;
  bool m_stepRunning = false;
  // The latest progress of the worker, shown by the UI thread; one showing is queued at most.
  struct Progress {
    std::string file;
    int64_t pos = 0, size = 0, total = 0, done = 0;
  };
  std::mutex m_progressLock;
  Progress m_progress;
  bool m_progressQueued = false;
  std::exception_ptr m_pending;
  TextOpener m_opener;
  std::unique_ptr<Ui::WUWIZ> m_form;
};

}  // namespace quilvo
