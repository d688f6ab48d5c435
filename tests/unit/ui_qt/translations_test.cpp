// The catalogues of the windows' texts: the Portuguese one translates every text the code
// shows, each window shows with it the Portuguese texts it always showed, the English one (or
// none) shows the code's own texts, and the host's choice of catalogue by the system's locale.
// The test program starts with the Portuguese catalogue installed (qt_test_main.cpp).

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>
#include <QXmlStreamReader>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "fake_env.h"
#include "temp_dir.h"
#include "host/quilvo_host.h"
#include "ui_qt/login_form.h"
#include "ui_qt/message_dlg.h"
#include "ui_qt/progress_form.h"
#include "ui_qt/text_dialogs.h"
#include "ui_qt/translations.h"
#include "wizard/dizuvoded_wizard.h"
#include "wizard/wizard_language.h"
#include "wizard/wu_wiz_form.h"

namespace quilvo {
namespace {

using Texts = std::map<std::string, std::string>;

// One message of a .ts file: its context, source text and disambiguation.
using MessageKey = std::tuple<std::string, std::string, std::string>;
// A message counts as translated only when its type is empty and its translation is not; the tests
// check both fields.
struct Message {
  std::string translation;
  std::string type;  // "unfinished", "obsolete", "vanished", or empty when finished
};

// Reads a Qt Linguist .ts file in one pass over its start elements. Each <name> sets the current
// context, each <message> starts a fresh key in it, and <source> and <comment> fill that key. The
// entry is stored when <translation> is reached, so source and comment must come before it inside
// a message. A file that cannot be opened records a failure and gives an empty map, so later
// checks fail instead of crashing.
std::map<MessageKey, Message> ReadCatalogue(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "cannot read " << path.toStdString();
    return {};
  }
  std::map<MessageKey, Message> out;
  QXmlStreamReader xml(&file);
  // The context carries over from one message to the next until the next <name> element, so all
  // messages of a context share it.
  std::string context;
  MessageKey key;
  Message message;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    const QStringView name = xml.name();
    if (name == u"name") {
      context = xml.readElementText().toStdString();
    } else if (name == u"message") {
      // A message with no <comment> keeps an empty disambiguation, so it matches a message without
      // a comment in the other file.
      key = {context, "", ""};
      message = {};
    } else if (name == u"source") {
      std::get<1>(key) = xml.readElementText().toStdString();
    } else if (name == u"comment") {
      std::get<2>(key) = xml.readElementText().toStdString();
    } else if (name == u"translation") {
      // A missing type attribute reads as an empty string, which is how a finished translation
      // shows up here.
      message.type = xml.attributes().value("type").toString().toStdString();
      message.translation = xml.readElementText().toStdString();
      // For a key that is already stored, emplace keeps the first entry and returns false, so a
      // duplicate message is reported by its source text.
      EXPECT_TRUE(out.emplace(key, message).second) << "twice: " << std::get<1>(key);
    }
  }
  // A parse error also ends the loop through atEnd(), so errors are checked only after the loop.
  EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
  return out;
}

// For example, {"TfrmPrincipal", "Checking FTP:", ""} gives TfrmPrincipal "Checking FTP:" ().
std::string Describe(const MessageKey& key) {
  return std::get<0>(key) + " \"" + std::get<1>(key) + "\" (" + std::get<2>(key) + ")";
}

// The path is joined by adjacent string literals, so QUILVO_SOURCE_DIR must expand to a string
// literal.
const QString kPortugueseTs = QUILVO_SOURCE_DIR "/translations/quilvo_pt_BR.ts";

TEST(PortugueseCatalogue, EveryMessageHasAFinishedTranslation) {
  const std::map<MessageKey, Message> catalogue = ReadCatalogue(kPortugueseTs);
  // An empty catalogue would let the loop below pass without checking anything.
  EXPECT_FALSE(catalogue.empty());
  for (const auto& [key, message] : catalogue) {
    EXPECT_EQ(message.type, "") << Describe(key);
    EXPECT_NE(message.translation, "") << Describe(key);
  }
}

