// The system probes that open every update run's report: what the machine is.

#include "packtools/probes.h"
#include "engine/engine_internal.h"
#include "platform/settings_store.h"

namespace quilvo {

std::string TDizUvoded::GetOSVersion() {
  return packtools::LinuxOsName();
}

// No browser engine keeps its version where the probe would look on this system.
std::string TDizUvoded::GetIEVersion() {
  return packtools::kBrowserNotFound;
}

// The compiler is not reported: the run's line for it carries an empty value.
std::string TDizUvoded::GetIDE() {
  return {};
}

// The development environments registered in the machine root of the settings store; on a
// workstation that is normally none.
std::string TDizUvoded::GetInstalledIDEs() {
  const platform::SettingsStore store = m_in->SettingsStoreFor(lurLOCALMACHINE);
  return packtools::InstalledIdeNames(
      [&store](const std::string& key) { return store.KeyExists(key); });
}

}  // namespace quilvo
