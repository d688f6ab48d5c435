// The process entry of Quilvo2.exe: one copy per user session, then the main window until the
// application ends. The host reads no command-line arguments but "--version", which main
// answers before any of this; a developer opens the window normally with the environment
// variable QUILVO_JANELA_NORMAL=1.
#pragma once

#include "host/frm_principal.h"

namespace quilvo::host {

inline constexpr int kExitAnotherCopyRuns = 3;
// What the user is told when another copy runs, in the Portuguese catalogue.
inline constexpr char kAnotherCopyText[] = "Já Existe Uma Instância do Aplicativo em Execução.";

// Runs the host. Uses the QApplication that exists, else makes one from argc and argv. Returns
// the application's exit code, or kExitAnotherCopyRuns after telling the user that another
// copy runs (which that copy is asked to show its window).
int RunQuilvo(int argc, char** argv, HostOptions options = {});

// The running copy's ear: a local socket beside the single-instance lock, through which a
// second copy asks it to show its window. Made by the copy that holds the lock; UI thread.
class InstanceRegistry {
 public:
  InstanceRegistry(const platform::SystemEnv& env, TfrmPrincipal& window);
  ~InstanceRegistry();
  InstanceRegistry(const InstanceRegistry&) = delete;
  InstanceRegistry& operator=(const InstanceRegistry&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// Asks the running copy to show its window; false when none answers.
bool NotifyRunningCopy(const platform::SystemEnv& env);

}  // namespace quilvo::host