// QUILVO_EXTRACTED_TS is what lupdate finds in the windows' sources at build time: every text
// the code passes through the catalogues.
TEST(PortugueseCatalogue, TranslatesEveryTextOfTheCode) {
  const std::map<MessageKey, Message> extracted = ReadCatalogue(QUILVO_EXTRACTED_TS);
  const std::map<MessageKey, Message> catalogue = ReadCatalogue(kPortugueseTs);
  // This lower bound catches an extraction that found almost nothing, which would make the loop
  // pass trivially.
  EXPECT_GT(extracted.size(), 80u);
  for (const auto& [key, unused] : extracted) {
    // The lookup uses the whole triple, so the same source text under another context or comment
    // does not count as a translation.
    const auto it = catalogue.find(key);
    EXPECT_TRUE(it != catalogue.end() && it->second.type.empty() &&
                !it->second.translation.empty())
        << "not translated: " << Describe(key);
  }
}

// Every text a window shows, by the name of the object that shows it: the title, labels and
// buttons, tabs and list items as "name[index]", and its menus' entries. Empty texts are left
// out.
Texts Shown(const QWidget& window) {
  // When several objects share a name, the last one written wins. All unnamed objects share the
  // empty key and overwrite each other.
  Texts out;
  auto put = [&out](const QString& key, const QString& text) {
    if (!text.isEmpty()) out[key.toStdString()] = text.toStdString();
  };
  // For example, the second tab of PageControl1 gets the key "PageControl1[1]".
  auto item = [](const QObject* o, int i) { return o->objectName() + QString("[%1]").arg(i); };
  put("windowTitle", window.windowTitle());
  // findChildren searches recursively, so labels inside nested widgets and tab pages are included.
  for (const QLabel* l : window.findChildren<QLabel*>()) put(l->objectName(), l->text());
  for (const QAbstractButton* b : window.findChildren<QAbstractButton*>())
    put(b->objectName(), b->text());
  for (const QTabWidget* t : window.findChildren<QTabWidget*>())
    for (int i = 0; i < t->count(); ++i) put(item(t, i), t->tabText(i));
  for (const QComboBox* c : window.findChildren<QComboBox*>())
    for (int i = 0; i < c->count(); ++i) put(item(c, i), c->itemText(i));
  for (const QListWidget* l : window.findChildren<QListWidget*>())
    for (int i = 0; i < l->count(); ++i) put(item(l, i), l->item(i)->text());
  // Menu entries are keyed by the action's own object name, not by the menu's name.
  for (const QMenu* m : window.findChildren<QMenu*>())
    for (const QAction* a : m->actions()) put(a->objectName(), a->text());
  return out;
}

// Installs a catalogue for the life of the object, then the Portuguese one again.
class CatalogueFor {
 public:
  // Fails the test if no catalogue exists for the locale. The test still goes on, and the
  // destructor restores Portuguese either way.
  explicit CatalogueFor(const QLocale& locale) {
    EXPECT_TRUE(ui_qt::InstallTranslations(locale)) << locale.name().toStdString();
  }
  // Later tests assume the Portuguese catalogue is installed, which holds even when assertions in
  // the owning test fail, because EXPECT does not leave the scope early.
  ~CatalogueFor() { EXPECT_TRUE(ui_qt::InstallTranslations(ui_qt::PortugueseBrazil())); }
};

// The host's main window on an installation of its own, without a server.
class HostWindow {
 public:
  // Everything the window reads or writes stays under the temporary directory: an empty program
  // file, runtime and config directories, autostart paths, and no internet route.
  HostWindow() {
    std::filesystem::create_directories(m_dir / "app");
    m_env.programPath = m_dir.Write("app/Quilvo2.exe", "");
    m_env.vars["XDG_RUNTIME_DIR"] = m_dir.path();
    m_env.vars["XDG_CONFIG_HOME"] = m_dir / "config";
    m_env.internetRoute = false;
    host::HostOptions options;
    // The window gets the fake environment by pointer. The members are declared in the order
    // directory, environment, window, so the window is destroyed first while both are still alive.
    options.env = &m_env;
    options.autostart = {m_dir / "autostart", m_dir / "machine"};
    options.startNormal = true;
    window = std::make_unique<host::TfrmPrincipal>(options);
  }

  testing::TempDir m_dir;
  testing::FakeSystemEnv m_env;
  std::unique_ptr<host::TfrmPrincipal> window;
};

