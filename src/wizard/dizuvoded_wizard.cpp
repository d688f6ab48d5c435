/*
 * Runs the update wizard window modally around an engine and a texts component it does not own.
 * Execute wraps the engine in two scoped guards: one sends its UI services through a queue onto
 * this thread, and the other saves its progress and cancel events before the window takes them
 * over. Configure and InitLanguage fill a fresh TWUWIZ. After exec the window is destroyed, any
 * exception it held is rethrown, and both guards restore the engine.
 */
#include "wizard/dizuvoded_wizard.h"

#include <unistd.h>

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <cerrno>
#include <memory>
#include <stdexcept>

#include "engine/dizuvoded.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "ui_qt/qt_dispatch.h"
#include "ui_qt/widget_text.h"
#include "wizard/wizard_language.h"
#include "wizard/wu_wiz_form.h"

namespace quilvo {

namespace {

using ui_qt::FromUtf8;

// Puts the engine's own progress and cancel events back however Execute ends.
class EngineEventsRestore {
 public:
  // Copies both handlers now, before the window replaces them, so the destructor can put them
  // back.
  explicit EngineEventsRestore(TDizUvoded& engine)
      : m_engine(engine), m_cancel(engine.OnProgressCancel), m_progress(engine.OnFileProgress) {}
  // Also runs during unwinding, so an exception from a wizard step still leaves the engine with
  // its own events.
  ~EngineEventsRestore() {
    m_engine.OnProgressCancel = std::move(m_cancel);
    m_engine.OnFileProgress = std::move(m_progress);
  }
  EngineEventsRestore(const EngineEventsRestore&) = delete;
  EngineEventsRestore& operator=(const EngineEventsRestore&) = delete;

 private:
  TDizUvoded& m_engine;
  TDizUvodedProgressCancel m_cancel;
  TDizUvodedFileProgress m_progress;
};

// For the time of Execute, what the engine's worker asks of the host's services (a question,
// the login, the progress window, an error box) is carried to this thread and answered here;
// calls made on this thread go straight through, so an engine whose host already marshals
// loses nothing.
class EngineServicesOnUiThread {
 public:
  // m_marshal is declared after m_queue and the saved references, so all of them exist when it is
  // built; the lambda holds only the queue's address.
  explicit EngineServicesOnUiThread(TDizUvoded& engine)
      : m_engine(engine),
        m_ui(engine.Ui()),
        m_dispatcher(engine.Dispatcher()),
        m_lifecycle(engine.Lifecycle()),
        m_marshal(
            m_ui, [q = &m_queue](std::function<void()> fn) { q->RunOnUiThread(std::move(fn)); },
            &m_dispatcher, &m_lifecycle) {
    engine.SetUiServices(&m_marshal);
    engine.SetUiDispatcher(&m_marshal);
    engine.SetAppLifecycle(&m_marshal);
  }
  // Puts the originals back before m_marshal and m_queue are destroyed, so the engine keeps no
  // pointer to a destroyed member.
  ~EngineServicesOnUiThread() {
    m_engine.SetUiServices(&m_ui);
    m_engine.SetUiDispatcher(&m_dispatcher);
    m_engine.SetAppLifecycle(&m_lifecycle);
  }
  EngineServicesOnUiThread(const EngineServicesOnUiThread&) = delete;
  EngineServicesOnUiThread& operator=(const EngineServicesOnUiThread&) = delete;

