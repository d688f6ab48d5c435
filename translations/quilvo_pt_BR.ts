<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR" sourcelanguage="en">
<context>
    <name>MensagemDlg</name>
    <message>
        <source>Warning</source>
        <translation>Atenção</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Erro</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informação</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>Confirmação</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>Personalisada</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Nenhum</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;Ok</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Cancelar</translation>
    </message>
    <message>
        <source>&amp;Abort</source>
        <translation>&amp;Abortar</translation>
    </message>
    <message>
        <source>&amp;Retry</source>
        <translation>&amp;Repetir</translation>
    </message>
    <message>
        <source>&amp;Ignore</source>
        <translation>&amp;Ignorar</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Sim</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;Não</translation>
    </message>
    <message>
        <source>&amp;All</source>
        <translation>&amp;Todos</translation>
    </message>
    <message>
        <source>N&amp;o to All</source>
        <translation>Não para todos</translation>
    </message>
    <message>
        <source>Yes to &amp;All</source>
        <translation>Sim para todos</translation>
    </message>
</context>
<context>
    <name>MessageDialog</name>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Yes</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;No</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>&amp;Abort</source>
        <translation>&amp;Abort</translation>
    </message>
    <message>
        <source>&amp;Retry</source>
        <translation>&amp;Retry</translation>
    </message>
    <message>
        <source>&amp;Ignore</source>
        <translation>&amp;Ignore</translation>
    </message>
    <message>
        <source>&amp;All</source>
        <translation>&amp;All</translation>
    </message>
    <message>
        <source>N&amp;o to All</source>
        <translation>N&amp;o to All</translation>
    </message>
    <message>
        <source>Yes to &amp;All</source>
        <translation>Yes to &amp;All</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Close</translation>
    </message>
</context>
<context>
    <name>RunQuilvo</name>
    <message>
        <source>Another copy of the application is already running.</source>
        <translation>Já Existe Uma Instância do Aplicativo em Execução.</translation>
    </message>
</context>
<context>
    <name>TDizUvodedWizardLanguage</name>
    <message>
        <source>Press start to start checking for available application updates ...</source>
        <translation>Clique iniciar para verificar se há novas atualizações...</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Iniciar</translation>
    </message>
    <message>
        <source>Get update</source>
        <translation>Obter atualização</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Sair</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Próximo</translation>
    </message>
    <message>
        <source>New version found</source>
        <translation>Nova versão encontrada</translation>
    </message>
    <message>
        <source>Current version</source>
        <translation>Versão atual</translation>
    </message>
    <message>
        <source>New version</source>
        <translation>Nova versão</translation>
    </message>
    <message>
        <source>No new version available.</source>
        <translation>Não há novas versões disponíveis.</translation>
    </message>
    <message>
        <source>New version available.</source>
        <translation>Nova versão disponível.</translation>
    </message>
    <message>
        <source>Could not connect to update server or</source>
        <translation>Não foi possível conectar ao servidor de atualização ou</translation>
    </message>
    <message>
        <source>No update found on server ...</source>
        <translation>Nenhuma atualização encontrada no servidor...</translation>
    </message>
    <message>
        <source>What&apos;s new</source>
        <translation>O que há de novo</translation>
    </message>
    <message>
        <source>View in Notepad</source>
        <translation>Exibir no Notepad</translation>
    </message>
    <message>
        <source>License agreement</source>
        <translation>Contrato de licença</translation>
    </message>
    <message>
        <source>I accept</source>
        <translation>Aceito</translation>
    </message>
    <message>
        <source>I do not accept</source>
        <translation>Não aceito</translation>
    </message>
    <message>
        <source>Available application components</source>
        <translation>Componentes da aplicação disponíveis</translation>
    </message>
    <message>
        <source>No files found for update</source>
        <translation>Nenhum arquivo encontrado para a atualização</translation>
    </message>
    <message>
        <source>Downloading files</source>
        <translation>Fazendo o download dos arquivos</translation>
    </message>
    <message>
        <source>Current file progress</source>
        <translation>Progresso do arquivo atual</translation>
    </message>
    <message>
        <source>Total file progress</source>
        <translation>Progresso total</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Failed to download updates</source>
        <translation>Falha no download da atualização</translation>
    </message>
    <message>
        <source>Update completed ...</source>
        <translation>Atualização concluída...</translation>
    </message>
    <message>
        <source>Press restart to start the updated application.</source>
        <translation>Clique reiniciar para iniciar a aplicação atualizada.</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>Reiniciar</translation>
    </message>
