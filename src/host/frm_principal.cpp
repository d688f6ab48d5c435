/*
 * The update host's main window: it builds its widgets, tray menu and timers, sets up the
 * TDizUvoded engine and its wizard, loads folders and settings, and drives the update checks. The
 * constructor must run BuildWindow, ConfigureEngine and FormCreate in that order, because
 * FormCreate uses the widgets and overrides engine values. A timer fires after one second and then
 * hourly, reaching btnChecaVersaoClick, which hands the check to RunOnWorker. Engine reports reach
 * the window's thread through OnUiThread, and the end of a run arrives as m_runEnd, queued by
 * OnThreadUpdateDone. m_running keeps one run at a time.
 */
#include "host/frm_principal.h"

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <stdexcept>
#include <utility>

#include "engine/engine_types.h"
#include "engine/status_codes.h"
#include "engine/thread_marshal.h"
#include "host/activity_log.h"
#include "host/host_functions.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "ui_frm_principal.h"
#include "ui_qt/message_dlg.h"
#include "ui_qt/qt_dispatch.h"
#include "ui_qt/qt_ui_services.h"
#include "ui_qt/widget_text.h"
#include "wizard/dizuvoded_wizard.h"
#include "wizard/wizard_language.h"

namespace quilvo::host {

namespace {

// The first check comes one second after start-up.
constexpr int kFirstInterval = 1000;
// 3600000 ms is one hour, which CheckFinished shows as 3600000 / 60000 = 60 minutes.
constexpr int kHourInterval = 3600000;
// These paths are appended to the configured update host by Location.
constexpr char kQuilvoPath[] = "/xml/quilvo.inf";
constexpr char kDarbexPath[] = "/pelmora/DarbexOnline.inf";
constexpr char kInitialPath[] = "/pelmora/pelmoraupdate.inf";

using ui_qt::FromUtf8;

// One line added to a memo, as a memo's Lines.Add does.
void AddLine(QPlainTextEdit* memo, const std::string& line) {
  // The line is UTF-8, and FromUtf8 turns it into Qt text before it is appended.
  memo->appendPlainText(FromUtf8(line));
}

}  // namespace

// Draws into a square of side min(width, height), centred in the pixmap. For 187 x 169 the side is
// 169 and the square starts 9 pixels in from the left.
QPixmap QuilvoLogo(int width, int height) {
  QPixmap pixmap(width, height);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal side = std::min(width, height);
  const QRectF box((width - side) / 2, (height - side) / 2, side, side);
  // A rounded tile in the product's blue and green.
  QLinearGradient fill(box.topLeft(), box.bottomRight());
  fill.setColorAt(0, QColor(0x1f, 0x6f, 0xb8));
  fill.setColorAt(1, QColor(0x1a, 0xa3, 0x7a));
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  // The tile is inset by 4% of the side and has corners rounded by 20%.
  p.drawRoundedRect(box.adjusted(side * 0.04, side * 0.04, -side * 0.04, -side * 0.04), side * 0.2,
                    side * 0.2);
  // A "Q" whose tail is an arrow pointing down: a download.
  QPen ring(Qt::white, side * 0.11, Qt::SolidLine, Qt::RoundCap);
  p.setPen(ring);
  p.setBrush(Qt::NoBrush);
  const QRectF circle = box.adjusted(side * 0.22, side * 0.2, -side * 0.22, -side * 0.24);
  // Qt angles are in sixteenths of a degree. The arc starts at 30° and spans 300°, leaving a 60°
  // gap on the right where the tail starts.
  p.drawArc(circle, 30 * 16, 300 * 16);
  const QPointF tail(box.left() + side * 0.62, box.top() + side * 0.56);
  const QPointF tip(box.left() + side * 0.78, box.top() + side * 0.8);
  p.drawLine(tail, tip);
  // A filled triangle around the tail's tip forms the arrowhead.
  QPainterPath head;
  head.moveTo(tip + QPointF(side * 0.08, -side * 0.16));
  head.lineTo(tip + QPointF(side * 0.06, side * 0.04));
  head.lineTo(tip + QPointF(-side * 0.14, side * 0.02));
  head.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPath(head);
  return pixmap;
}

// When the options name neither autostart folder, the folders are derived from the environment;
// otherwise the options' folders are used as given.
TfrmPrincipal::TfrmPrincipal(const HostOptions& options, QWidget* parent)
    : QMainWindow(parent),
      m_form(std::make_unique<Ui::TfrmPrincipal>()),
      m_env(options.env ? options.env : &platform::DefaultSystemEnv()),
      m_autostart(options.autostart.user.empty() && options.autostart.machine.empty()
                      ? AutostartPlaces::ForUser(*m_env)
                      : options.autostart) {
  // The engine gets the marshal for its UI services, dispatcher and lifecycle, so every UI request
  // it makes passes through the marshal built on the Qt objects.
  m_ui = std::make_unique<ui_qt::QtUiServices>(this);
  m_dispatcher = std::make_unique<ui_qt::QtUiDispatcher>();
  m_lifecycle = std::make_unique<ui_qt::QtAppLifecycle>();
  m_marshal = ui_qt::MakeQtUiThreadMarshal(*m_ui, *m_dispatcher, m_lifecycle.get());
  m_engine = std::make_unique<TDizUvoded>();
  m_engine->SetSystemEnv(m_env);
  m_engine->SetUiServices(m_marshal.get());
  m_engine->SetUiDispatcher(m_marshal.get());
  m_engine->SetAppLifecycle(m_marshal.get());
  m_ui->FetchPagesLike(*m_engine);
  m_wizardTexts = std::make_unique<TDizUvodedWizardPortugese>();
  TranslateWizardTexts(*m_wizardTexts);
  // Set after TranslateWizardTexts, so this welcome text replaces the translated one.
  m_wizardTexts->SetWelcome(tr("Welcome, a new version is available").toStdString());
  m_wizard = std::make_unique<TDizUvodedWizard>();
  m_wizard->SetDizUvoded(m_engine.get());
  m_wizard->SetLanguage(m_wizardTexts.get());
  m_wizard->SetAutoStart(true);
  m_wizard->SetParentWindow(this);
  // The order matters: FormCreate reads widgets from BuildWindow and overrides the temp folder
  // that ConfigureEngine sets.
  BuildWindow();
  ConfigureEngine();
  FormCreate(options.startNormal);
  // The window opens in the middle of the screen it is on.
  if (const QScreen* s = screen())
    move(s->availableGeometry().center() - QRect(QPoint(), size()).center());
}

TfrmPrincipal::~TfrmPrincipal() {
  // The engine's handlers reach into the window: they go first.
  m_engine.reset();
}

void TfrmPrincipal::BuildWindow() {
  m_form->setupUi(this);
  setWindowIcon(QIcon(QuilvoLogo(64, 64)));
  // The generated form owns these widgets; the members are shortcuts to them.
  m_pages = m_form->PageControl1;
  m_logPages = m_form->PageControl2;
  m_btnChecaVersao = m_form->btnChecaVersao;
  m_lbprogresso = m_form->lbprogresso;
  m_progress = m_form->ProgressBar1;
  m_mArquivos = m_form->mArquivos;
  m_mInfo = m_form->mInfo;
  m_cAutoWindows = m_form->cAUTO_WINDOWS;
  m_checHttps = m_form->chec_HTPS;
  m_cMorvane = m_form->cMORVANE;
  // A size in pixels, which a form does not hold.
  QFont labelFont = m_form->Label1->font();
  labelFont.setPixelSize(16);
  m_form->Label1->setFont(labelFont);
  m_form->Image1->setPixmap(QuilvoLogo(187, 169));
  connect(m_form->Button4, &QPushButton::clicked, this, [this] { Button4Click(); });

  // Status bar: texts, the version, an empty panel, the instance notice.
  QStatusBar* bar = m_form->StatusBar1;
  const int widths[4] = {400, 50, 200, 50};
  for (int i = 0; i < 4; ++i) {
    // Panel 0 takes status texts, panel 1 the version and panel 3 the instance count.
    m_panels[i] = new QLabel(bar);
    m_panels[i]->setObjectName(QString("StatusPanel%1").arg(i));
    m_panels[i]->setFixedWidth(widths[i]);
    bar->addWidget(m_panels[i]);
  }

  // Tray and its menu.
  m_menu = new QMenu(this);
  m_menu->setObjectName("PopupMenu1");
  // Each item keeps a pointer to a member function that the triggered signal calls on this window.
  auto addItem = [&](const char* name, const QString& text, void (TfrmPrincipal::*slot)()) {
    QAction* a = m_menu->addAction(text);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
  };
  addItem("Abrir1", tr("Open"), &TfrmPrincipal::Abrir1Click);
  m_menu->addSeparator();
  addItem("ChecarAtualizao1", tr("Check for Updates"), &TfrmPrincipal::ChecarAtualizao1Click);
  addItem("RemoverdoIniciardoWindows1", tr("Remove from Windows Startup"),
          &TfrmPrincipal::RemoverdoIniciardoWindows1Click);
  addItem("Minimizar1", tr("Minimize"), &TfrmPrincipal::Minimizar1Click);
  m_menu->addSeparator();
  addItem("Fechar1", tr("Close"), &TfrmPrincipal::Fechar1Click);
  m_tray = new QSystemTrayIcon(QIcon(QuilvoLogo(64, 64)), this);
  m_tray->setObjectName("TrayIcon1");
  m_tray->setContextMenu(m_menu);
  // A single or double click on the tray icon opens the window; the context menu handles
  // everything else.
  connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) Abrir1Click();
  });
  m_tray->show();

  m_timer = new QTimer(this);
  m_timer->setObjectName("Timer1");
  connect(m_timer, &QTimer::timeout, this, [this] { TimerTick(); });
  // A single-shot timer that delays an hourly check by a random while, then starts it directly.
  m_spreadTimer = new QTimer(this);
  m_spreadTimer->setObjectName("SpreadTimer");
  m_spreadTimer->setSingleShot(true);
  connect(m_spreadTimer, &QTimer::timeout, this, [this] { btnChecaVersaoClick(); });
  connect(m_btnChecaVersao, &QPushButton::clicked, this, [this] { btnChecaVersaoClick(); });
  connect(m_form->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(m_form->Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

void TfrmPrincipal::ConfigureEngine() {
  TDizUvoded& e = *m_engine;
  e.SetAgent("TDizUvoded");
  // The host restarts itself after an update of its own program.
  e.SetAutoRestart(true);
  e.SetDateFormat("dd/mm/yyyy");
  e.SetDateSeparator('/');
  e.SetTimeFormat("hh:nn");
  e.SetTimeSeparator(':');
  e.SetExtractCAB(true);
  e.SetFTPDirectory("www/xml");
  e.SetFTPPassive(true);
  e.SetLogFileName("ZARUVAV.LOG");
  e.LastURLEntry().SetKey("VX");
  e.PostUpdateInfo().SetEnabled(false);
  e.SetSignature("DizUvoded");
  e.SetTempDirectory(".\\");
  e.SetUseWinTempDir(false);
  e.SetUpdateUpdate(wuuSilent);
  e.SetVersionCheck(vcAlways);
  // The engine may report from its worker thread. The texts are copied into the lambdas, so they
  // outlive the callback and the handlers run on the window's thread.
  e.OnStatus = [this](TDizUvoded&, const std::string& s, int code, int err) {
    OnUiThread([this, s, code, err] { DizUvoded1Status(s, code, err); });
  };
  e.OnFileProgress = [this](TDizUvoded&, const std::string& f, int pos, int size) {
    OnUiThread([this, f, pos, size] { DizUvoded1FileProgress(f, pos, size); });
  };
  e.OnThreadUpdateDone = [this](TDizUvoded&) {
    // What the command that started the run does at its end comes after the run's last
    // reports, as it did when the run was a call that returned.
    QMetaObject::invokeMethod(
        this,
        [this] {
          // m_runEnd is taken out before it is called, so a second done signal finds it empty and
          // runs nothing.
          if (const std::function<void()> end = std::exchange(m_runEnd, nullptr)) end();
        },
        Qt::QueuedConnection);
  };
  // Called directly rather than marshalled, because the list must be edited before the engine goes
  // on.
  e.OnGetFileList = [this](TDizUvoded&, TStringList& list) { DizUvoded1GetFileList(list); };
  // Called directly, because the answer must be in allow when the callback returns.
  e.OnAppRestart = [this](TDizUvoded&, bool& allow) { DizUvoded1AppRestart(allow); };
  e.OnAppDoClose = [this](TDizUvoded&) { DizUvoded1AppDoClose(); };
}

std::string TfrmPrincipal::Location(const std::string& scheme, const std::string& path) const {
  return scheme + "://" + m_config.updateHost + path;
}

void TfrmPrincipal::FormCreate(bool startNormal) {
  m_checHttps->setChecked(true);
  m_pages->setCurrentIndex(0);
  m_logPages->setCurrentIndex(0);

  const std::string programPath = Env().ProgramPath();
  const std::string programFolder = platform::ExtractFileDir(programPath);
  // Relative paths such as "./MORVANE.EXE" in ExecutaMorvane resolve against this folder.
  if (!programFolder.empty()) (void)::chdir(programFolder.c_str());
  m_folders = HostFoldersFor(programFolder, Env());
  // Installed, the settings live in the user's folder, which the first start makes.
  if (m_folders.installed && !m_folders.settings.empty())
    (void)platform::ForceDirectories(m_folders.settings);
  // The loaded configuration is pushed into the engine. The first URL is plain http to
  // kInitialPath, and later commands replace it.
  m_config = LoadHostConfig(m_folders.config, Env());
  m_engine->SetHost(m_config.updateHost);
  m_engine->SetUserID(m_config.user);
  m_engine->SetPublicKeys(m_config.publicKeys);
  m_engine->SetAtomic(m_config.atomic);
  m_engine->SetStartCheckTime(m_config.startCheckMs);
  m_engine->SetURL(Location("http", kInitialPath));

  // Defaults placed in m_settings before LeConfiguracao reads the saved settings into the same
  // struct.
  m_settings.iExecutaMorvane = 1;
  m_settings.bStartwindows = true;
  m_settings.bUsaFTP = false;

  sVersaoExe = VersaoExe(programPath);
  m_panels[0]->clear();
  m_panels[1]->setText(FromUtf8(sVersaoExe));
  sNomeApp = tr("Quilvo - Version %1").arg(FromUtf8(sVersaoExe)).toStdString();
  sNomeAppReg = kAutostartName;

  // When the settings cannot be read, a message has already been shown and start-up ends here. The
  // timer is never started, so no automatic check runs.
  if (!LeConfiguracao()) return;
  // No message box for the autostart entry; a failure is noted on the "Informações" page.
  std::string autostartError;
  if (m_settings.bStartwindows)
    (void)AdicionaIniciarWindows(m_autostart, sNomeAppReg, programFolder, &autostartError);

  setWindowTitle(FromUtf8(sNomeApp));
  m_tray->setToolTip(tr("Quilvo"));
  // A minimized start goes through changeEvent, which hides the window to the tray when one is
  // available.
  if (!startNormal) setWindowState(windowState() | Qt::WindowMinimized);
  m_mArquivos->clear();
  m_mInfo->clear();
  if (!autostartError.empty()) AddLine(m_mInfo, autostartError);
  if (!m_config.problem.empty()) {
    AddLine(m_mInfo, m_config.problem);
    m_panels[0]->setText(FromUtf8(m_config.problem));
  }

  sDiretorioApp = platform::IncludeTrailingDelimiter(programFolder);
  // Removes one trailing slash but keeps a lone "/": "/tmp/q/" becomes "/tmp/q", and "/" stays
  // "/".
  auto withoutSlash = [](std::string f) {
    if (f.size() > 1 && f.back() == '/') f.pop_back();
    return f;
  };
  sDiretorioAppTemp = withoutSlash(m_folders.temp);
  sDiretorioLogTempo = withoutSlash(m_folders.log);
  sDiretorioLogBackkup = withoutSlash(m_folders.backup);
  // Failures to create the folders are ignored. The check below falls back to the engine's system
  // temp folder when the app temp folder is still missing.
  for (const std::string* folder : {&sDiretorioAppTemp, &sDiretorioLogTempo, &sDiretorioLogBackkup})
    (void)platform::ForceDirectories(*folder);
  if (platform::DirectoryExists(sDiretorioAppTemp)) {
    m_engine->SetUseWinTempDir(false);
    m_engine->SetTempDirectory(sDiretorioAppTemp);
  } else {
    m_engine->SetUseWinTempDir(true);
  }

  m_timer->setInterval(kFirstInterval);
  m_timer->start();
  // Set only when start-up got this far, after the settings were read.
  m_startupCompleted = true;
}

// Leaves sDiretorioApp without a trailing delimiter, while FormCreate sets it with one after
// calling this. The HTTPS choice is seeded from the check box, and the values that come back are
// shown again.
bool TfrmPrincipal::LeConfiguracao() {
  sDiretorioApp = platform::ExtractFileDir(Env().ProgramPath());
  m_settings.usarHttps = m_checHttps->isChecked();
  std::string error;
  const bool ok = host::LeConfiguracao(m_folders.settings, m_settings, &error);
  ShowSettings();
  if (!ok) ShowPlainMessage(error);
  return ok;
}

void TfrmPrincipal::ShowSettings() {
  m_checHttps->setChecked(m_settings.usarHttps);
  m_cAutoWindows->setChecked(m_settings.bStartwindows);
  // A value outside the list shows no selection.
  m_cMorvane->setCurrentIndex(m_settings.iExecutaMorvane >= 0 && m_settings.iExecutaMorvane <= 2
                                  ? m_settings.iExecutaMorvane
                                  : -1);
}

// Saves from the widgets. If saving fails, a message is shown and the autostart entry is left as
// it is. Unchecking removes the entry, but checking does not add one here; FormCreate adds it at
// the next start.
void TfrmPrincipal::Button2Click() {
  m_settings.bStartwindows = m_cAutoWindows->isChecked();
  m_settings.iExecutaMorvane = m_cMorvane->currentIndex();
  m_settings.usarHttps = m_checHttps->isChecked();
  std::string error;
  if (!GravaConfiguracao(m_folders.settings, m_settings, &error)) {
    ShowPlainMessage(error);
    return;
  }
  if (!m_settings.bStartwindows) RemoveIniciarWindows(m_autostart, sNomeAppReg);
  (void)LeConfiguracao();
}

void TfrmPrincipal::RemoverdoIniciardoWindows1Click() {
  RemoveIniciarWindows(m_autostart, sNomeAppReg);
}

void TfrmPrincipal::ShowPlainMessage(const std::string& text) {
  // A modal box with no icon, titled like the window.
  QMessageBox box(QMessageBox::NoIcon, windowTitle(), FromUtf8(text), QMessageBox::Ok, this);
  box.setObjectName("MensagemSimples");
  box.exec();
}

void TfrmPrincipal::Abrir1Click() {
  show();
  // Clears only the minimized flag, keeping maximized, and asks for activation.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  raise();
  activateWindow();
}

void TfrmPrincipal::JvAppInstances1UserNotify(int count) {
  m_panels[3]->setText(tr("Instances:%1").arg(count));
}

void TfrmPrincipal::Minimizar1Click() {
  setWindowState(windowState() | Qt::WindowMinimized);
}

void TfrmPrincipal::Fechar1Click() {
  // The terminate request goes out before close, whose accepted close event then quits the
  // application.
  m_lifecycle->RequestTerminate();
  close();
}

void TfrmPrincipal::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Every change into the minimized state sends the window to the tray.
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
    ApplicationEvents1Minimize();
}

void TfrmPrincipal::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  // The quit is queued, so the close event finishes before the event loop ends.
  if (event->isAccepted()) QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void TfrmPrincipal::ApplicationEvents1Minimize() {
  // Without a tray to come back from, the window stays on the task bar.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  // Hiding is deferred until the state change that triggered this has been handled.
  QTimer::singleShot(0, this, [this] { hide(); });
  m_tray->setVisible(true);
  m_tray->showMessage(tr("Quilvo"), tr("Quilvo"));
}

void TfrmPrincipal::sMostraLog(const std::string& smsg) {
  std::string error;
  // A failed write shows a message box for that entry, but the line still goes to the memo.
  if (!GravaLogEntrada(sDiretorioLogTempo, smsg, &error)) ShowPlainMessage(error);
  AddLine(m_mArquivos, smsg);
}

// Shared set-up for every command. It returns false when no server is configured or the connection
// test fails. On success the engine is left on HTTP with the DarbexOnline URL, which callers
// replace as needed.
bool TfrmPrincipal::PreparaAtualizacao() {
  m_panels[0]->clear();
  if (!m_tray->isVisible()) m_tray->setVisible(true);
  m_mInfo->clear();
  bmostraLog = false;
  // Without a server of the configuration's own, no request goes out: never to the build's
  // default in its place.
  const bool ftp = m_settings.bUsaFTP;
  // The FTP setting picks which host must be present.
  if ((ftp ? m_config.ftpHost : m_config.updateHost).empty()) {
    const std::string why = m_config.problem.empty()
                                ? tr("No update server is configured").toStdString()
                                : m_config.problem;
    AddLine(m_mInfo, why);
    m_panels[0]->setText(FromUtf8(why));
    sMostraLog(why);
    return false;
  }
  // The connection is tested here only when sDiretorioApp is missing; btnChecaVersaoClick tests it
  // again in any case.
  if (!platform::DirectoryExists(sDiretorioApp) && !ConectadoInternet(Env())) return false;
  bMostraTempo = true;
  m_engine->SetUpdateType(httpUpdate);
  m_engine->SetURL(Location("http", kDarbexPath));
  return true;
}

void TfrmPrincipal::Timer1Timer() {
  // A run never starts inside another: a command that arrives during one is ignored.
  if (m_running) return;
  m_timer->stop();
  btnChecaVersaoClick();
}

void TfrmPrincipal::TimerTick() {
  // An hourly check comes a random while late, so that a fleet's checks spread over minutes;
  // the first check, a second after start-up, and the user's own do not wait.
  if (!m_running && m_timer->interval() == kHourInterval && m_config.spreadMs > 0) {
    m_timer->stop();
    m_spreadTimer->start(QRandomGenerator::global()->bounded(m_config.spreadMs + 1));
    return;
  }
  Timer1Timer();
}

void TfrmPrincipal::OnUiThread(std::function<void()> fn) {
  // Runs now on the window's thread; from any other thread the call is queued to the window's
  // event loop.
  if (QThread::currentThread() == thread()) {
    fn();
  } else {
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
  }
}

void TfrmPrincipal::btnChecaVersaoClick() {
  if (m_running) return;
  m_spreadTimer->stop();
  // The start time for the total download time that CheckFinished logs.
  m_checkStart = platform::Now();
  iNoArqAtualizados = 0;
  if (!PreparaAtualizacao() || !ConectadoInternet(Env())) return;
  m_running = true;
  TDizUvoded& e = *m_engine;
  // The check box chooses the scheme for the version file.
  e.SetURL(Location(m_checHttps->isChecked() ? "https" : "http", kQuilvoPath));
  m_btnChecaVersao->setEnabled(false);
  m_timer->stop();
  m_progress->setVisible(true);
  m_lbprogresso->setVisible(true);

  e.SetHideURLInLogFile(true);
  if (m_settings.bUsaFTP) {
    // In FTP mode the URL is a bare file name inside "www/xml" on the FTP host, on port 21, with
    // the configured user and password.
    e.SetURL("quilvo.inf");
    e.SetHost(m_config.ftpHost);
    e.SetFTPDirectory("www/xml");
    e.SetPort(21);
    e.SetUpdateType(ftpUpdate);
    e.SetUserID(m_config.user);
    e.SetPassword(m_config.password);
    e.SetFTPPassive(true);
    AddLine(m_mArquivos, tr("Checking FTP:").toStdString() + e.URL());
  } else {
    // Only the first 26 characters of the URL are shown.
    AddLine(m_mArquivos, tr("Checking ").toStdString() + e.URL().substr(0, 26));
  }
  // The check and the update on the engine's worker; CheckFinished comes with its end.
  RunOnWorker(
      [](TDizUvoded& engine) {
        if (engine.NewVersionAvailable(false)) engine.DoUpdate();
      },
      [this] { CheckFinished(); });
}

// Wraps end so that a failure caught on the worker is shown in "Informações" before end runs.
// m_runFailure is written on the worker and read only in m_runEnd, which runs on the window's
// thread once the run is over.
void TfrmPrincipal::RunOnWorker(std::function<void(TDizUvoded&)> steps, std::function<void()> end) {
  m_runFailure.clear();
  m_runEnd = [this, end = std::move(end)] {
    // A failure is shown in "Informações", as the window always showed it.
    if (!m_runFailure.empty()) {
      AddLine(m_mInfo, " - - - - - - -  ");
      AddLine(m_mInfo, m_runFailure);
      m_runFailure.clear();
    }
    end();
  };
  const bool started = m_engine->DoThreadRun([this, steps = std::move(steps)](TDizUvoded& e) {
    try {
      steps(e);
    } catch (const std::exception& ex) {
      m_runFailure = ex.what();
    }
  });
  // If no worker was started, the wrapped end runs at once, so m_running and the button are reset
  // as after a run.
  if (!started) std::exchange(m_runEnd, nullptr)();
}

void TfrmPrincipal::CheckFinished() {
  // After any check, automatic or manual, the timer switches to hourly and restarts.
  m_timer->setInterval(kHourInterval);
  m_panels[0]->setText(tr("Time to synchronise: %1 minutes").arg(kHourInterval / 60000));
  m_timer->start();
  m_btnChecaVersao->setEnabled(true);
  m_progress->setVisible(false);
  m_lbprogresso->setVisible(false);
  m_running = false;

  // iNoArqAtualizados counts the download statuses. Only when something was downloaded does the
  // total time go to the log and MORVANE.EXE start.
  if (iNoArqAtualizados > 0) {
    sMostraLog("");
    sMostraLog("Tempo Total Download:" + TempoDecorrido(platform::Now(), m_checkStart));
    sMostraLog(" - - - - - - - - - - - - - - - - - - - - - - -");
    if (m_settings.iExecutaMorvane > 0) ExecutaMorvane();
  }
}

void TfrmPrincipal::Button4Click() {
  if (m_running) return;
  // The wizard prompts once; wuuSilent is set only in ConfigureEngine, so this mode stays for
  // later runs.
  m_engine->SetUpdateUpdate(wuuPromptOnce);
  if (!PreparaAtualizacao()) return;
  m_engine->SetURL(Location("http", kQuilvoPath));
  AddLine(m_mArquivos, tr("Checking ").toStdString() + m_engine->URL());
  m_running = true;
  // The wizard runs synchronously on the window's thread. m_running is cleared whether it returns
  // or throws.
  try {
    m_wizard->Execute(true);
  } catch (const std::exception& ex) {
    AddLine(m_mInfo, " - - - - - - -  ");
    AddLine(m_mInfo, ex.what());
  }
  m_running = false;
}

void TfrmPrincipal::Button1Click() {
  // Runs only the update from DarbexOnline on the worker. Its end clears m_running, but leaves the
  // timer and the button as they were.
  if (m_running || !PreparaAtualizacao()) return;
  m_running = true;
  m_engine->SetURL(Location("http", kDarbexPath));
  sMostraLog("Checando " + m_engine->URL());
  sMostraLog("");
  RunOnWorker([](TDizUvoded& engine) { engine.DoUpdate(); }, [this] { m_running = false; });
}

void TfrmPrincipal::ExecutaMorvane() {
  // Nothing starts while MORVANE.EXE is already running or when the program file is missing.
  // Setting 2 passes "AUTO2"; 1 passes "AUTO".
  if (ProcessoEmExecucao("MORVANE.EXE")) return;
  const std::string program = "./MORVANE.EXE";
  const std::string param = m_settings.iExecutaMorvane == 2 ? "AUTO2" : "AUTO";
  if (!platform::FileExists(program)) return;
  std::string ignored;
  (void)platform::OpenDetached(program, {param}, &ignored);
}

void TfrmPrincipal::DizUvoded1Status(const std::string& StatusStr, int StatusCode, int) {
  // Statuses matched by PosicaoTexto against "Download" are logged with date and time and counted
  // while bMostraTempo is set; all others go to the info memo.
  if (PosicaoTexto(StatusStr, "Download") > 0) {
    if (bMostraTempo) {
      const platform::TDateTime now = platform::Now();
      sMostraLog(platform::FormatDate(now, '/') + " - " + platform::FormatTime(now, ':') + " " +
                 StatusStr);
      ++iNoArqAtualizados;
    }
  } else {
    AddLine(m_mInfo, StatusStr);
  }
  if (StatusCode == status_code::kNewVersion) sMostraLog("Nova Versão Disponivel");
  if (StatusCode == status_code::kFailed)
    sMostraLog(StatusStr + "\r" + "Atualização discontinuada");
  m_panels[0]->setText(FromUtf8(StatusStr));
}

void TfrmPrincipal::DizUvoded1FileProgress(const std::string&, int Pos, int Size) {
  // Skipped while the window is hidden. The maximum changes only when the size does, and positions
  // of 10 or less leave the bar as it is.
  if (!isVisible()) return;
  if (Size != m_progress->maximum()) m_progress->setMaximum(Size);
  if (Pos > 10) m_progress->setValue(Pos);
}

void TfrmPrincipal::DizUvoded1GetFileList(TStringList& List) {
  // The list is the run's own (on its worker during a threaded run); the flag is the window's.
  OnUiThread([this] { bmostraLog = true; });
  for (int i = 0; i < List.Count(); ++i) {
    // Entries are blanked rather than removed, so the list keeps its count and indexes.
    if (List[i] == "QUILVO" || List[i] == "QUILVO2") List[i].clear();
  }
}

void TfrmPrincipal::DizUvoded1AppRestart(bool& Allow) {
  // Clears minimized and maximized so the question appears over a normal window; only Yes allows
  // the restart.
  setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
  Allow = ui_qt::MensagemDlg(tr("Close the application to update Quilvo2?").toStdString(),
                             ui_qt::mtConfirmation, {ui_qt::mbYes, ui_qt::mbNo}) == ui_qt::mrYes;
}

void TfrmPrincipal::DizUvoded1AppDoClose() {
  // Goes through closeEvent, which queues the application's quit.
  close();
}

}  // namespace quilvo::host