 private:
  TDizUvoded& m_engine;
  UiServices& m_ui;
  UiDispatcher& m_dispatcher;
  AppLifecycle& m_lifecycle;
  ui_qt::QtUiDispatcher m_queue;
  UiThreadMarshal m_marshal;
};

}  // namespace

TDizUvodedWizard::TDizUvodedWizard(TComponent* aOwner) : TComponent(aOwner) {
  FFont = QFont("Verdana");
  FFont.setBold(true);
  FFont.setPointSize(9);
}

// Dropping both links removes the free notifications, so neither component later notifies a wizard
// that no longer exists.
TDizUvodedWizard::~TDizUvodedWizard() {
  SetDizUvoded(nullptr);
  SetLanguage(nullptr);
}

void TDizUvodedWizard::SetDizUvoded(TDizUvoded* engine) {
  // Setting the same engine again returns early, which keeps its single registration.
  if (FDizUvoded == engine) return;
  if (FDizUvoded) FDizUvoded->RemoveFreeNotification(this);
  FDizUvoded = engine;
  if (FDizUvoded) FDizUvoded->FreeNotification(this);
}

void TDizUvodedWizard::SetLanguage(TDizUvodedWizardLanguage* language) {
  if (FLanguage == language) return;
  if (FLanguage) FLanguage->RemoveFreeNotification(this);
  FLanguage = language;
  if (FLanguage) FLanguage->FreeNotification(this);
}

// On opRemove the destroyed component is forgotten. A later Execute then throws for a missing
// engine, and Configure falls back to English texts.
void TDizUvodedWizard::Notification(TComponent* aComponent, TOperation operation) {
  TComponent::Notification(aComponent, operation);
  if (operation != opRemove) return;
  if (aComponent == FDizUvoded) FDizUvoded = nullptr;
  if (aComponent == FLanguage) FLanguage = nullptr;
}

void TDizUvodedWizard::InitLanguage(TWUWIZ& AWizard, const TDizUvodedWizardLanguage* ALanguage) {
  // The English default exists only when no language is passed, and it is freed on return.
  std::unique_ptr<TDizUvodedWizardLanguage> english;
  if (!ALanguage) {
    english = std::make_unique<TDizUvodedWizardLanguage>();
    ALanguage = english.get();
  }
  const TDizUvodedWizardLanguage& l = *ALanguage;
  TWUWIZ& w = AWizard;
  w.WelcomeLabel->setText(FromUtf8(l.Welcome()));
  w.StartButton->setText(FromUtf8(l.StartButton()));
  w.ControlButton->setText(FromUtf8(l.GetUpdateButton()));
  w.Label1->setText(FromUtf8(l.WhatsNew()));
  w.NewButton->setText(FromUtf8(l.NextButton()));
  w.Label2->setText(FromUtf8(l.License()));
  w.RAccept->setText(FromUtf8(l.AcceptLicense()));
  w.RNoAccept->setText(FromUtf8(l.NotAcceptLicense()));
  w.EULAButton->setText(FromUtf8(l.NextButton()));
  w.Label3->setText(FromUtf8(l.ComponentsAvail()));
  w.FilesButton->setText(FromUtf8(l.NextButton()));
  w.Label4->setText(FromUtf8(l.DownloadingFiles()));
  w.Label5->setText(FromUtf8(l.CurrentProgress()));
  w.Label6->setText(FromUtf8(l.TotalProgress()));
  w.CancelButton->setText(FromUtf8(l.CancelButton()));
  w.Label7->setText(FromUtf8(l.UpdateComplete()));
  w.Label8->setText(FromUtf8(l.RestartInfo()));
  w.RestartButton->setText(FromUtf8(l.RestartButton()));
  w.SetStrNewFound(l.NewVersionFound());
  w.SetStrNewVersion(l.NewVersion());
  w.SetStrCurVersion(l.CurrentVersion());
  w.SetStrNoNewVersion(l.NoNewVersionAvail());
  w.SetStrUCNewVersion(l.NewVersionAvail());
  w.SetStrGetUpdate(l.GetUpdateButton());
  w.SetStrExit(l.ExitButton());
  w.SetStrNoNewFiles(l.NoFilesFound());
  w.SetStrCannotConnect(l.CannotConnect());
  w.SetStrNoUpdate(l.NoUpdateOnServer());
  w.SetStrNext(l.NextButton());
  w.SetStrFailedDownload(l.FailedDownload());
  w.SetStrWhatsNewPopup(l.WhatsNewPopup());
  w.SetStrLicensePopup(l.LicensePopup());
}

void TDizUvodedWizard::Configure(TWUWIZ& w) const {
  switch (FBorderStyle) {
    case bsNone:
      w.setWindowFlag(Qt::FramelessWindowHint, true);
      break;
    case bsSizeable:
    case bsSizeToolWin:
      w.setMinimumSize(0, 0);
      w.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      break;
    default:
      break;
  }
  if (!FBillBoard.isNull()) w.Billboard->SetPicture(FBillBoard);
  // The picture's own bounds give way to the whole client area.
  w.Billboard->setGeometry(0, 0, TWUWIZ::kClientWidth, TWUWIZ::kClientHeight);
  w.Billboard->SetStretch(FBillBoardStretch);
  w.Billboard->SetCenter(FBillBoardCenter);
  w.setFont(FFont);
  InitLanguage(w, FLanguage);

  // With a border, the outline takes the button colour and blends in. Without one, the window is
  // fixed at Shape1's size plus 2 pixels each way.
  if (FBorderStyle != bsNone) {
    w.Shape1->SetPen(QPen(w.palette().color(QPalette::Button), 0));
  } else {
    w.setFixedSize(w.Shape1->width() + 2, w.Shape1->height() + 2);
  }
}

void TDizUvodedWizard::Execute(bool InitPath) {
  if (!FDizUvoded) throw std::runtime_error("No DizUvoded component assigned");
  TDizUvoded& engine = *FDizUvoded;
  if (InitPath) {
    const std::string dir =
        platform::NativePath(platform::ExtractFileDir(engine.Env().ProgramPath()));
    // An empty folder skips chdir; a failing chdir throws before any service or event is swapped.
    if (!dir.empty() && ::chdir(dir.c_str()) != 0)
      throw std::runtime_error(platform::PosixError("change into", dir, errno));
  }

  // Declared first, the services are swapped before the window exists and restored last, after the
  // window and restore are gone.
  EngineServicesOnUiThread services(engine);
  auto window = std::make_unique<TWUWIZ>(m_parent.data());
  TWUWIZ& w = *window;
  Configure(w);

  w.SetAutoRun(FAutoRun);
  w.SetAutoStart(FAutoStart);
  // restore must copy the events before SetDizUvoded lets the window take them over.
  EngineEventsRestore restore(engine);
  w.SetDizUvoded(&engine);

  w.setWindowTitle(FromUtf8(FCaption));
  // poOwnerFormCenter with no parent falls back to the primary screen. For example, an available
  // area of 1920x1040 at the origin has centre (959,519), so a 500x360 window moves to (709,339).
  if (FPosition == poScreenCenter || (FPosition == poOwnerFormCenter && !m_parent)) {
    if (QScreen* screen = m_parent ? m_parent->screen() : QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      w.move(area.center() - QPoint(w.width() / 2, w.height() / 2));
    }
  } else if (FPosition == poOwnerFormCenter) {
    w.move(m_parent->geometry().center() - QPoint(w.width() / 2, w.height() / 2));
  }
  // m_window is set only around exec, so Window and CloseWizard see the window only while it is
  // open.
  m_window = &w;
  w.exec();
  m_window = nullptr;
  // The exception is taken before the window is destroyed and rethrown only afterwards, so it
  // outlives the window; restore and services still unwind after the rethrow.
  std::exception_ptr failure = w.TakePendingException();
  window.reset();
  if (failure) std::rethrow_exception(failure);
}

TWUWIZ* TDizUvodedWizard::Window() const {
  return static_cast<TWUWIZ*>(m_window.data());
}

void TDizUvodedWizard::CloseWizard() {
  if (m_window) m_window->close();
}

}  // namespace quilvo