TEST(PortugueseWindows, TheHostsMainWindow) {
  HostWindow host;
  host::TfrmPrincipal& w = *host.window;
  // Reporting two instances is what puts "Instancias:2" into StatusPanel3 in the expected map.
  w.JvAppInstances1UserNotify(2);
  Texts shown = Shown(w);
  // The version text is removed so the remaining texts can be compared as a whole map.
  shown.erase("StatusPanel1");  // the program's version
  const Texts expected = {
      {"windowTitle", "Quilvo - Versão " + w.sVersaoExe},
      {"Label1", "Quilvo versão:"},
      {"btnChecaVersao", "Atualizar"},
      {"Button4", "Winzard"},
      {"Button1", "Atualizar Darbex"},
      {"lbprogresso", "Quilvo  download progresso"},
      {"PageControl1[0]", "Update"},
      {"PageControl1[1]", "Log"},
      {"PageControl2[0]", "Arquivos"},
      {"PageControl2[1]", "Informações"},
      {"PageControl2[2]", "Configurações"},
      {"cAUTO_WINDOWS", "Auto Iniciar com Windows"},
      {"chec_HTPS", "Usar HTTPS"},
      {"Label2", "Executar Morvane"},
      {"cMORVANE[0]", "Não Executar"},
      {"cMORVANE[1]", "Executar com  permissão Usuário"},
      {"cMORVANE[2]", "Executar Automatico"},
      {"Button2", "Salvar Configurações"},
      {"Abrir1", "Abrir"},
      {"ChecarAtualizao1", "Checar Atualização"},
      {"RemoverdoIniciardoWindows1", "Remover do Iniciar do Windows"},
      {"Minimizar1", "Minimizar"},
      {"Fechar1", "Fechar"},
      {"StatusPanel3", "Instancias:2"},
  };
  // Whole-map equality fails on any extra text as well as on any missing or changed one.
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(w.DizUvodedWizardPortugese1().Welcome(), "Bem Vindo, há uma nova versão disponível");
  EXPECT_EQ(QCoreApplication::translate("TfrmPrincipal", "Time to synchronise: %1 minutes")
                .arg(60)
                .toStdString(),
            "Tempo para Sincronizar: 60 minutos");
  EXPECT_EQ(QCoreApplication::translate("TfrmPrincipal", "Checking FTP:").toStdString(),
            "Checando FTP:");
  // Here the expected text equals the source, so this message appears unchanged in the Portuguese
  // window.
  EXPECT_EQ(QCoreApplication::translate("TfrmPrincipal", "No update server is configured")
                .toStdString(),
            "No update server is configured");
  EXPECT_EQ(QCoreApplication::translate("TfrmPrincipal",
                                        "Close the application to update Quilvo2?")
                .toStdString(),
            "Deseja Fechar a aplicação para atualizar o Quilvo2 ?");
  // The text comes from host::kAnotherCopyText, so the catalogue and the host's constant must
  // agree.
  EXPECT_EQ(QCoreApplication::translate("RunQuilvo",
                                        "Another copy of the application is already running.")
                .toStdString(),
            host::kAnotherCopyText);
}

TEST(PortugueseWindows, TheMessageDialogs) {
  using namespace ui_qt;
  // Lists all twelve button kinds, so every caption of both dialogs is checked below.
  const TMsgDlgButtons all = {mbYes,   mbNo,    mbOK,       mbCancel,    mbAbort, mbRetry,
                              mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp,  mbClose};
  // The Portuguese dialog's title follows MensagemTitulo. The expected map is exact, including the
  // Help and Close captions as they stand.
  EXPECT_EQ(Shown(*CreateMensagemDlg(MensagemTitulo(mtConfirmation), "Substituir?",
                                     mtConfirmation, all)),
            (Texts{{"windowTitle", "Confirmação"}, {"Message", "Substituir?"},
                   {"Yes", "&Sim"},               {"No", "&Não"},
                   {"OK", "&Ok"},                 {"Cancel", "&Cancelar"},
                   {"Abort", "&Abortar"},         {"Retry", "&Repetir"},
                   {"Ignore", "&Ignorar"},        {"All", "&Todos"},
                   {"NoToAll", "Não para todos"}, {"YesToAll", "Sim para todos"},
                   {"Help", "Nenhum"},            {"Close", "&Close"}}));
  // The standard dialog under it keeps its English captions.
  EXPECT_EQ(Shown(*CreateMessageDialog("m", mtWarning, all)),
            (Texts{{"Message", "m"},
                   {"Yes", "&Yes"},
                   {"No", "&No"},
                   {"OK", "OK"},
                   {"Cancel", "Cancel"},
                   {"Abort", "&Abort"},
                   {"Retry", "&Retry"},
                   {"Ignore", "&Ignore"},
                   {"All", "&All"},
                   {"NoToAll", "N&o to All"},
                   {"YesToAll", "Yes to &All"},
                   {"Help", "&Help"},
                   {"Close", "&Close"}}));
  // One title for each message type, checked under the Portuguese catalogue.
  const std::pair<TMsgDlgType, std::string> titles[] = {{mtWarning, "Atenção"},
                                                        {mtError, "Erro"},
                                                        {mtInformation, "Informação"},
                                                        {mtConfirmation, "Confirmação"},
                                                        {mtCustom, "Personalisada"}};
  for (const auto& [type, title] : titles) EXPECT_EQ(MensagemTitulo(type), title);
}

