/*
 * Implements the update wizard's dialog and three small painted widgets: a rounded page
 * background, a picture view that stretches, centres or pins its image, and an outline frame that
 * lets clicks through. Every button and menu handler runs through Guarded, and most of them hand
 * engine work to RunStep, which runs it on the engine's worker and later passes the outcome to
 * StepReturned on the UI thread, which then calls the follow-up. The pages form one chain: begin
 * the run, connect and check the version, what's new, licence, file choice, download, then actions
 * and restart. m_busy, m_closeWanted and m_closing are shared by Busy, Guarded, RunStep and
 * closeEvent, so a close during a step waits until the step returns, and UpdateDone acts once.
 * Worker progress is merged under m_progressLock and shown by at most one queued ShowProgress.
 */
#include "wizard/wu_wiz_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTimer>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/dizuvoded.h"
#include "engine/status_codes.h"
#include "platform/datetime.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/staged_file.h"
#include "ui_qt/rtf/rtf_reader.h"
#include "ui_qt/text_dialogs.h"
#include "ui_qt/widget_text.h"
#include "ui_wu_wiz_form.h"

namespace quilvo {

namespace {

using ui_qt::FromUtf8;

// A label's text: a carriage return breaks the line, as it does in the texts we are given.
QString LabelText(const std::string& s) {
  QString t = FromUtf8(s);
  // The pair is replaced first, so "a\r\nb" gives one break, not two; a lone "\r" left over then
  // becomes a break too.
  t.replace("\r\n", "\n");
  t.replace('\r', '\n');
  return t;
}

// A text of lines as a memo shows it: one line each, no trailing break.
QString MemoText(const TStringList& lines) {
  QStringList out;
  for (const std::string& line : lines) out << FromUtf8(line);
  // {"a","b"} gives "a\nb"; an empty list gives an empty text.
  return out.join('\n');
}

// A progress bar holds ints; a total beyond that range is shown in proportion.
void SetBar(QProgressBar* bar, int64_t max, int64_t pos) {
  int shift = 0;
  while ((max >> shift) > INT_MAX) ++shift;
  bar->setMaximum(static_cast<int>(max >> shift));
  // The position is clamped to the total first, so the bar never runs past its maximum.
  bar->setValue(static_cast<int>(std::min(pos, max) >> shift));
}

}  // namespace

namespace wizard {

void PageStack::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(255, 255, 255, 120), 1));
  p.setBrush(QColor(0xfb, 0xfc, 0xfe, 244));
  // The half-pixel inset puts the antialiased one-pixel outline on pixel centres, inside the
  // widget.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

BillboardView::BillboardView(QWidget* parent) : QWidget(parent) {}

void BillboardView::SetPicture(const QImage& picture) {
  m_picture = picture;
  update();
}

void BillboardView::SetStretch(bool v) {
  m_stretch = v;
  update();
}

void BillboardView::SetCenter(bool v) {
  m_center = v;
  update();
}

