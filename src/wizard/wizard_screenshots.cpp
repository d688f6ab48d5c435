// Renders every page of the update wizard into PNG files, off screen, for the README:
//   quilvo_wizard_screenshots OUTPUT_FOLDER
// The window speaks the host's Portuguese and each page is filled as an update would fill it;
// a plain title bar is drawn above each (an off-screen window has no frame of its own).

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <cstdio>

#include "ui_qt/translations.h"
#include "ui_qt/window_picture.h"
#include "wizard/dizuvoded_wizard.h"
#include "wizard/wizard_language.h"
#include "wizard/wu_wiz_form.h"

namespace {

using namespace quilvo;

bool Save(TWUWIZ& w, QWidget* page, const QString& folder, const char* name) {
  w.PageControl1->setCurrentWidget(page);
  const QString path = folder + "/wizard-" + name + ".png";
  const QImage image = ui_qt::WindowPicture(w, true);
  if (!image.save(path, "PNG", 9)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The pictures show the windows as the host shows them without a catalogue of the
  // system's language.
  (void)quilvo::ui_qt::InstallTranslations(quilvo::ui_qt::PortugueseBrazil());
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);

  // The host's texts: Portuguese with its own welcome.
  TDizUvodedWizardPortugese texts;
  texts.SetWelcome("Bem Vindo, há uma nova versão disponível");
  TDizUvodedWizard wizard;
  wizard.SetLanguage(&texts);
  TWUWIZ w;
  wizard.Configure(w);
  w.setWindowTitle("Quilvo");
  w.show();

  bool ok = Save(w, w.TabSheet1, out, "1-welcome");

  w.VersionInfoLabel->setText(QString::fromStdString(
      w.StrNewFound() + " :\n" + w.StrCurVersion() + " : 2.4.2.0\n" + w.StrNewVersion() +
      " : 2.5.0.0\n\nDownloads mais rápidos e um novo relatório de vendas."));
  w.ControlButton->setText(QString::fromStdString(w.StrGetUpdate()));
  TWUWIZ::AutoSizeButton(w.ControlButton);
  w.ControlButton->setEnabled(true);
  ok = Save(w, w.TabSheet2, out, "2-version") && ok;

  w.WhatsNewMemo->setPlainText(
      "Quilvo 2.5.0.0\n\n- Downloads até duas vezes mais rápidos\n- Novo relatório de vendas "
      "por região\n- Correção na impressão de notas fiscais\n- Atualização pelo assistente");
  w.NewButton->setEnabled(true);
  ok = Save(w, w.TabSheet3, out, "3-whatsnew") && ok;

  w.EULAMemo->setPlainText(
      "CONTRATO DE LICENÇA DE USO\n\n1. Este programa é licenciado, não vendido.\n2. É "
      "permitido instalar uma cópia por estação de trabalho.\n3. O programa é fornecido "
      "\"como está\", sem garantias.");
  w.RAccept->setChecked(true);
  w.EULAButton->setEnabled(true);
  w.EULAButton->setText(QString::fromStdString(w.StrNext()));
  ok = Save(w, w.TabSheet4, out, "4-licence") && ok;

  const struct {
    const char* text;
    bool ticked, mandatory;
  } items[] = {{"Quilvo2.exe", true, true},
               {"Relatórios de vendas", true, false},
               {"Manual do usuário (PDF)", false, false}};
  for (const auto& i : items) {
    auto* item = new QListWidgetItem(QString::fromUtf8(i.text), w.CheckListBox1);
    item->setCheckState(i.ticked ? Qt::Checked : Qt::Unchecked);
    item->setFlags(i.mandatory ? Qt::ItemFlags() : Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
  }
  ok = Save(w, w.TabSheet5, out, "5-components") && ok;

  w.FileLabel->setText("relatorios.cab");
  w.FileProgress->setRange(0, 100);
  w.FileProgress->setValue(62);
  w.TotalProgress->setRange(0, 100);
  w.TotalProgress->setValue(38);
  ok = Save(w, w.TabSheet6, out, "6-download") && ok;

  ok = Save(w, w.TabSheet7, out, "7-complete") && ok;
  w.hide();
  return ok ? 0 : 1;
}
