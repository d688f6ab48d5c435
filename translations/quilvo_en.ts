<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>MensagemDlg</name>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Custom</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Abort</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Retry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Ignore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>N&amp;o to All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes to &amp;All</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MessageDialog</name>
    <message>
        <source>&amp;Yes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Abort</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Retry</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Ignore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>N&amp;o to All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yes to &amp;All</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RunQuilvo</name>
    <message>
        <source>Another copy of the application is already running.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TDizUvodedWizardLanguage</name>
    <message>
        <source>Press start to start checking for available application updates ...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Get update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Next</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New version found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No new version available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New version available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not connect to update server or</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No update found on server ...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What&apos;s new</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>View in Notepad</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>License agreement</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>I accept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>I do not accept</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Available application components</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No files found for update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Downloading files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current file progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Total file progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to download updates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update completed ...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press restart to start the updated application.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restart</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TProgressForm</name>
    <message>
        <source>Downloading...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TWUWIZ</name>
    <message>
        <source>Application</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TWuLoginForm</name>
    <message>
        <source>&amp;User name: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TfrmPrincipal</name>
    <message>
        <source>Welcome, a new version is available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quilvo version:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wizard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update Darbex</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quilvo  download progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update</source>
        <comment>tab</comment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Information</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start with Windows</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Use HTTPS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run Morvane</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do not run</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run with the user&apos;s permission</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run automatically</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove from Windows Startup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quilvo - Version %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Instances:%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No update server is configured</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking FTP:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Time to synchronise: %1 minutes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close the application to update Quilvo2?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quilvo</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>quilvo::ui_qt::TextDialog</name>
    <message>
        <source>[The text is longer than %1 MiB. Only its beginning is shown here.]</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