void BillboardView::paintEvent(QPaintEvent*) {
  if (m_picture.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // Stretch wins over center when both are set.
  if (m_stretch) {
    p.drawImage(rect(), m_picture);
  } else if (m_center) {
    // A picture larger than the widget gets negative offsets and is cropped evenly: a 600-wide
    // picture in 583 pixels starts at x = -8.
    p.drawImage(QPoint((width() - m_picture.width()) / 2, (height() - m_picture.height()) / 2),
                m_picture);
  } else {
    p.drawImage(QPoint(0, 0), m_picture);
  }
}

ShapeFrame::ShapeFrame(QWidget* parent) : QWidget(parent) {
  // Clicks pass through the frame to the controls beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ShapeFrame::SetPen(const QPen& pen) {
  m_pen = pen;
  update();
}

void ShapeFrame::paintEvent(QPaintEvent*) {
  if (m_pen.width() == 0 && m_pen.style() != Qt::NoPen) {
    // A zero-width pen is an invisible outline here, not Qt's one-pixel cosmetic pen.
    return;
  }
  QPainter p(this);
  p.setPen(m_pen);
  p.setBrush(Qt::NoBrush);
  // The rectangle is one pixel smaller so that the right and bottom lines fall inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace wizard

// Counts the handlers at work; the last one out carries out a close that came meanwhile.
class TWUWIZ::Busy {
 public:
  explicit Busy(TWUWIZ& w) : m_w(w) { ++m_w.m_busy; }
  ~Busy() {
    // Only the last holder to leave carries out a deferred close, and only when UpdateDone has not
    // already run.
    if (--m_w.m_busy == 0 && m_w.m_closeWanted && !m_w.m_closing) m_w.UpdateDone();
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  TWUWIZ& m_w;
};

// m_form is made before BuildWindow, which reads the generated controls from it.
TWUWIZ::TWUWIZ(QWidget* parent) : QDialog(parent), m_form(std::make_unique<Ui::WUWIZ>()) {
  BuildWindow();
  // FormCreate
  ShowPage(TabSheet1);
  // Hooks no engine and clears FCancelled.
  SetDizUvoded(nullptr);
  m_opener = [](const std::string& path, std::string* error) {
    return platform::OpenWithDefaultHandler(path, error);
  };
}

TWUWIZ::~TWUWIZ() {
  // EndRun is called only when this window's BeginRun succeeded, because m_runEngine is set only
  // then.
  if (m_runEngine) m_runEngine->EndRun();
}

void TWUWIZ::BuildWindow() {
  m_form->setupUi(this);
  setFixedSize(kClientWidth, kClientHeight);
// Copies each generated control into the member of the same name; the two menus are not in the
// form and are made below.
#define QUILVO_WIZARD_CONTROL(name) name = m_form->name;
  QUILVO_WIZARD_FORM_CONTROLS(QUILVO_WIZARD_CONTROL)
#undef QUILVO_WIZARD_CONTROL
  Billboard->SetPicture(wizard::BuiltInBillboard(kClientWidth, kClientHeight));

  // The memos' context menus: "view in the text editor".
  auto popup = [this](QPlainTextEdit* owner, const char* menuName, const char* actionName,
                      QMenu*& menu, QAction*& action) {
    // Parented to the window, so the menu is deleted along with it.
    menu = new QMenu(this);
    menu->setObjectName(menuName);
    // Left without a caption until StartButtonClick sets it from the popup texts.
    action = menu->addAction(QString());
    action->setObjectName(actionName);
    owner->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is the connection's context, so the connection ends if the menu goes.
    connect(owner, &QWidget::customContextMenuRequested, menu,
            [owner, menu](const QPoint& at) { menu->popup(owner->mapToGlobal(at)); });
  };
  popup(WhatsNewMemo, "PopupMenu1", "ViewinNotepad1", PopupMenu1, ViewinNotepad1);
  popup(EULAMemo, "PopupMenu2", "ViewinNotepad2", PopupMenu2, ViewinNotepad2);

  auto on = [this](QPushButton* b, void (TWUWIZ::*handler)()) {
    // Each click goes through Guarded, so an exception from a handler never reaches Qt's event
    // loop.
    connect(b, &QPushButton::clicked, this, [this, handler] { Guarded(handler); });
  };
  on(StartButton, &TWUWIZ::StartButtonClick);
  on(ControlButton, &TWUWIZ::ControlButtonClick);
  on(NewButton, &TWUWIZ::NewButtonClick);
  on(EULAButton, &TWUWIZ::EULAButtonClick);
  on(FilesButton, &TWUWIZ::FilesButtonClick);
  on(CancelButton, &TWUWIZ::CancelButtonClick);
  on(RestartButton, &TWUWIZ::RestartButtonClick);
  // Both radio buttons share one handler, which reads which of them is checked.
  connect(RAccept, &QRadioButton::clicked, this, [this] { Guarded(&TWUWIZ::RAcceptClick); });
  connect(RNoAccept, &QRadioButton::clicked, this, [this] { Guarded(&TWUWIZ::RAcceptClick); });
  connect(ViewinNotepad1, &QAction::triggered, this,
          [this] { Guarded(&TWUWIZ::ViewinNotepad1Click); });
  connect(ViewinNotepad2, &QAction::triggered, this,
          [this] { Guarded(&TWUWIZ::ViewinNotepad2Click); });
}

void TWUWIZ::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    // An exception cannot cross Qt's event loop: it is kept for Execute, and the update ends.
    if (!m_pending) m_pending = std::current_exception();
    m_closeWanted = true;
    // While a step or Busy is open, the close waits; StepReturned or Busy's destructor carries it
    // out.
    if (m_busy == 0 && !m_closing) {
      // A failure of UpdateDone itself is swallowed, because an exception is already pending.
      try {
        UpdateDone();
      } catch (...) {
      }
    }
  }
}

std::exception_ptr TWUWIZ::TakePendingException() {
  std::exception_ptr e = m_pending;
  // Cleared, so a second call returns null.
  m_pending = nullptr;
  return e;
}

void TWUWIZ::ShowPage(QWidget* page) {
  PageControl1->setCurrentWidget(page);
}

void TWUWIZ::SetDizUvoded(TDizUvoded* engine) {
  FDizUvoded = engine;
  if (FDizUvoded) {
    // The lambdas capture this and replace whatever handlers the engine had.
    FDizUvoded->OnFileProgress = [this](TDizUvoded&, const std::string& f, int pos, int size) {
      DizUvodedFileProgress(f, pos, size);
    };
    FDizUvoded->OnProgressCancel = [this](TDizUvoded&, bool& cancel) { DizUvodedCancel(cancel); };
  }
  // Reset on every call, null included, so a new engine starts uncancelled.
  FCancelled = false;
}

void TWUWIZ::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The start step runs once, from the event loop of the shown window, whatever the window
  // system does about activating it again after a message box.
  if (m_activated) return;
  m_activated = true;
  // A zero timer defers FormActivate until the event loop runs with the window shown.
  QTimer::singleShot(0, this, [this] { Guarded(&TWUWIZ::FormActivate); });
}

