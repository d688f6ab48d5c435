// One copy of the host per user session: an flock on a lock file named after the host's
// mutex, in $XDG_RUNTIME_DIR (else the user's private temporary folder). The kernel drops the
// lock when the holder ends, however it ends, so a crashed copy never blocks the next one.
// Thread-safe.
#pragma once

#include <memory>
#include <string>

#include "platform/run_folder.h"
#include "platform/system_env.h"

namespace quilvo::host {

inline constexpr char kInstanceMutexName[] = "[{23B1EEFF-4775-4FA9-9C5-6BFEAC48F551}]";

// The lock file for this user's session: in $XDG_RUNTIME_DIR, else in the user's lock folder
// (SystemEnv::LockFolder). Empty when there is no such folder.
std::string InstanceLockPath(const platform::SystemEnv& env);

// The lock, held for as long as the result lives; nothing when another copy holds it
// (*alreadyRunning true) or when the file cannot be opened (*error says why).
std::unique_ptr<platform::FileLock> AcquireSingleInstance(const platform::SystemEnv& env,
                                                          bool* alreadyRunning, std::string* error);

}  // namespace quilvo::host
