/*
 * Builds each line the restart helper logs by joining fixed texts with the values passed in. No
 * function checks or reshapes its arguments: separators, trailing delimiters and spacing come only
 * from what the callers hand over.
 */
#include "restart_helper/helper_messages.h"

namespace quilvo::restart_helper::messages {

std::string Started() {
  // The version number is part of the literal, not taken from anywhere else.
  return "UPD v2.0.4.0 started";
}

std::string CurrentDirectory(const std::string& wd) {
  return "UPD current directory: " + wd;
}

// from and to arrive already formatted; the wait's length is never computed here.
std::string Waited(const std::string& from, const std::string& to) {
  return "UPD waited from " + from + " to " + to + " for application close";
}

// The "_NEW" suffix is added back here: base "app.exe", temp folder "/tmp/u/" and target folder
// "/opt/q/" give "Upd copying file : /tmp/u/app.exe_NEW to /opt/q/app.exe".
std::string Copying(const std::string& tempFolder, const std::string& base,
                    const std::string& targetFolder) {
  return "Upd copying file : " + tempFolder + base + "_NEW to " + targetFolder + base;
}

std::string CopyError(const std::string& tempFolder, const std::string& base,
                      const std::string& targetFolder) {
  return "Upd copy error " + tempFolder + base + "_NEW to " + targetFolder + base;
}

std::string PackageList(const std::string& tempFolder, const std::string& name) {
  return "Upd inf file: " + tempFolder + name;
}

// number is printed in decimal: entry 3 with file "a.ex_" and target "{APP}\bin" gives "upd inf 3
// : a.ex_ {APP}\bin".
std::string PackageEntry(long long number, const std::string& file, const std::string& target) {
  return "upd inf " + std::to_string(number) + " : " + file + " " + target;
}

std::string PackageCycle(const std::string& tempFolder, const std::string& name) {
  return "Upd inf file already open, skipped: " + tempFolder + name;
}

std::string PackageAlreadyRead(const std::string& tempFolder, const std::string& name) {
  return "Upd inf file already handled, skipped: " + tempFolder + name;
}

// limit 4096 and name "x.ex_" give "Upd more than 4096 components, skipped from: x.ex_".
std::string ComponentLimit(size_t limit, const std::string& name) {
  return "Upd more than " + std::to_string(limit) + " components, skipped from: " + name;
}

std::string ComponentsSkipped(size_t count) {
  return "Upd components skipped: " + std::to_string(count);
}

std::string PackageTooDeep(const std::string& tempFolder, const std::string& name) {
  return "Upd inf files nested too deep, skipped: " + tempFolder + name;
}

std::string TargetRefused(long long number, const std::string& target) {
  return "Upd inf " + std::to_string(number) + " target refused (..): " + target;
}

std::string NameRefused(const std::string& name) {
  return "Upd component name refused: " + name;
}

std::string CabinetExtract(const std::string& name, const std::string& targetFolder) {
  return "Upd cab extract " + name + " " + targetFolder;
}

std::string CabinetFailed() {
  return "Upd cabextract failed";
}

std::string Execute(const std::string& name, const std::string& targetFolder) {
  return "Upd execute " + name + " " + targetFolder;
}

std::string LzExpand(const std::string& name, const std::string& targetFolder) {
  return "Upd lzexpand " + name + " " + targetFolder;
}

std::string LzExpandedName(const std::string& expandedName) {
  return "Upd lzexpand dest. filename " + expandedName;
}

std::string LzExpandFailed(const std::string& reason) {
  return "Upd lzexpand failed: " + reason;
}

std::string Restart(const std::string& application, const std::string& parameters) {
  return "UPD restart " + application + " " + parameters;
}

std::string Restarted() {
  return "UPD has EXE restarted";
}

std::string HandOffIgnored(const std::string& reason) {
  return "UPD hand-off file ignored: " + reason;
}

// otherUser alone chooses the reason: pid 42 with otherUser true gives "UPD process 42 not waited
// for: it is another user's".
std::string HostNotWaitedFor(long long pid, bool otherUser) {
  return "UPD process " + std::to_string(pid) + " not waited for: " +
         (otherUser ? "it is another user's" : "it is not the program that handed over");
}

std::string NoInstallationLock(const std::string& reason) {
  return "Upd installation lock not taken: " + reason;
}

std::string WaitedForRun() {
  return "Upd waited for another update of this installation to end";
}

// why and summary are joined by "; ", so one line carries both the cause and what the undo did.
std::string RolledBack(const std::string& why, const std::string& summary) {
  return "UPD update rolled back, the installation is as before: " + why + "; " + summary;
}

std::string RollbackIncomplete(const std::string& summary) {
  return "UPD rollback incomplete: " + summary;
}

std::string InterruptedRolledBack(const std::string& summary) {
  return "UPD interrupted update rolled back: " + summary;
}

// how is placed inside the parentheses exactly as given.
std::string AppDidNotStart(const std::string& how) {
  return "UPD the updated application did not start (" + how + ")";
}

std::string NoJournal(const std::string& reason) {
  return "UPD components not journaled: " + reason;
}

// reason follows ": " as given; nothing is added to it.
std::string RestartFailed(const std::string& reason) {
  return "UPD could not restart EXE: " + reason;
}

}  // namespace quilvo::restart_helper::messages