void TWUWIZ::FormActivate() {
  StartButton->setFocus();
  if (!FAutoStart) return;
  ShowPage(TabSheet2);
  // AutoStart skips the welcome page and presses Start after the pause.
  AfterShortDelay([this] { StartButtonClick(); });
}

void TWUWIZ::AfterShortDelay(std::function<void()> next) {
  QTimer::singleShot(kShortDelayMs, this, [this, next = std::move(next)] {
    // A close that came during the pause drops next.
    if (m_closeWanted || m_closing) return;
    Guarded(next);
  });
}

void TWUWIZ::RunStep(std::function<void(TDizUvoded&)> step, std::function<void()> then,
                     bool waitCursor) {
  // Pushed here and popped in StepReturned, which runs exactly once for each RunStep.
  if (waitCursor) QApplication::setOverrideCursor(Qt::WaitCursor);
  // A nonzero m_busy makes closeEvent defer the close until this step returns.
  ++m_busy;
  m_stepRunning = true;
  // If the window is destroyed before the worker calls back, the callback does nothing.
  QPointer<TWUWIZ> self(this);
  const bool started = FDizUvoded->DoThreadStep(
      std::move(step), [self, then, waitCursor](std::exception_ptr failure) {
        if (self) self->StepReturned(failure, then, waitCursor);
      });
  // The engine said why (another run holds it, or there is no UI thread to come back to).
  if (!started)
    StepReturned(
        nullptr, [this] { UpdateDone(); }, waitCursor);
}

void TWUWIZ::StepReturned(std::exception_ptr failure, const std::function<void()>& then,
                          bool waitCursor) {
  // These undo what RunStep set, in reverse order.
  if (waitCursor) QApplication::restoreOverrideCursor();
  m_stepRunning = false;
  --m_busy;
  if (failure && !m_pending) m_pending = failure;
  // A failed step or a close asked for meanwhile skips then, and the wizard ends once nothing else
  // is busy.
  if (failure || m_closeWanted) {
    m_closeWanted = true;
    if (m_busy == 0 && !m_closing) Guarded([this] { UpdateDone(); });
    return;
  }
  // then may call RunStep again; that is how the pages chain.
  Guarded(then);
}

void TWUWIZ::AutoSizeButton(QPushButton* button) {
  const int right = button->x() + button->width();
  // A button at x 400, 80 wide, with a caption 90 px wide, becomes 106 wide at x 374; its right
  // edge stays at 480, and it never shrinks.
  const int want = button->fontMetrics().horizontalAdvance(button->text()) + 16;
  button->resize(std::max(button->width(), want), button->height());
  button->move(right - button->width(), button->y());
}

