// Starting the host when the user signs in: an XDG autostart entry named after the value
// "QUILVO", which desktops read at the start of a session. The user's entry lies in
// $XDG_CONFIG_HOME/autostart (else ~/.config/autostart), the machine's in /etc/xdg/autostart;
// the 32-bit and 64-bit registry places of Windows are the same entries here.
//
// The entry's Exec line holds the quoted path of Quilvo2.exe in the program's folder. An entry
// that exists is never overwritten, whatever it holds. Failures are silent, as the settings
// page expects: a machine folder that only root may change is simply left alone. Thread-safe.
#pragma once

#include <string>

#include "platform/system_env.h"

namespace quilvo::host {

inline constexpr char kAutostartName[] = "QUILVO";

struct AutostartPlaces {
  std::string user;     // the user's autostart folder
  std::string machine;  // the machine's autostart folder

  static AutostartPlaces ForUser(const platform::SystemEnv& env);
};

// The entry's file in folder ("<folder>/QUILVO.desktop").
std::string AutostartEntryPath(const std::string& folder, const std::string& name);

// The entry's text for the program at programPath.
std::string AutostartEntryText(const std::string& programPath);

// Adds the user's entry for "Quilvo2.exe" in programFolder unless an entry of that name is
// there already. True when an entry is there afterwards.
bool AdicionaIniciarWindows(const AutostartPlaces& places, const std::string& name,
                            const std::string& programFolder);

// Removes the entry from the machine's folder and the user's, in that order; each failure is
// passed over.
void RemoveIniciarWindows(const AutostartPlaces& places, const std::string& name);

}  // namespace quilvo::host
