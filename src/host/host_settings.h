// The host's settings: MORVANE.ini beside the program, section ATUALIZA, four keys that other
// tools of the product read too, so the layout is fixed:
//
//   [ATUALIZA]
//   EXE_AUTO=1           0 no Morvane, 1 Morvane with "AUTO", 2 with "AUTO2"
//   INICIAR_WINDOWS=1    start with the session (the autostart entry)
//   USAR_FPT=0           fetch over FTP (spelled so)
//   USAR_HTTPS=1         https rather than http; written only by a save
//
// Integers are decimal (or "$"/"0x" hexadecimal); a boolean is any integer, 0 false. A key
// that is missing or not a number keeps the value the caller had. Reads and writes keep every
// other line of the file, and replace the file in one step. Thread-safe; no window.
#pragma once

#include <string>

namespace quilvo::host {

inline constexpr char kSettingsFileName[] = "MORVANE.ini";

struct HostSettings {
  int iExecutaMorvane = 1;
  bool bStartwindows = true;
  bool bUsaFTP = false;
  bool usarHttps = true;  // the "Usar HTTPS" box
};

// Reads the file in folder into settings, then writes EXE_AUTO, INICIAR_WINDOWS and USAR_FPT
// back (so the first start creates the file). A UTF-8 byte-order mark at the start of the file
// is read past and kept. False, with "Unable to read <path>: <reason>" in *error, when a file
// is there but cannot be read (larger than 1 MiB, for one); settings and file are then left
// as they were. False, with "Unable to write to <path>", when the file cannot be written;
// settings then hold what was read.
[[nodiscard]] bool LeConfiguracao(const std::string& folder, HostSettings& settings,
                                  std::string* error);

// Writes all four keys. False, with "Unable to write to <path>", when the file cannot be
// written; it is then left as it was.
[[nodiscard]] bool GravaConfiguracao(const std::string& folder, const HostSettings& settings,
                                     std::string* error);

}  // namespace quilvo::host