void TWUWIZ::StopEngineConnection() {
  if (FDizUvoded) FDizUvoded->StopConnection();
}

void TWUWIZ::UpdateDone() {
  // Makes a second call do nothing.
  if (m_closing) return;
  m_closing = true;
  // The connection is stopped before the dialog ends its modal loop.
  StopEngineConnection();
  done(QDialog::Rejected);
}

void TWUWIZ::closeEvent(QCloseEvent* event) {
  if (m_busy > 0) {
    // Stopping the connection under a running step would pull the transfer from under it: the
    // step is asked to stop, even one waiting on a silent server, and the window closes when
    // it has returned.
    FCancelled = true;
    m_closeWanted = true;
    // Cancel goes to the engine only for a worker step; a Busy around DoRestart just defers the
    // close.
    if (m_stepRunning && FDizUvoded) FDizUvoded->Cancel();
    event->ignore();
    return;
  }
  UpdateDone();
  event->accept();
}

void TWUWIZ::reject() {
  // Routing Escape through close() lets closeEvent apply its busy check.
  close();
}

void TWUWIZ::ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), FromUtf8(text),
                  QMessageBox::Ok, this);
  box.setObjectName("MessageBox");
  box.exec();
}

void TWUWIZ::StartButtonClick() {
  // A press while a step runs is ignored, so two chains never overlap.
  if (!FDizUvoded || m_stepRunning) return;
  StartButton->setEnabled(false);
  ControlButton->setEnabled(false);
  ViewinNotepad1->setText(FromUtf8(FStrWhatsNewPopup));
  ViewinNotepad2->setText(FromUtf8(FStrLicensePopup));

  // The run's lock and folder are held from here until the window goes.
  if (!m_runEngine) {
    // Shared so that the flag outlives both the worker step and the follow-up.
    auto begun = std::make_shared<bool>(false);
    RunStep([begun](TDizUvoded& e) { *begun = e.BeginRun(); },
            [this, begun] {
              if (!*begun) {
                UpdateDone();
                StartButton->setEnabled(true);
                return;
              }
              // Recorded only on success, so the destructor ends only a run that was begun.
              m_runEngine = FDizUvoded;
              StartButtonClick();
            },
            true);
    return;
  }
  struct Outcome {
    bool connected = false;
    // Stays at -1 when the step stops before GetControlFile.
    int control = -1;
    int version = 0;
  };
  auto out = std::make_shared<Outcome>();
  RunStep(
      [out](TDizUvoded& e) {
        // A failed connection leaves connected false, and the follow-up ends the wizard.
        if (e.StartConnection() != 0) return;
        out->connected = true;
        if (e.UpdateType() == ftpUpdate) e.FTPConnect();
        e.SetUpdateUpdate(wuuSilent);
        out->control = e.GetControlFile();
        // The version is checked only when the control file was fetched (0).
        if (out->control == 0) out->version = e.DoVersionCheck();
      },
      [this, out] {
        if (!out->connected) {
          UpdateDone();
          StartButton->setEnabled(true);
          return;
        }
        if (out->control != 0) {
          ShowPage(TabSheet2);
          // LabelText turns this "\r" into a line break.
          VersionInfoLabel->setText(LabelText(FStrCannotConnect + "\r" + FStrNoUpdate));
          VersionInfoLabel->resize(300, VersionInfoLabel->height());
          // With the caption Exit, ControlButtonClick ends the wizard instead of going on.
          ControlButton->setText(FromUtf8(FStrExit));
          AutoSizeButton(ControlButton);
          ControlButton->setEnabled(true);
          ControlButton->setFocus();
        } else {
          StartButton->setEnabled(true);
          ShowPage(TabSheet2);
          ControlButton->setEnabled(true);
          ShowVersion(out->version);
        }
        // Under AutoRun the Exit case is pressed too, which closes the window.
        if (FAutoRun) AfterShortDelay([this] { ControlButtonClick(); });
      });
}

