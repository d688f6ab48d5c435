#include "wizard/wizard_language.h"

namespace quilvo {

namespace {

#define QUILVO_COUNT_TEXT(name) +1
static_assert(0 QUILVO_WIZARD_TEXTS(QUILVO_COUNT_TEXT) == TDizUvodedWizardLanguage::kTextCount);
#undef QUILVO_COUNT_TEXT

}  // namespace

TDizUvodedWizardLanguage::TDizUvodedWizardLanguage(TComponent* aOwner) : TComponent(aOwner) {
  FWelcome = "Press start to start checking for available application updates ...";
  FStartButton = "Start";
  FGetUpdateButton = "Get update";
  FExitButton = "Exit";
  FNextButton = "Next";
  FNewVersionFound = "New version found";
  FCurrentVersion = "Current version";
  FNewVersion = "New version";
  FNoNewVersionAvail = "No new version available.";
  FNewVersionAvail = "New version available.";
  FCannotConnect = "Could not connect to update server or";
  FNoUpdateOnServer = "No update found on server ...";
  FWhatsNew = "What's new";
  FWhatsNewPopup = "View in Notepad";
  FLicense = "License agreement";
  FAcceptLicense = "I accept";
  FNotAcceptLicense = "I do not accept";
  FLicensePopup = "View in Notepad";
  FComponentsAvail = "Available application components";
  FNoFilesFound = "No files found for update";
  FDownloadingFiles = "Downloading files";
  FCurrentProgress = "Current file progress";
  FTotalProgress = "Total file progress";
  FCancelButton = "Cancel";
  FFailedDownload = "Failed to download updates";
  FUpdateComplete = "Update completed ...";
  FRestartInfo = "Press restart to start the updated application.";
  FRestartButton = "Restart";
}

void TDizUvodedWizardLanguage::Assign(const TComponent* source) {
  const auto* from = dynamic_cast<const TDizUvodedWizardLanguage*>(source);
  if (!from || from == this) return;
#define QUILVO_COPY_TEXT(name) F##name = from->F##name;
  QUILVO_WIZARD_TEXTS(QUILVO_COPY_TEXT)
#undef QUILVO_COPY_TEXT
}

TDizUvodedWizardPortugese::TDizUvodedWizardPortugese(TComponent* aOwner)
    : TDizUvodedWizardLanguage(aOwner) {
  SetWelcome("Clique iniciar para verificar se há novas atualizações...");
  SetStartButton("Iniciar");
  SetGetUpdateButton("Obter atualização");
  SetExitButton("Sair");
  SetNextButton("Próximo");
  SetNewVersionFound("Nova versão encontrada");
  SetCurrentVersion("Versão atual");
  SetNewVersion("Nova versão");
  SetNoNewVersionAvail("Não há novas versões disponíveis.");
  SetNewVersionAvail("Nova versão disponível.");
  SetCannotConnect("Não foi possível conectar ao servidor de atualização ou");
  SetNoUpdateOnServer("Nenhuma atualização encontrada no servidor...");
  SetWhatsNew("O que há de novo");
  SetWhatsNewPopup("Exibir no Notepad");
  SetLicense("Contrato de licença");
  SetAcceptLicense("Aceito");
  SetNotAcceptLicense("Não aceito");
  SetLicensePopup("Exibir no Notepad");
  SetComponentsAvail("Componentes da aplicação disponíveis");
  SetNoFilesFound("Nenhum arquivo encontrado para a atualização");
  SetDownloadingFiles("Fazendo o download dos arquivos");
  SetCurrentProgress("Progresso do arquivo atual");
  SetTotalProgress("Progresso total");
  SetCancelButton("Cancelar");
  SetFailedDownload("Falha no download da atualização");
  SetUpdateComplete("Atualização concluída...");
  SetRestartInfo("Clique reiniciar para iniciar a aplicação atualizada.");
  SetRestartButton("Reiniciar");
}

}  // namespace quilvo
