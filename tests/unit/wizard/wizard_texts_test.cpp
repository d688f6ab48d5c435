// The wizard's texts: the English defaults a wizard shows without a texts component, the
// Portuguese component, Assign between them, and where InitLanguage puts each text.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include "engine/dizuvoded.h"
#include "wizard/dizuvoded_wizard.h"
#include "wizard/wizard_language.h"
#include "wizard/wu_wiz_form.h"

namespace quilvo {
namespace {

// What the window shows for each text, after InitLanguage.
std::vector<std::string> Shown(const TWUWIZ& w) {
  std::vector<std::string> out;
  // The casts give the braced list one element type, so push and radio buttons can share the loop;
  // the nine buttons come first, then nine labels, then fourteen strings, 32 entries in all.
  for (const QAbstractButton* b : {static_cast<QAbstractButton*>(w.StartButton),
                                   static_cast<QAbstractButton*>(w.ControlButton),
                                   static_cast<QAbstractButton*>(w.NewButton),
                                   static_cast<QAbstractButton*>(w.RAccept),
                                   static_cast<QAbstractButton*>(w.RNoAccept),
                                   static_cast<QAbstractButton*>(w.EULAButton),
                                   static_cast<QAbstractButton*>(w.FilesButton),
                                   static_cast<QAbstractButton*>(w.CancelButton),
                                   static_cast<QAbstractButton*>(w.RestartButton)})
    out.push_back(b->text().toStdString());
  for (const QLabel* l : {w.WelcomeLabel, w.Label1, w.Label2, w.Label3, w.Label4, w.Label5,
                          w.Label6, w.Label7, w.Label8})
    out.push_back(l->text().toStdString());
  // The strings are read through the wizard's accessors rather than from widgets, but their order
  // is fixed here just like the widgets above.
  for (const std::string* s :
       {&w.StrNewFound(), &w.StrNewVersion(), &w.StrCurVersion(), &w.StrNoNewVersion(),
        &w.StrUCNewVersion(), &w.StrGetUpdate(), &w.StrExit(), &w.StrNoNewFiles(),
        &w.StrCannotConnect(), &w.StrNoUpdate(), &w.StrNext(), &w.StrFailedDownload(),
        &w.StrWhatsNewPopup(), &w.StrLicensePopup()})
    out.push_back(*s);
  return out;
}

// Entry i must match entry i of Shown: nine button captions, nine label texts, then the fourteen
// strings, ending with the two popup strings that share one text.
const std::vector<std::string> kEnglish = {
    "Start", "Get update", "Next", "I accept", "I do not accept", "Next", "Next", "Cancel",
    "Restart",
    "Press start to start checking for available application updates ...", "What's new",
    "License agreement", "Available application components", "Downloading files",
    "Current file progress", "Total file progress", "Update completed ...",
    "Press restart to start the updated application.",
    "New version found", "New version", "Current version", "No new version available.",
    "New version available.", "Get update", "Exit", "No files found for update",
    "Could not connect to update server or", "No update found on server ...", "Next",
    "Failed to download updates", "View in Notepad", "View in Notepad"};

// Same 32 positions as kEnglish. Only the texts differ, so a shift in Shown's order breaks both
// tables alike.
const std::vector<std::string> kPortuguese = {
    "Iniciar", "Obter atualização", "Próximo", "Aceito", "Não aceito", "Próximo", "Próximo",
    "Cancelar", "Reiniciar",
    "Clique iniciar para verificar se há novas atualizações...", "O que há de novo",
    "Contrato de licença", "Componentes da aplicação disponíveis",
    "Fazendo o download dos arquivos", "Progresso do arquivo atual", "Progresso total",
    "Atualização concluída...", "Clique reiniciar para iniciar a aplicação atualizada.",
    "Nova versão encontrada", "Nova versão", "Versão atual", "Não há novas versões disponíveis.",
    "Nova versão disponível.", "Obter atualização", "Sair",
    "Nenhum arquivo encontrado para a atualização",
    "Não foi possível conectar ao servidor de atualização ou",
    "Nenhuma atualização encontrada no servidor...", "Próximo",
    "Falha no download da atualização", "Exibir no Notepad", "Exibir no Notepad"};

TEST(WizardTexts, WhatTheWindowShows) {
  TDizUvodedWizardPortugese portuguese;
  TDizUvodedWizardLanguage assigned;
  assigned.Assign(&portuguese);
  // Assign from an object that is not a texts component, and from null, is expected to leave this
  // component unchanged, so it still shows the English defaults.
  TDizUvodedWizardLanguage untouched;
  TDizUvoded notTexts;
  untouched.Assign(&notTexts);
  untouched.Assign(nullptr);
  struct Case {
    const char* name;
    const TDizUvodedWizardLanguage* texts;
    // A reference to one of the namespace-level tables, which outlive every case.
    const std::vector<std::string>& shown;
  };
  // A null component and a default one must give the same 32 texts, and an assigned copy must show
  // exactly what its source shows.
  for (const Case& c : {Case{"no texts component", nullptr, kEnglish},
                        Case{"English component", &untouched, kEnglish},
                        Case{"Portuguese component", &portuguese, kPortuguese},
                        Case{"English assigned from Portuguese", &assigned, kPortuguese}}) {
    // Labels any failing expectation with the case name, since all four cases share one EXPECT_EQ.
    SCOPED_TRACE(c.name);
    // A fresh window per case, so texts set by one case cannot pass for another case's result.
    TWUWIZ w;
    TDizUvodedWizard::InitLanguage(w, c.texts);
    EXPECT_EQ(Shown(w), c.shown);
  }
}

// The host's wizard: its texts component, Portuguese with its own welcome.
TEST(WizardTexts, TheHostsWelcome) {
  TDizUvodedWizardPortugese texts;
  texts.SetWelcome("Bem Vindo, há uma nova versão disponível");
  TDizUvodedWizard wizard;
  wizard.SetLanguage(&texts);
  TWUWIZ w;
  // Configure is what carries the component given to SetLanguage into the window's widgets.
  wizard.Configure(w);
  EXPECT_EQ(w.WelcomeLabel->text().toStdString(), "Bem Vindo, há uma nova versão disponível");
  EXPECT_EQ(w.StartButton->text().toStdString(), "Iniciar");
}

TEST(WizardWindow, ShapeAndDefaults) {
  TDizUvodedWizard wizard;
  EXPECT_FALSE(wizard.AutoStart());
  EXPECT_FALSE(wizard.AutoRun());
  EXPECT_EQ(wizard.BorderStyle(), bsDialog);
  EXPECT_EQ(wizard.Position(), poScreenCenter);
  EXPECT_EQ(wizard.Font().family(), "Verdana");
  EXPECT_TRUE(wizard.Font().bold());
  EXPECT_EQ(wizard.Font().pointSize(), 9);
  // Comparing as vectors reports all four billboard values in one failure message.
  EXPECT_EQ((std::vector<int>{wizard.BillBoardTop(), wizard.BillBoardLeft(),
                              wizard.BillBoardHeight(), wizard.BillBoardWidth()}),
            (std::vector<int>{27, 9, 201, 116}));
  TWUWIZ w;
  wizard.Configure(w);
  // Configure also sets the window's size and its page control's geometry, not only its texts.
  EXPECT_EQ(w.size(), QSize(583, 332));
  EXPECT_EQ(w.PageControl1->geometry(), QRect(184, 8, 377, 289));
  // The first sheet is current right after Configure.
  EXPECT_EQ(w.PageControl1->currentWidget(), w.TabSheet1);
  // Both buttons start disabled until later steps enable them.
  EXPECT_FALSE(w.ControlButton->isEnabled());
  EXPECT_FALSE(w.EULAButton->isEnabled());
  // A caption longer than its button widens it leftwards.
  w.ControlButton->setText("A much longer caption than the button has room for");
  // The right edge is recorded first, because the resize is expected to keep it fixed and grow
  // leftwards.
  const int right = w.ControlButton->geometry().right();
  TWUWIZ::AutoSizeButton(w.ControlButton);
  EXPECT_EQ(w.ControlButton->geometry().right(), right);
  // The new width must cover the caption's pixel width plus at least 16 pixels of margin.
  EXPECT_GE(w.ControlButton->width(),
            w.ControlButton->fontMetrics().horizontalAdvance(w.ControlButton->text()) + 16);
}

}  // namespace
}  // namespace quilvo