void TWUWIZ::ShowVersion(int r) {
  TDizUvoded& e = *FDizUvoded;
  std::string text;
  switch (r) {
    case kVersionDateBased: {
      const std::string current =
          e.CurVersionDate() == platform::MissingDate()
              ? std::string()
              : FStrCurVersion + " : " + platform::FormatDate(e.CurVersionDate());
      std::string newer = platform::FormatDate(e.NewVersionDate());
      // Only the fractional part is kept: 12.25 gives 0.25, so the time is added; 12.0 shows the
      // date alone.
      const double day = e.NewVersionDate() - std::floor(e.NewVersionDate());
      if (day != 0) newer += " " + platform::FormatTime(e.NewVersionDate());
      text = FStrNewFound + " :\r" + current + "\r" + FStrNewVersion + " : " + newer + "\r\r" +
             e.UpdateDescription();
      break;
    }
    case kVersionNoUpdate:
      text = FStrNoNewVersion;
      break;
    case kVersionVersionBased:
      text = FStrNewFound + " :\r" + FStrCurVersion + " : " + e.CurVersionInfo() + "\r" +
             FStrNewVersion + " : " + e.NewVersionInfo() + "\r\r" + e.UpdateDescription();
      break;
    case kVersionFileEntriesDecide:
    case kVersionSizeBased:
    case kVersionChecksumBased:
    case kVersionHostAccepted:
      text = FStrUCNewVersion;
      break;
    default:
      // An unknown result keeps the label's present text.
      text = VersionInfoLabel->text().toStdString();
      break;
  }
  VersionInfoLabel->setText(LabelText(text));
  VersionInfoLabel->resize(300, VersionInfoLabel->height());
  ControlButton->setText(FromUtf8(r == kVersionNoUpdate ? FStrExit : FStrGetUpdate));
  AutoSizeButton(ControlButton);
  ControlButton->setEnabled(true);
  ControlButton->setFocus();
}

void TWUWIZ::ControlButtonClick() {
  if (!FDizUvoded || m_stepRunning) return;
  ControlButton->setEnabled(false);
  // The caption decides: ShowVersion and StartButtonClick set Exit for no update or no connection.
  if (ControlButton->text() == FromUtf8(FStrExit)) {
    UpdateDone();
    return;
  }
  struct Outcome {
    int actions = -1;
    std::shared_ptr<TMemoryStream> news;
  };
  auto out = std::make_shared<Outcome>();
  RunStep(
      [out](TDizUvoded& e) {
        out->actions = e.HandleActions();
        // The what's-new stream is fetched only when HandleActions returned 0.
        if (out->actions == 0) out->news = e.GetWhatsNewStream();
      },
      [this, out] {
        if (out->actions != 0) {
          UpdateDone();
          return;
        }
        TDizUvoded& e = *FDizUvoded;
        if (TMemoryStream* s = out->news.get(); s && s->Size() > 0) {
          // 1 shows the page; a host handler may set another value to skip it.
          int res = 1;
          const bool rtf = TDizUvoded::IsRTF(*s);
          TStringList lines;
          // Only plain text is passed to the host; RTF is shown as it came.
          if (!rtf) {
            lines.SetText(DecodeStreamText(*s));
            if (e.OnDownloadedWhatsNew) e.OnDownloadedWhatsNew(e, lines, res);
          }
          if (res == 1) {
            WhatsNewRichEdit->setVisible(rtf);
            WhatsNewMemo->setVisible(!rtf);
            if (rtf) {
              ui_qt::ShowRtfText(s->View(), *WhatsNewRichEdit->document());
            } else {
              WhatsNewMemo->setPlainText(ui_qt::ShownPlainText(MemoText(lines)));
            }
            ShowPage(TabSheet3);
            NewButton->setEnabled(true);
            NewButton->setFocus();
            if (FAutoRun) AfterShortDelay([this] { NewButtonClick(); });
            return;
          }
        }
        // Reached with an empty stream or a skipped page; nameless files are then listed as
        // "Application".
        LicenceOrFiles(true);
      });
}

