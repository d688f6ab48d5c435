/*
 * Turns a status number into its message text, fills the text's %s slot with a parameter, builds
 * the log line, and tells which StatusCode values mark failures. ReportStatus uses them in that
 * order: StatusMessageText finds the text by binary search over a constant table,
 * FormatStatusMessage puts in the parameter, and FormatStatusLogLine adds the time, the number and
 * both codes. Nothing here keeps state between calls.
 */
#include "engine/status_messages.h"

#include <algorithm>
#include <iterator>

namespace quilvo {

namespace {

// One row of the table: a status number and its text, which holds at most one %s slot.
struct Entry {
  int ident;
  std::string_view text;
};

// Sorted by number.
constexpr Entry kMessages[] = {
    {909, "Download update file : "},
    {910, "Download update files ?"},
    {911, "Shutdown application to update executable files ?"},
    {912, "Equal source and target files : %s"},
    {913, "File not found : %s"},
    {914, "Zero length source file : %s"},
    {915, "Download : %s"},
    {916, "Http status : %s"},
    {917, "File not found : %s"},
    {918, "Checking for Internet connection"},
    {919, "Prompt to open new Internet connection"},
    {920, "Opening Internet connection"},
    {921, "Found open Internet connection"},
    {922, "Cannot open Internet connection"},
    {923, "Connect to host : %s"},
    {924, "Cannot connect to FTP host : %s"},
    {925, "Update control file not found"},
    {926, "Update control file found"},
    {927, "Invalid signature in update control file"},
    {928, "Date based update found"},
    {929, "New version found : %s"},
    {930, "No new version found"},
    {931, "Checksum based update found"},
    {932, "File size based update found"},
    {933, "Version based update found"},
    {934, "Found message instruction"},
    {935, "Found HTML dialog instruction"},
    {936, "Found query instruction"},
    {937, "Found whatsnew instruction"},
    {938, "Whatsnew not accepted"},
    {939, "Found license agreement instruction"},
    {940, "License agreement not accepted"},
    {941, "Found URL redirection instruction"},
    {942, "Found URL show instruction"},
    {943, "Found file update instruction"},
    {944, "Version check : %s"},
    {945, "Download update : %s"},
    {946, "Cannot download update file : %s"},
    {947, "Error decompressing CAB file : %s"},
    {948, "Finished processing update control file"},
    {949, "Closed Internet connection"},
    {950, "Failed to spawn updater process : %s"},
    {951, "Cannot connect to server for post"},
    {952, "Cannot access resource for post"},
    {953, "Dialup failed"},
    {954, "Closed FTP connection"},
    {955, "Disconnect dialup"},
    {956, "Authentication cancelled"},
    {957, "Authentication failed"},
    {958, "Spawn %s"},
    {959, "Restart app in directory : %s"},
    {960, "Threaded update execution done"},
    {961, "Restart after threaded update"},
    {962, "Found application component : %s"},
    {963, "Start DizUvoded process with version : %s"},
    {964, "DizUvoded process cancelled"},
    {965, "Extract CAB file : %s"},
    {966, "OS version : %s"},
    {967, "IE version : %s"},
    {968, "Start update : %s ---------------------------"},
    {969, "Compiler : %s"},
    {970, "Installed IDEs : %s"},
    {971, "Processing file : %s"},
    {972, "Cannot delete file : %s"},
    {973, "Cannot rename file : %s"},
    {974, "Change FTP directory to : %s"},
    {975, "Cannot change FTP directory to : %s"},
    {976, "System error : %s"},
    {977, "Downloading : %s"},
    {978, "Downloading..."},
    {979, "Check versions"},
    {980, "Cannot expand file : %s"},
    {981, "Another update of this installation is running : %s"},
    {982, "Cannot create temporary folder : %s"},
    {983, "Control file signature refused : %s"},
    {984, "File refused, not as signed : %s"},
    {985, "Control file older than the one installed : %s"},
    {986, "Control file expired : %s"},
    {987, "Update not offered here yet : %s"},
    {988, "Update rolled back, the installation is as before : %s"},
    {989, "Interrupted update rolled back : %s"},
    {990, "Rollback incomplete : %s"},
    {991, "Last update undone : %s"},
    {992, "No update to undo : %s"},
};

}  // namespace

// Binary search, so kMessages must stay sorted by number with no number listed twice. A number
// missing from the table, such as 18 or 908, gives an empty view; FormatStatusMessage then returns
// an empty string and the parameter is dropped.
std::string_view StatusMessageText(int ident) {
  const auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), ident,
                                   [](const Entry& e, int id) { return e.ident < id; });
  // lower_bound returns the first row whose number is not below ident, which is a match only if
  // the numbers are equal: 981 finds its row, while 1000 runs past the end.
  return (it != std::end(kMessages) && it->ident == ident) ? it->text : std::string_view();
}

bool IsErrorStatusCode(int statusCode) {
  // The StatusCode values that the engine's failure reports carry; the others tell progress
  // (0, 3), a found or missing update (4, 5), a dialog (7) and the like.
  using namespace status_code;
  // Eleven codes count as failures; the others, such as 0, 3, 4, 5, 7, 12, 14 and 18, tell
  // progress, a found or missing update, a shown text or a command line.
  static constexpr int kErrorCodes[] = {kError,      kFailed,       kHttpStatus, kUnpackFailed,
                                        kBadSource,  kBadSignature, kLicence,    kPostConnectFailed,
                                        kPostFailed, kRenameFailed, kWrongLength};
  return std::find(std::begin(kErrorCodes), std::end(kErrorCodes), statusCode) !=
         std::end(kErrorCodes);
}

// Every %s is replaced by param and every other character is copied unchanged, so a lone % or a %
// at the end stays. For example, "Spawn %s" with "x.exe" gives "Spawn x.exe". The param itself is
// not scanned, so a %s inside it stays as it is.
std::string FormatStatusMessage(std::string_view text, std::string_view param) {
  std::string out;
  // This is two more characters than one substitution needs, so a text with a single slot never
  // grows the buffer again.
  out.reserve(text.size() + param.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
      out.append(param);
      // Steps over the s of the slot, so it is not copied.
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string FormatStatusLogLine(platform::TDateTime when, int ident, std::string_view text,
                                int statusCode, int errCode) {
  // The line reads date, time, " : [number] ", the text, then "(Status:n) (Error:n)", for example
  // "... : [976] System error : ... (Status:1) (Error:5)".
  std::string line = platform::FormatDate(when, '/') + " " + platform::FormatTime(when, ':');
  line += " : [" + std::to_string(ident) + "] ";
  line += text;
  line += " (Status:" + std::to_string(statusCode) + ") (Error:" + std::to_string(errCode) + ")";
  return line;
}

}  // namespace quilvo
