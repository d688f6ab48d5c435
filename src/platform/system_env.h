// The machine's folders and environment as the engine sees them.
//
// SystemEnv answers "where is the program", "where are the user's documents" and the like. The
// engine gets one from its owner, so a test can subclass PosixSystemEnv and move the program's
// folder or the documents folder into a temporary folder. Every query returns the empty text
// when the folder cannot be determined; none of them throws. Implementations are thread-safe.
#pragma once

#include <string>

namespace quilvo::platform {

class SystemEnv {
 public:
  virtual ~SystemEnv() = default;

  // True when the machine has a default route (see connection_state.h); nothing is sent.
  virtual bool HasInternetRoute() const = 0;

  // Value of an environment variable; empty when unset.
  virtual std::string GetEnv(const std::string& name) const = 0;
  // The folder that plays the Windows folder: $WINDIR or $SystemRoot when set, else /usr.
  virtual std::string WindowsFolder() const = 0;
  // The system folder: /usr/lib.
  virtual std::string SystemFolder() const = 0;
  // Full path of the running program file.
  virtual std::string ProgramPath() const = 0;
  // The private per-user temporary folder, ending with "/" (see PrivateTempFolder below).
  virtual std::string SystemTempFolder() const = 0;
  // Where the user's locks live (the installation's run lock, the host's single copy), ending
  // with "/": one folder for every process of the user, that no other user can create or
  // write. The private temporary folder when it is the user's own; when that name was taken
  // by someone else, $XDG_RUNTIME_DIR/quilvo (when that is a private folder of ours), else
  // ~/.cache/quilvo-locks. Empty when none of them can be had: nothing may then run unlocked.
  virtual std::string LockFolder() const = 0;
  // XDG documents folder, else $HOME.
  virtual std::string DocumentsFolder() const = 0;
  // $XDG_DATA_HOME, else ~/.local/share.
  virtual std::string LocalAppDataFolder() const = 0;
  // The machine-wide application data folder: /var/lib.
  virtual std::string CommonAppDataFolder() const = 0;
  // The settings store files (see settings_store.h): the user's
  // $XDG_CONFIG_HOME/quilvo/registry.ini (else ~/.config/quilvo/registry.ini; empty when
  // neither is known) and the machine's /etc/xdg/quilvo/registry.ini.
  virtual std::string UserSettingsFile() const = 0;
  virtual std::string MachineSettingsFile() const = 0;
};

// The real machine. Queries read the environment and the file system at each call.
class PosixSystemEnv : public SystemEnv {
 public:
  bool HasInternetRoute() const override;
  std::string GetEnv(const std::string& name) const override;
  std::string WindowsFolder() const override;
  std::string SystemFolder() const override;
  std::string ProgramPath() const override;
  std::string SystemTempFolder() const override;
  std::string LockFolder() const override;
  std::string DocumentsFolder() const override;
  std::string LocalAppDataFolder() const override;
  std::string CommonAppDataFolder() const override;
  std::string UserSettingsFile() const override;
  std::string MachineSettingsFile() const override;
};

// The shared instance of PosixSystemEnv. It holds no state of its own.
SystemEnv& DefaultSystemEnv();

// The private temporary folder of the calling user: $TMPDIR (else /tmp) + "quilvo-<uid>/",
// created with mode 0700. A folder of that name that is a symbolic link, is not a folder or
// belongs to someone else is never used: a fresh folder from mkdtemp in the same place takes
// its place for the life of the process. Returns the path ending with "/", or empty when no
// folder could be made at all.
std::string PrivateTempFolder(const std::string& base);

// Whether PrivateTempFolder(base) is the user's own "quilvo-<uid>" folder rather than a fresh
// stand-in for one that someone else took.
bool PrivateTempFolderIsShared(const std::string& base);

// Removes the stand-in folders ("quilvo-<uid>-XXXXXX" under base) that earlier processes made
// and left empty, once they are a minute old; never inUse (the caller's own temporary folder)
// nor one that still holds anything. Returns how many went.
int RemoveAbandonedTempFolders(const std::string& base, const std::string& inUse);

}  // namespace quilvo::platform