void TWUWIZ::LicenceOrFiles(bool applicationForEmpty) {
  struct Outcome {
    std::shared_ptr<TMemoryStream> licence;
    bool refused = false;
  };
  auto out = std::make_shared<Outcome>();
  RunStep(
      [out](TDizUvoded& e) {
        out->licence = e.GetEULAStream();
        out->refused = e.TextRefused();
      },
      [this, out, applicationForEmpty] {
        TDizUvoded& e = *FDizUvoded;
        if (TMemoryStream* l = out->licence.get(); l && l->Size() > 0) {
          const bool rtf = TDizUvoded::IsRTF(*l);
          // RTF is shown from the raw bytes; a plain text is replaced with the host's lines below.
          std::string text(l->View());
          // The host reads (and may change) a plain licence, whichever page came before it.
          if (!rtf) {
            TStringList lines;
            lines.SetText(DecodeStreamText(*l));
            int res = 1;
            // res is not read here: the licence is always shown.
            if (e.OnDownloadedEULA) e.OnDownloadedEULA(e, lines, res);
            text = MemoText(lines).toStdString();
          }
          ShowLicence(text, rtf);
          return;
        }
        // A text that is not the one the maker signed ends the update: it is not skipped.
        if (out->refused) {
          UpdateDone();
          return;
        }
        // Without a licence every file is ticked and an empty list ends the wizard.
        ChooseFiles(applicationForEmpty, true, true);
      });
}

void TWUWIZ::ChooseFiles(bool applicationForEmpty, bool tickAll, bool checkCount) {
  RunStep(
      [](TDizUvoded& e) {
        e.GetFileDetails();
        // Both run on the worker, before the list is filled from FileList on the UI thread.
        e.ProcessFileDetails();
      },
      [this, applicationForEmpty, tickAll, checkCount] {
        FillCheckList(applicationForEmpty, tickAll);
        ShowComponentsOrDownload(checkCount);
      });
}

void TWUWIZ::ShowLicence(const std::string& bytes, bool rtf) {
  EULARichEdit->setVisible(rtf);
  EULAMemo->setVisible(!rtf);
  if (rtf) {
    ui_qt::ShowRtfText(bytes, *EULARichEdit->document());
  } else {
    EULAMemo->setPlainText(ui_qt::ShownPlainText(FromUtf8(bytes)));
  }
  ShowPage(TabSheet4);
  // AutoRun accepts the licence after the pause.
  if (FAutoRun) OfferLicenceNext();
}

void TWUWIZ::OfferLicenceNext() {
  EULAButton->setEnabled(true);
  EULAButton->setText(FromUtf8(FStrNext));
  AutoSizeButton(EULAButton);
  AfterShortDelay([this] {
    // Pressing the buttons by itself, the wizard also makes the choice the button asks for.
    if (!RAccept->isChecked() && !RNoAccept->isChecked()) RAccept->setChecked(true);
    EULAButtonClick();
  });
}

