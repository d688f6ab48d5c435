/*
 * Builds the single-instance lock path and tries to take the lock there, reporting through
 * alreadyRunning whether another process holds it.
 */
#include "update/single_instance.h"

namespace quilvo::host {

std::string InstanceLockPath(const platform::SystemEnv& env) {
  std::string folder = env.GetEnv("XDG_RUNTIME_DIR");
  // An unset or relative runtime folder falls back to the system temp folder; a trailing slash is
  // added only when missing.
  if (folder.empty() || folder[0] != '/') folder = env.SystemTempFolder();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + kInstanceMutexName + ".lock";
}

std::unique_ptr<platform::FileLock> AcquireSingleInstance(const platform::SystemEnv& env,
                                                          bool* alreadyRunning,
                                                          std::string* error) {
  *alreadyRunning = false;
  return platform::FileLock::TryAcquire(InstanceLockPath(env), alreadyRunning, error);
}

}  // namespace quilvo::host
