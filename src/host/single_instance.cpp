#include "host/single_instance.h"

namespace quilvo::host {

std::string InstanceLockPath(const platform::SystemEnv& env) {
  std::string folder = env.GetEnv("XDG_RUNTIME_DIR");
  // Elsewhere the user's lock folder: a temporary folder that is another user's, or this
  // process's alone, would let a second copy run.
  if (folder.empty() || folder[0] != '/') folder = env.LockFolder();
  if (folder.empty()) return {};
  if (folder.back() != '/') folder += '/';
  return folder + kInstanceMutexName + ".lock";
}

std::unique_ptr<platform::FileLock> AcquireSingleInstance(const platform::SystemEnv& env,
                                                          bool* alreadyRunning,
                                                          std::string* error) {
  *alreadyRunning = false;
  const std::string path = InstanceLockPath(env);
  if (path.empty()) {
    if (error) *error = "no private folder for the lock of this session";
    return nullptr;
  }
  return platform::FileLock::TryAcquire(path, alreadyRunning, error);
}

}  // namespace quilvo::host