void TWUWIZ::FillCheckList(bool applicationForEmpty, bool tickAll) {
  CheckListBox1->clear();
  TFileList& files = FDizUvoded->FileList();
  for (int i = 0; i < files.Count(); ++i) {
    const TFileDescription& f = files.Items(i);
    // Hidden files get no row, so row numbers differ from file indexes; the index is kept in
    // UserRole.
    if (f.Hidden()) continue;
    std::string text = f.Description();
    if (text.empty() && applicationForEmpty)
      text = QApplication::translate("TWUWIZ", "Application").toStdString();
    auto* item = new QListWidgetItem(FromUtf8(text), CheckListBox1);
    item->setData(Qt::UserRole, i);
    // From the licence page tickAll is false, so only preselected files start ticked.
    item->setCheckState(tickAll || f.Preselect() ? Qt::Checked : Qt::Unchecked);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable;
    // A file the update cannot do without keeps its tick.
    if (f.Mandatory()) flags &= ~(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setFlags(flags);
  }
}

void TWUWIZ::ShowComponentsOrDownload(bool checkCount) {
  // From the licence page the count is not checked here; FilesButtonClick checks it later.
  if (checkCount && !CheckFileCount()) return;
  // With no visible rows there is nothing to ask, and the download starts at once.
  if (CheckListBox1->count() == 0) {
    StartDownload();
    return;
  }
  ShowPage(TabSheet5);
  FilesButton->setEnabled(true);
  FilesButton->setFocus();
  if (FAutoRun) AfterShortDelay([this] { FilesButtonClick(); });
}

void TWUWIZ::NewButtonClick() {
  if (!FDizUvoded || m_stepRunning) return;
  LicenceOrFiles(false);
}

void TWUWIZ::RAcceptClick() {
  if (RAccept->isChecked()) {
    EULAButton->setEnabled(true);
    EULAButton->setText(FromUtf8(FStrNext));
  } else if (RNoAccept->isChecked()) {
    EULAButton->setEnabled(true);
    EULAButton->setText(FromUtf8(FStrExit));
  }
  AutoSizeButton(EULAButton);
}

void TWUWIZ::EULAButtonClick() {
  if (!FDizUvoded || m_stepRunning) return;
  if (RAccept->isChecked()) {
    ChooseFiles(false, false, false);
  } else if (RNoAccept->isChecked()) {
    UpdateDone();
  }
}

void TWUWIZ::FilesButtonClick() {
  if (!FDizUvoded || m_stepRunning) return;
  TFileList& files = FDizUvoded->FileList();
  // Every file starts selected, hidden ones included, since they have no row to untick.
  for (int i = 0; i < files.Count(); ++i) files.Items(i).SetSelected(true);
  for (int row = 0; row < CheckListBox1->count(); ++row) {
    const QListWidgetItem* item = CheckListBox1->item(row);
    const int index = item->data(Qt::UserRole).toInt();
    // A mandatory file stays selected whatever its tick; an index outside the list is skipped.
    if (item->checkState() != Qt::Checked && index >= 0 && index < files.Count() &&
        !files.Items(index).Mandatory()) {
      files.Items(index).SetSelected(false);
    }
  }
  // Deleting from the end keeps the lower indexes valid: index 3 goes before index 1.
  for (int i = files.Count() - 1; i >= 0; --i) {
    if (!files.Items(i).Selected()) files.Delete(i);
  }
  // The list's rows name indexes that no longer hold.
  CheckListBox1->setEnabled(false);
  // An empty list after the choice ends the wizard with a message.
  if (CheckFileCount()) StartDownload();
}

bool TWUWIZ::CheckFileCount() {
  if (FDizUvoded && FDizUvoded->FileList().Count() > 0) return true;
  ShowMessage(FStrNoNewFiles);
  UpdateDone();
  return false;
}

void TWUWIZ::StartDownload() {
  if (!FDizUvoded || m_stepRunning) return;
  FileLabel->clear();
  FileProgress->setValue(0);
  TotalProgress->setValue(0);
  FileProgress->setMaximum(100);
  TotalProgress->setMaximum(100);
  ShowPage(TabSheet6);
  CancelButton->setEnabled(true);
  CancelButton->setFocus();
  // Under AutoRun the download cannot be cancelled from the button.
  if (FAutoRun) CancelButton->setEnabled(false);
  auto files = std::make_shared<int>(0);
  RunStep([files](TDizUvoded& e) { *files = e.GetFileUpdates(); },
          [this, files] { FinishDownload(*files); }, true);
}

void TWUWIZ::FinishDownload(int files) {
  // -1 is the failed download; the actions step below still runs and reads Cancelled.
  if (files == -1) {
    FDizUvoded->Cancel();
    // A download the user stopped did not fail.
    if (!FCancelled) ShowMessage(FStrFailedDownload);
  }
  auto cancelled = std::make_shared<bool>(false);
  RunStep(
      [cancelled](TDizUvoded& e) {
        e.UpdateActions();
        *cancelled = e.Cancelled();
        if (!*cancelled) e.StopConnection();
      },
      [this, cancelled] {
        if (*cancelled) {
          UpdateDone();
          return;
        }
        TDizUvoded& e = *FDizUvoded;
        if (e.OnSuccess) e.OnSuccess(e);

        const bool restart = e.AppNeedsRestart();
        const bool silent = e.AppSilentRestart();
        // A silent restart shows no end page; no restart shows it with an Exit button and an empty
        // Label8.
        if (restart) {
          if (!silent) {
            ShowPage(TabSheet7);
            RestartButton->setEnabled(true);
            RestartButton->setFocus();
          }
        } else {
          ShowPage(TabSheet7);
          RestartButton->setText(FromUtf8(FStrExit));
          AutoSizeButton(RestartButton);
          Label8->clear();
          RestartButton->setEnabled(true);
          RestartButton->setFocus();
        }
        // A silent restart is pressed at once even without AutoRun; AutoRun waits the pause
        // otherwise.
        if (FAutoRun || (silent && restart)) {
          if (silent) {
            RestartButtonClick();
          } else {
            AfterShortDelay([this] { RestartButtonClick(); });
          }
        }
      },
      true);
}

void TWUWIZ::DizUvodedFileProgress(const std::string& filename, int pos, int size) {
  // On the worker the list is read where it is written; the window shows the numbers later.
  Progress p{filename, std::max(pos, 0), std::max(size, 0), 0, 0};
  if (FDizUvoded) {
    const TFileList& files = FDizUvoded->FileList();
    p.total = files.TotalSize();
    // Done is the completed files plus this file's position: 3,000 completed and 500 now give
    // 3,500.
    p.done = files.CompletedSize() + p.pos;
  }
  {
    std::lock_guard<std::mutex> lock(m_progressLock);
    m_progress = std::move(p);
    // While a showing is queued, only the numbers are replaced; the queued ShowProgress reads the
    // latest ones.
    if (m_progressQueued) return;
    m_progressQueued = true;
  }
  // Queued, so ShowProgress runs on the window's thread.
  QMetaObject::invokeMethod(
      this, [this] { ShowProgress(); }, Qt::QueuedConnection);
}

void TWUWIZ::ShowProgress() {
  Progress p;
  {
    std::lock_guard<std::mutex> lock(m_progressLock);
    p = m_progress;
    // Cleared under the lock, so the next progress event queues a new showing.
    m_progressQueued = false;
  }
  FileLabel->setText(FromUtf8(platform::ExtractFileName(p.file)));
  SetBar(FileProgress, p.size, p.pos);
  if (FDizUvoded) SetBar(TotalProgress, p.total, p.done);
}

void TWUWIZ::CancelButtonClick() {
  // Atomic, because DizUvodedCancel reads it on the worker.
  FCancelled = true;
  // A transfer that waits on a silent server stops too, not only at its next progress.
  if (m_stepRunning && FDizUvoded) FDizUvoded->Cancel();
}

void TWUWIZ::DizUvodedCancel(bool& Cancel) {
  // The engine asks this during a step; the answer is the flag that the Cancel button or
  // closeEvent set.
  Cancel = FCancelled;
}

void TWUWIZ::RestartButtonClick() {
  if (FDizUvoded && FDizUvoded->AppNeedsRestart()) {
    // A close during DoRestart is deferred, and Busy's destructor carries it out.
    Busy busy(*this);
    FDizUvoded->DoRestart();
  } else {
    // Without a restart the button is Exit, and close goes through closeEvent.
    close();
  }
}

void TWUWIZ::SaveAndOpen(QPlainTextEdit* memo, const char* name) {
  if (!FDizUvoded) return;
  const std::string folder = FDizUvoded->WinTempDir();
  const std::string path = folder + name;
  TStringList lines;
  lines.SetText(memo->toPlainText().toStdString());
  // Round-tripping through TStringList writes the text in that class's line form.
  const std::string bytes = lines.Text();
  std::string error;
  platform::StagedFile file;
  // The file is created in the folder, written and committed to its name; the first failure stops
  // the chain with error set.
  bool ok = file.Create(folder, &error) && file.Write(bytes.data(), bytes.size(), &error) &&
            file.Commit(path, &error);
  // A null opener leaves ok true after a successful save.
  if (ok && m_opener) ok = m_opener(path, &error);
  // A failed save or open is reported through the engine's status, not shown in a box.
  if (!ok) FDizUvoded->ReportStatus(kStatusSystemError, error, status_code::kFailed, 1);
}

void TWUWIZ::ViewinNotepad1Click() {
  SaveAndOpen(WhatsNewMemo, "whatsnew.txt");
}

void TWUWIZ::ViewinNotepad2Click() {
  SaveAndOpen(EULAMemo, "eula.txt");
}

}  // namespace quilvo
