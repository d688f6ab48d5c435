// The host's free functions that hold no state and show no window: its version text, the
// connection test, the elapsed-time text of its log, the running-process test before it
// starts Morvane, and the text search of its status handler. The dialogs (MensagemDlg) are in
// the windows library. Reentrant.
#pragma once

#include <string>
#include <string_view>

#include "platform/datetime.h"
#include "platform/system_env.h"

namespace quilvo::host {

// "major.minor.release.build" from the version block of the program at path; "" when it has
// none or cannot be read.
std::string VersaoExe(const std::string& programPath);

// Whether the machine has a route to the Internet (a default route); no traffic is made.
bool ConectadoInternet(const platform::SystemEnv& env);

// The time between two instants as "hh:mm:ss" (hours take more digits when needed), whole
// seconds, milliseconds dropped, whichever instant is earlier.
std::string TempoDecorrido(platform::TDateTime later, platform::TDateTime earlier);

// Whether a running process has the executable name, compared in ASCII upper case with the
// file name of its executable or the whole of it. Processes are read from procRoot (/proc):
// the link "exe", else the first word of "cmdline" (kernel threads and processes of others
// whose link cannot be read).
bool ProcessoEmExecucao(const std::string& name, const std::string& procRoot = "/proc");

// The 1-based position of the first sub in s, 0 when there is none; case-sensitive.
int PosicaoTexto(std::string_view s, std::string_view sub);

}  // namespace quilvo::host
