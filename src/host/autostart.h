// Starting the host when the user signs in: an XDG autostart entry named after the value
// "QUILVO", which desktops read at the start of a session. The user's entry lies in
// $XDG_CONFIG_HOME/autostart (else ~/.config/autostart), the machine's in /etc/xdg/autostart;
// the 32-bit and 64-bit registry places of Windows are the same entries here.
//
// The entry's Exec line holds the quoted path of Quilvo2.exe in the program's folder. An entry
// that exists is never overwritten, whatever it holds. Failures give no message box, as the
// settings page expects: a machine folder that only root may change is simply left alone, and
// a failure to add the user's entry is told to the caller, which notes it. Thread-safe.
#pragma once

#include <optional>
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

// The entry's text for the program at programPath. Nothing, with the reason in *error, when
// the path cannot be written in an entry (a control character other than a line break, tab or
// carriage return, or bytes that are not UTF-8): a desktop would read such an entry wrongly.
std::optional<std::string> AutostartEntryText(const std::string& programPath,
                                              std::string* error = nullptr);

// Adds the user's entry for "Quilvo2.exe" in programFolder unless an entry of that name is
// there already. True when an entry is there afterwards; otherwise the reason is in *error
// and no file is left behind.
bool AdicionaIniciarWindows(const AutostartPlaces& places, const std::string& name,
                            const std::string& programFolder, std::string* error = nullptr);

// Removes the entry from the machine's folder and the user's, in that order; each failure is
// passed over.
void RemoveIniciarWindows(const AutostartPlaces& places, const std::string& name);

}  // namespace quilvo::host