// These windows show no catalogue text. The text dialog shows exactly the captions its request
// carries, which here are Portuguese.
TEST(PortugueseWindows, TheEnginesWindowsKeepTheirEnglishTexts) {
  ui_qt::TProgressForm progress;
  EXPECT_EQ(Shown(progress), (Texts{{"windowTitle", "Downloading..."}}));
  ui_qt::TWuLoginForm login;
  EXPECT_EQ(Shown(login), (Texts{{"Label1", "&User name: "},
                                 {"Label2", "&Password:"},
                                 {"Button1", "OK"},
                                 {"Button2", "Cancel"}}));
  TextDialogRequest request;
  request.caption = "O que há de novo";
  request.okCaption = "Obter atualização";
  request.cancelCaption = "Sair";
  request.content = "Novidades";
  ui_qt::TextDialog whatsNew(ui_qt::TextDialog::Kind::WhatsNew, request);
  EXPECT_EQ(Shown(whatsNew), (Texts{{"windowTitle", "O que há de novo"},
                                     {"OkButton", "Obter atualização"},
                                     {"CancelButton", "Sair"}}));
  // The cut note stays in English even while the Portuguese catalogue is installed.
  EXPECT_EQ(ui_qt::TextCutNote().toStdString(),
            "[The text is longer than 4 MiB. Only its beginning is shown here.]");
}

// InitLanguage copies the Portuguese texts object onto the wizard form's controls.
TEST(PortugueseWindows, TheWizardsPages) {
  TDizUvodedWizardPortugese texts;
  TWUWIZ w;
  TDizUvodedWizard::InitLanguage(w, &texts);
  Texts shown = Shown(w);
  const Texts expected = {
      {"WelcomeLabel", "Clique iniciar para verificar se há novas atualizações..."},
      {"StartButton", "Iniciar"},
      {"ControlButton", "Obter atualização"},
      {"Label1", "O que há de novo"},
      {"NewButton", "Próximo"},
      {"Label2", "Contrato de licença"},
      {"RAccept", "Aceito"},
      {"RNoAccept", "Não aceito"},
      {"EULAButton", "Próximo"},
      {"Label3", "Componentes da aplicação disponíveis"},
      {"FilesButton", "Próximo"},
      {"Label4", "Fazendo o download dos arquivos"},
      {"Label5", "Progresso do arquivo atual"},
      {"Label6", "Progresso total"},
      {"CancelButton", "Cancelar"},
      {"Label7", "Atualização concluída..."},
      {"Label8", "Clique reiniciar para iniciar a aplicação atualizada."},
      {"RestartButton", "Reiniciar"},
  };
  // Only the listed names are checked, and shown may hold more. operator[] turns a missing name
  // into "", which then fails against its expected text.
  for (const auto& [name, text] : expected) EXPECT_EQ(shown[name], text) << name;
  // Each pair holds a reference to the string the texts object returns, next to its expected
  // Portuguese.
  const std::pair<const std::string&, const char*> rest[] = {
      {texts.NewVersionFound(), "Nova versão encontrada"},
      {texts.CurrentVersion(), "Versão atual"},
      {texts.NewVersion(), "Nova versão"},
      {texts.NoNewVersionAvail(), "Não há novas versões disponíveis."},
      {texts.NewVersionAvail(), "Nova versão disponível."},
      {texts.CannotConnect(), "Não foi possível conectar ao servidor de atualização ou"},
      {texts.NoUpdateOnServer(), "Nenhuma atualização encontrada no servidor..."},
      {texts.ExitButton(), "Sair"},
      {texts.NoFilesFound(), "Nenhum arquivo encontrado para a atualização"},
      {texts.FailedDownload(), "Falha no download da atualização"},
      {texts.WhatsNewPopup(), "Exibir no Notepad"},
      {texts.LicensePopup(), "Exibir no Notepad"},
  };
  for (const auto& [text, portuguese] : rest) EXPECT_EQ(text, portuguese);
  // Under the TWUWIZ context, "Application" is expected to stay in English.
  EXPECT_EQ(QCoreApplication::translate("TWUWIZ", "Application").toStdString(), "Application");
}

