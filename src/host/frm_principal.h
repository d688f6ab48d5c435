// TfrmPrincipal: the host's main window. It owns the update engine for the program's life,
// runs the update command about one second after start-up, then every hour and whenever the
// user asks, shows and logs what the engine reports, keeps the settings page, and lives in the
// tray when minimised. The check and update run on the engine's worker (DoThreadRun): the
// window's event loop never waits for the network. The engine's questions reach the window
// through a UiThreadMarshal, its reports and progress are posted to the window in order, and
// the end of the run (the timer, the log's end block, Morvane) comes with the completion.
#pragma once

#include <QCoreApplication>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "engine/dizuvoded.h"
#include "host/autostart.h"
#include "host/host_config.h"
#include "host/host_folders.h"
#include "host/host_settings.h"
#include "platform/datetime.h"
#include "platform/system_env.h"
#include "wizard/dizuvoded_wizard.h"
#include "wizard/wizard_language.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;

namespace Ui {
class TfrmPrincipal;
}

namespace quilvo {
class UiThreadMarshal;
}

namespace quilvo::ui_qt {
class QtAppLifecycle;
class QtUiDispatcher;
class QtUiServices;
}  // namespace quilvo::ui_qt

namespace quilvo::host {

struct HostOptions {
  platform::SystemEnv* env = nullptr;  // null: the real machine
  AutostartPlaces autostart;           // empty: the user's and the machine's folders
  bool startNormal = false;            // open the window normally instead of minimised
};

class TfrmPrincipal : public QMainWindow {
  // The window's texts have a catalogue context of their own (the class has no Q_OBJECT).
  Q_DECLARE_TR_FUNCTIONS(TfrmPrincipal)

 public:
  explicit TfrmPrincipal(const HostOptions& options, QWidget* parent = nullptr);
  ~TfrmPrincipal() override;

  // Public fields, as other parts of the host read them.
  int iNoArqAtualizados = 0;
  std::string sNomeAppReg;
  std::string sVersaoExe;
  std::string sNomeApp;
  bool bMostraTempo = false;
  bool bmostraLog = false;
  std::string sDiretorioLogBackkup;
  std::string sDiretorioApp;
  std::string sDiretorioAppTemp;
  std::string sDiretorioLogTempo;

  TDizUvoded& DizUvoded1() { return *m_engine; }
  TDizUvodedWizard& DizUvodedWizard1() { return *m_wizard; }
  TDizUvodedWizardPortugese& DizUvodedWizardPortugese1() { return *m_wizardTexts; }
  const HostSettings& Settings() const { return m_settings; }
  const HostConfig& Config() const { return m_config; }
  const HostFolders& Folders() const { return m_folders; }
  // False when the start-up stopped at the settings (the file could not be written).
  bool StartupCompleted() const { return m_startupCompleted; }
  bool RunInProgress() const { return m_running; }
  QTimer* Timer1() const { return m_timer; }
  QSystemTrayIcon* TrayIcon1() const { return m_tray; }
  QMenu* PopupMenu1() const { return m_menu; }

  // Commands.
  void btnChecaVersaoClick();
  void Timer1Timer();
  // Timer1's tick: an hourly one waits a random while first (SpreadTimer).
  void TimerTick();
  void Button1Click();
  // The update wizard, over the product's control file.
  void Button4Click();
  void Button2Click();
  void Abrir1Click();
  void Minimizar1Click();
  void Fechar1Click();
  void ChecarAtualizao1Click() { Timer1Timer(); }
  void RemoverdoIniciardoWindows1Click();
  // Another copy was started and asked this one to show itself: the count of such notices.
  void JvAppInstances1UserNotify(int count);

  bool PreparaAtualizacao();
  void ExecutaMorvane();
  void sMostraLog(const std::string& smsg);

  // The engine's handlers.
  void DizUvoded1Status(const std::string& StatusStr, int StatusCode, int ErrCode);
  void DizUvoded1FileProgress(const std::string& FileName, int Pos, int Size);
  void DizUvoded1GetFileList(TStringList& List);
  void DizUvoded1AppRestart(bool& Allow);
  void DizUvoded1AppDoClose();

 protected:
  void changeEvent(QEvent* event) override;
  // Closing the main window ends the program, from the tray as well.
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildWindow();
  void ConfigureEngine();
  void FormCreate(bool startNormal);
  bool LeConfiguracao();
  void ShowSettings();
  void ApplicationEvents1Minimize();
  void ShowPlainMessage(const std::string& text);
  std::string Location(const std::string& scheme, const std::string& path) const;
  platform::SystemEnv& Env() const { return *m_env; }
  // Runs fn on the window's thread: at once there, posted in order from the run's worker.
  void OnUiThread(std::function<void()> fn);
  // The end of a timed or asked-for check, on the UI thread.
  void CheckFinished();
  // Runs steps on the engine's worker; end follows on the UI thread once the run is over
  // (after any failure was shown), or at once when the run could not start.
  void RunOnWorker(std::function<void(TDizUvoded&)> steps, std::function<void()> end);

  std::unique_ptr<Ui::TfrmPrincipal> m_form;  // the controls of frm_principal.ui
  platform::SystemEnv* m_env;
  AutostartPlaces m_autostart;
  HostSettings m_settings;
  HostConfig m_config;
  HostFolders m_folders;  // where MORVANE.ini, Quilvo2.conf, TMP, LOG and BACKUP are
  bool m_startupCompleted = false;
  bool m_running = false;
  platform::TDateTime m_checkStart = 0;
  std::string m_runFailure;  // written by the worker, read once the run is over
  std::function<void()> m_runEnd;

  std::unique_ptr<ui_qt::QtUiServices> m_ui;
  std::unique_ptr<ui_qt::QtUiDispatcher> m_dispatcher;
  std::unique_ptr<ui_qt::QtAppLifecycle> m_lifecycle;
  std::unique_ptr<UiThreadMarshal> m_marshal;
  std::unique_ptr<TDizUvoded> m_engine;
  std::unique_ptr<TDizUvodedWizardPortugese> m_wizardTexts;
  std::unique_ptr<TDizUvodedWizard> m_wizard;

  QLabel* m_panels[4] = {};
  QTabWidget* m_pages = nullptr;
  QTabWidget* m_logPages = nullptr;
  QPushButton* m_btnChecaVersao = nullptr;
  QLabel* m_lbprogresso = nullptr;
  QProgressBar* m_progress = nullptr;
  QPlainTextEdit* m_mArquivos = nullptr;
  QPlainTextEdit* m_mInfo = nullptr;
  QCheckBox* m_cAutoWindows = nullptr;
  QCheckBox* m_checHttps = nullptr;
  QComboBox* m_cMorvane = nullptr;
  QTimer* m_timer = nullptr;
  QTimer* m_spreadTimer = nullptr;  // the random delay of an hourly check
  QSystemTrayIcon* m_tray = nullptr;
  QMenu* m_menu = nullptr;
};

// The picture of the product: the window's logo and the program's and the tray's icon.
QPixmap QuilvoLogo(int width, int height);

}  // namespace quilvo::host
