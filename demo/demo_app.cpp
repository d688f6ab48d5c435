// The demo's "business application": a program that says which version it is. It is built
// twice, as the installed 2.4.2.0 and as the offered 2.5.0.0, each stamped with its version so
// that the update can compare them as it would any of our programs.
//
//   demo-app                 prints its version
//   demo-app --write FILE    writes its version into FILE
//   demo-app --serve FOLDER  runs until SIGTERM, as an application in use does: it writes its
//                            version to FOLDER/demo-app.version and its process id to
//                            FOLDER/demo-app.pid when it starts, and "stopped" to
//                            FOLDER/demo-app.version when it ends
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

volatile sig_atomic_t g_stop = 0;

void OnStop(int) {
  g_stop = 1;
}

bool WriteText(const std::string& path, const std::string& text) {
  // Written under another name and renamed, so that a reader never sees half of it.
  const std::string staged = path + ".new";
  std::FILE* f = std::fopen(staged.c_str(), "w");
  if (!f) return false;
  const bool ok = std::fputs(text.c_str(), f) >= 0;
  return std::fclose(f) == 0 && ok && std::rename(staged.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string version = QUILVO_DEMO_VERSION;
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    return WriteText(argv[2], version + "\n") ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) {
    const std::string folder = argv[2];
    struct sigaction sa {};
    sa.sa_handler = OnStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // Blocked until sigsuspend, so that a signal between the test and the wait is not lost.
    sigset_t stop, waiting;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, &waiting);
    sigdelset(&waiting, SIGTERM);
    sigdelset(&waiting, SIGINT);
    if (!WriteText(folder + "/demo-app.pid", std::to_string(getpid()) + "\n") ||
        !WriteText(folder + "/demo-app.version", version + "\n")) {
      return 1;
    }
    while (!g_stop) sigsuspend(&waiting);
    return WriteText(folder + "/demo-app.version", "stopped\n") ? 0 : 1;
  }
  std::printf("Quilvo demo program, version %s\n", version.c_str());
  return 0;
}
