// The real machine's environment with some folders moved, so that tests can point {APP},
// {DOC} and the temporary folder into their own temporary folders.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/system_env.h"

namespace quilvo::testing {

class FakeSystemEnv : public platform::PosixSystemEnv {
 public:
  std::optional<std::string> programPath, documents, localAppData, commonAppData, windows, system,
      temp, userSettings, machineSettings, locks;
  std::map<std::string, std::optional<std::string>> vars;  // nullopt: unset

  std::optional<bool> internetRoute;  // nullopt: the real machine's answer
  bool HasInternetRoute() const override {
    return internetRoute ? *internetRoute : PosixSystemEnv::HasInternetRoute();
  }

  std::string GetEnv(const std::string& name) const override {
    if (auto it = vars.find(name); it != vars.end()) return it->second.value_or("");
    return PosixSystemEnv::GetEnv(name);
  }
  std::string ProgramPath() const override {
    return programPath ? *programPath : PosixSystemEnv::ProgramPath();
  }
  std::string DocumentsFolder() const override {
    return documents ? *documents : PosixSystemEnv::DocumentsFolder();
  }
  std::string LocalAppDataFolder() const override {
    return localAppData ? *localAppData : PosixSystemEnv::LocalAppDataFolder();
  }
  std::string CommonAppDataFolder() const override {
    return commonAppData ? *commonAppData : PosixSystemEnv::CommonAppDataFolder();
  }
  std::string WindowsFolder() const override {
    return windows ? *windows : PosixSystemEnv::WindowsFolder();
  }
  std::string SystemFolder() const override {
    return system ? *system : PosixSystemEnv::SystemFolder();
  }
  std::string UserSettingsFile() const override {
    return userSettings ? *userSettings : PosixSystemEnv::UserSettingsFile();
  }
  std::string MachineSettingsFile() const override {
    return machineSettings ? *machineSettings : PosixSystemEnv::MachineSettingsFile();
  }
  std::string SystemTempFolder() const override {
    return temp ? *temp : PosixSystemEnv::SystemTempFolder();
  }
  // The locks live in the moved temporary folder too, unless a test moves them elsewhere.
  std::string LockFolder() const override {
    if (locks) return *locks;
    return temp ? *temp : PosixSystemEnv::LockFolder();
  }
};

}  // namespace quilvo::testing