</context>
<context>
    <name>TProgressForm</name>
    <message>
        <source>Downloading...</source>
        <translation>Downloading...</translation>
    </message>
</context>
<context>
    <name>TWUWIZ</name>
    <message>
        <source>Application</source>
        <translation>Application</translation>
    </message>
</context>
<context>
    <name>TWuLoginForm</name>
    <message>
        <source>&amp;User name: </source>
        <translation>&amp;User name: </translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>&amp;Password:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TfrmPrincipal</name>
    <message>
        <source>Welcome, a new version is available</source>
        <translation>Bem Vindo, há uma nova versão disponível</translation>
    </message>
    <message>
        <source>Quilvo version:</source>
        <translation>Quilvo versão:</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Atualizar</translation>
    </message>
    <message>
        <source>Wizard</source>
        <translation>Winzard</translation>
    </message>
    <message>
        <source>Update Darbex</source>
        <translation>Atualizar Darbex</translation>
    </message>
    <message>
        <source>Quilvo  download progress</source>
        <translation>Quilvo  download progresso</translation>
    </message>
    <message>
        <source>Update</source>
        <comment>tab</comment>
        <translation>Update</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Arquivos</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informações</translation>
    </message>
    <message>
        <source>Start with Windows</source>
        <translation>Auto Iniciar com Windows</translation>
    </message>
    <message>
        <source>Use HTTPS</source>
        <translation>Usar HTTPS</translation>
    </message>
    <message>
        <source>Run Morvane</source>
        <translation>Executar Morvane</translation>
    </message>
    <message>
        <source>Do not run</source>
        <translation>Não Executar</translation>
    </message>
    <message>
        <source>Run with the user&apos;s permission</source>
        <translation>Executar com  permissão Usuário</translation>
    </message>
    <message>
        <source>Run automatically</source>
        <translation>Executar Automatico</translation>
    </message>
    <message>
        <source>Save Settings</source>
        <translation>Salvar Configurações</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Configurações</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Abrir</translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation>Checar Atualização</translation>
    </message>
    <message>
        <source>Remove from Windows Startup</source>
        <translation>Remover do Iniciar do Windows</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Minimizar</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fechar</translation>
    </message>
    <message>
        <source>Quilvo - Version %1</source>
        <translation>Quilvo - Versão %1</translation>
    </message>
    <message>
        <source>Instances:%1</source>
        <translation>Instancias:%1</translation>
    </message>
    <message>
        <source>No update server is configured</source>
        <translation>No update server is configured</translation>
    </message>
    <message>
        <source>Checking FTP:</source>
        <translation>Checando FTP:</translation>
    </message>
    <message>
        <source>Checking </source>
        <translation>Checando </translation>
    </message>
    <message>
        <source>Time to synchronise: %1 minutes</source>
        <translation>Tempo para Sincronizar: %1 minutos</translation>
    </message>
    <message>
        <source>Close the application to update Quilvo2?</source>
        <translation>Deseja Fechar a aplicação para atualizar o Quilvo2 ?</translation>
    </message>
    <message>
        <source>Quilvo</source>
        <translation>Quilvo</translation>
    </message>
</context>
<context>
    <name>quilvo::ui_qt::TextDialog</name>
    <message>
        <source>[The text is longer than %1 MiB. Only its beginning is shown here.]</source>
        <translation>[The text is longer than %1 MiB. Only its beginning is shown here.]</translation>
    </message>
</context>
</TS>
