#include "restart_helper/helper_messages.h"

namespace quilvo::restart_helper::messages {

std::string Started() {
  return "UPD v2.0.4.0 started";
}

std::string CurrentDirectory(const std::string& wd) {
  return "UPD current directory: " + wd;
}

std::string Waited(const std::string& from, const std::string& to) {
  return "UPD waited from " + from + " to " + to + " for application close";
}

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

std::string PackageEntry(long long number, const std::string& file, const std::string& target) {
  return "upd inf " + std::to_string(number) + " : " + file + " " + target;
}

std::string PackageCycle(const std::string& tempFolder, const std::string& name) {
  return "Upd inf file already open, skipped: " + tempFolder + name;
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

std::string Restart(const std::string& application, const std::string& parameters) {
  return "UPD restart " + application + " " + parameters;
}

std::string Restarted() {
  return "UPD has EXE restarted";
}

}  // namespace quilvo::restart_helper::messages