// With the English catalogue, the windows show the code's own texts; the Portuguese texts
// component stays Portuguese.
TEST(EnglishWindows, ShowTheCodesTexts) {
  // The English catalogue is active until the end of the test, and then Portuguese is reinstalled.
  const CatalogueFor english(QLocale(QLocale::English, QLocale::UnitedStates));
  HostWindow host;
  const Texts shown = Shown(*host.window);
  EXPECT_EQ(shown.at("btnChecaVersao"), "Update");
  EXPECT_EQ(shown.at("PageControl2[0]"), "Files");
  EXPECT_EQ(shown.at("cMORVANE[1]"), "Run with the user's permission");
  EXPECT_EQ(ui_qt::MensagemTitulo(ui_qt::mtWarning), "Warning");
  // The host's wizard texts follow the installed catalogue, so they read in English here.
  EXPECT_EQ(host.window->DizUvodedWizardPortugese1().StartButton(), "Start");

  // A newly made Portuguese texts object is Portuguese whatever catalogue is installed.
  // TranslateWizardTexts then replaces its texts with the installed catalogue's, which makes them
  // equal to the default language class's texts.
  TDizUvodedWizardPortugese portuguese;
  EXPECT_EQ(portuguese.StartButton(), "Iniciar");
  TranslateWizardTexts(portuguese);
  EXPECT_EQ(portuguese.StartButton(), "Start");
  EXPECT_EQ(portuguese.Welcome(), TDizUvodedWizardLanguage().Welcome());
}

// The host's catalogue: the system's language where there is one, else Portuguese.
TEST(HostCatalogue, FollowsTheLocaleElsePortuguese) {
  // Both English locales give "en". Portuguese of Portugal, German and the C locale all fall back
  // to "pt_BR". Each call installs a catalogue, and the last case leaves Portuguese installed.
  const std::pair<QLocale, QString> cases[] = {
      {QLocale(QLocale::Portuguese, QLocale::Brazil), "pt_BR"},
      {QLocale(QLocale::English, QLocale::UnitedStates), "en"},
      {QLocale(QLocale::English, QLocale::UnitedKingdom), "en"},
      {QLocale(QLocale::Portuguese, QLocale::Portugal), "pt_BR"},
      {QLocale(QLocale::German, QLocale::Germany), "pt_BR"},
      {QLocale::c(), "pt_BR"},
  };
  for (const auto& [locale, language] : cases) {
    SCOPED_TRACE(locale.name().toStdString());
    EXPECT_EQ(ui_qt::InstallTranslationsOrPortuguese(locale), language);
  }
  // A locale with no catalogue fails to install and leaves no catalogue in place, so texts show
  // the code's English until Portuguese is installed again.
  EXPECT_FALSE(ui_qt::InstallTranslations(QLocale(QLocale::German, QLocale::Germany)));
  EXPECT_EQ(ui_qt::MensagemTitulo(ui_qt::mtWarning), "Warning") << "no catalogue: English";
  EXPECT_TRUE(ui_qt::InstallTranslations(ui_qt::PortugueseBrazil()));
  EXPECT_EQ(ui_qt::MensagemTitulo(ui_qt::mtWarning), "Atenção");
}

}  // namespace
}  // namespace quilvo
