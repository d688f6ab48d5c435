// The engine's status numbers and result codes, by name.
//
// Every report the engine makes carries one of the status numbers below (ReportStatus); the
// message texts are in status_messages.cpp. The numbers are part of the log's format and of
// what hosts act on, so they never change. Pure declarations; any thread.
#pragma once

namespace quilvo {

// Status numbers, with their message texts.
inline constexpr int kStatusPatchCommand = 18;          // (no text)
inline constexpr int kStatusWrongLength = 908;          // (no text)
inline constexpr int kStatusDownloadUpdateFile = 909;   // "Download update file : "
inline constexpr int kStatusDownloadUpdateFiles = 910;  // "Download update files ?"
inline constexpr int kStatusShutdownToUpdate =
    911;  // "Shutdown application to update executable files ?"
inline constexpr int kStatusEqualSourceAndTarget = 912;  // "Equal source and target files : %s"
inline constexpr int kStatusSourceNotFound = 913;        // "File not found : %s"
inline constexpr int kStatusZeroLengthSource = 914;      // "Zero length source file : %s"
inline constexpr int kStatusDownload = 915;              // "Download : %s"
inline constexpr int kStatusHttpStatus = 916;            // "Http status : %s"
inline constexpr int kStatusAddressNotFound = 917;       // "File not found : %s"
inline constexpr int kStatusCheckingConnection = 918;    // "Checking for Internet connection"
inline constexpr int kStatusPromptNewConnection = 919;   // "Prompt to open new Internet connection"
inline constexpr int kStatusOpeningConnection = 920;     // "Opening Internet connection"
inline constexpr int kStatusFoundOpenConnection = 921;   // "Found open Internet connection"
inline constexpr int kStatusCannotOpenConnection = 922;  // "Cannot open Internet connection"
inline constexpr int kStatusConnectToHost = 923;         // "Connect to host : %s"
inline constexpr int kStatusCannotConnectToFtpHost = 924;  // "Cannot connect to FTP host : %s"
inline constexpr int kStatusControlFileNotFound = 925;     // "Update control file not found"
inline constexpr int kStatusControlFileFound = 926;        // "Update control file found"
inline constexpr int kStatusInvalidSignature = 927;  // "Invalid signature in update control file"
inline constexpr int kStatusDateBasedUpdate = 928;   // "Date based update found"
inline constexpr int kStatusNewVersionFound = 929;   // "New version found : %s"
inline constexpr int kStatusNoNewVersion = 930;      // "No new version found"
inline constexpr int kStatusChecksumBasedUpdate = 931;    // "Checksum based update found"
inline constexpr int kStatusSizeBasedUpdate = 932;        // "File size based update found"
inline constexpr int kStatusVersionBasedUpdate = 933;     // "Version based update found"
inline constexpr int kStatusMessageInstruction = 934;     // "Found message instruction"
inline constexpr int kStatusHtmlDialogInstruction = 935;  // "Found HTML dialog instruction"
inline constexpr int kStatusQueryInstruction = 936;       // "Found query instruction"
inline constexpr int kStatusWhatsNewInstruction = 937;    // "Found whatsnew instruction"
inline constexpr int kStatusWhatsNewNotAccepted = 938;    // "Whatsnew not accepted"
inline constexpr int kStatusLicenseInstruction = 939;     // "Found license agreement instruction"
inline constexpr int kStatusLicenseNotAccepted = 940;     // "License agreement not accepted"
inline constexpr int kStatusUrlRedirectionInstruction = 941;  // "Found URL redirection instruction"
inline constexpr int kStatusUrlShowInstruction = 942;         // "Found URL show instruction"
inline constexpr int kStatusFileUpdateInstruction = 943;      // "Found file update instruction"
inline constexpr int kStatusVersionCheck = 944;               // "Version check : %s"
inline constexpr int kStatusDownloadUpdate = 945;             // "Download update : %s"
inline constexpr int kStatusCannotDownloadUpdateFile = 946;   // "Cannot download update file : %s"
inline constexpr int kStatusCabinetError = 947;               // "Error decompressing CAB file : %s"
inline constexpr int kStatusFinishedControlFile = 948;  // "Finished processing update control file"
inline constexpr int kStatusClosedConnection = 949;     // "Closed Internet connection"
inline constexpr int kStatusCannotSpawnUpdater = 950;   // "Failed to spawn updater process : %s"
inline constexpr int kStatusCannotConnectForPost = 951;      // "Cannot connect to server for post"
inline constexpr int kStatusCannotAccessPostResource = 952;  // "Cannot access resource for post"
inline constexpr int kStatusDialupFailed = 953;              // "Dialup failed"
inline constexpr int kStatusClosedFtpConnection = 954;       // "Closed FTP connection"
inline constexpr int kStatusDisconnectDialup = 955;          // "Disconnect dialup"
inline constexpr int kStatusAuthenticationCancelled = 956;   // "Authentication cancelled"
inline constexpr int kStatusAuthenticationFailed = 957;      // "Authentication failed"
inline constexpr int kStatusSpawn = 958;                     // "Spawn %s"
inline constexpr int kStatusRestartInDirectory = 959;        // "Restart app in directory : %s"
inline constexpr int kStatusThreadedUpdateDone = 960;        // "Threaded update execution done"
inline constexpr int kStatusRestartAfterThreadedUpdate = 961;  // "Restart after threaded update"
inline constexpr int kStatusApplicationComponent = 962;        // "Found application component : %s"
inline constexpr int kStatusStartProcess = 963;      // "Start DizUvoded process with version : %s"
inline constexpr int kStatusProcessCancelled = 964;  // "DizUvoded process cancelled"
inline constexpr int kStatusExtractCabinet = 965;    // "Extract CAB file : %s"
inline constexpr int kStatusOsVersion = 966;         // "OS version : %s"
inline constexpr int kStatusIeVersion = 967;         // "IE version : %s"
inline constexpr int kStatusStartUpdate = 968;    // "Start update : %s ---------------------------"
inline constexpr int kStatusCompiler = 969;       // "Compiler : %s"
inline constexpr int kStatusInstalledIdes = 970;  // "Installed IDEs : %s"
inline constexpr int kStatusProcessingFile = 971;      // "Processing file : %s"
inline constexpr int kStatusCannotDeleteFile = 972;    // "Cannot delete file : %s"
inline constexpr int kStatusCannotRenameFile = 973;    // "Cannot rename file : %s"
inline constexpr int kStatusChangeFtpDirectory = 974;  // "Change FTP directory to : %s"
inline constexpr int kStatusCannotChangeFtpDirectory =
    975;                                                // "Cannot change FTP directory to : %s"
inline constexpr int kStatusSystemError = 976;          // "System error : %s"
inline constexpr int kStatusDownloading = 977;          // "Downloading : %s"
inline constexpr int kStatusDownloadingProgress = 978;  // "Downloading..."
inline constexpr int kStatusCheckVersions = 979;        // "Check versions"
// Numbers this engine adds after those of the original table.
inline constexpr int kStatusExpandFailed = 980;  // "Cannot expand file : %s"
inline constexpr int kStatusRunBusy = 981;  // "Another update of this installation is running : %s"
inline constexpr int kStatusNoRunFolder = 982;  // "Cannot create temporary folder : %s"
// With public keys set: the control file, or a file of it, is not what the maker signed.
inline constexpr int kStatusSignatureRefused = 983;  // "Control file signature refused : %s"
inline constexpr int kStatusFileHashRefused = 984;   // "File refused, not as signed : %s"
inline constexpr int kStatusReleaseReplayed =
    985;  // "Control file older than the one installed : %s"
inline constexpr int kStatusReleaseExpired = 986;  // "Control file expired : %s"
inline constexpr int kStatusNotOfferedYet = 987;   // "Update not offered here yet : %s"
// All-or-nothing updates (Atomic): what the update journal undid.
inline constexpr int kStatusUpdateRolledBack =
    988;  // "Update rolled back, the installation is as before : %s"
inline constexpr int kStatusInterruptedUpdateRolledBack =
    989;                                               // "Interrupted update rolled back : %s"
inline constexpr int kStatusRollbackIncomplete = 990;  // "Rollback incomplete : %s"
inline constexpr int kStatusLastUpdateUndone = 991;    // "Last update undone : %s"
inline constexpr int kStatusNoUpdateToUndo = 992;      // "No update to undo : %s"

// The StatusCode of a report (its third value): what kind of news the report is. Hosts go by
// it (IsErrorStatusCode, a found update); the numbers are part of the reports' interface.
namespace status_code {
inline constexpr int kProgress = 0;            // a step of the run
inline constexpr int kError = 1;               // a system, connection or action error
inline constexpr int kFailed = 2;              // the check or the update did not succeed
inline constexpr int kInformation = 3;         // what the run found and did
inline constexpr int kNoNewVersion = 4;        // nothing new
inline constexpr int kNewVersion = 5;          // an update was found
inline constexpr int kHttpStatus = 6;          // the server's answer was an HTTP error
inline constexpr int kHtmlDialog = 7;          // a page is shown to the user
inline constexpr int kUnpackFailed = 8;        // a cabinet or compressed file did not unpack
inline constexpr int kBadSource = 10;          // a file to copy is empty or is its own target
inline constexpr int kBadSignature = 11;       // the control file's signature= is not the one asked
inline constexpr int kWhatsNew = 12;           // the what's-new text is shown
inline constexpr int kLicence = 13;            // the licence is shown; also a request that failed
inline constexpr int kTextNotAccepted = 14;    // the what's-new text was declined
inline constexpr int kPostConnectFailed = 16;  // no connection for the post of the results
inline constexpr int kPostFailed = 17;         // the post's resource could not be reached
inline constexpr int kPatchCommand = 18;       // the patch tool's command line
inline constexpr int kRenameFailed = 19;       // a file could not be put in place
inline constexpr int kWrongLength = 20;        // a download of another length than announced
}  // namespace status_code

// What DoVersionCheck found: which rule decided. Every value but kVersionNoUpdate lets a run
// go on; with kVersionFileEntriesDecide the file entries decide what is fetched.
inline constexpr int kVersionDateBased = 6;
inline constexpr int kVersionNoUpdate = 7;
inline constexpr int kVersionFileEntriesDecide = 8;
inline constexpr int kVersionSizeBased = 9;
inline constexpr int kVersionChecksumBased = 10;
inline constexpr int kVersionVersionBased = 11;
inline constexpr int kVersionHostAccepted = 12;

// Whether a report's StatusCode (the third value of a report) says that something went wrong,
// rather than how far the run has come. Hosts use it to count and show failures.
bool IsErrorStatusCode(int statusCode);

}  // namespace quilvo
