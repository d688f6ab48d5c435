// Quilvo2.exe: the tray program that keeps the installation up to date.
#include <cstdio>
#include <cstring>

#include "host/quilvo_host.h"

int main(int argc, char** argv) {
  // Answered before Qt is started at all, so that it needs no display and opens no window.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("Quilvo2.exe %s\n", QUILVO_VERSION);
    return 0;
  }
  return quilvo::host::RunQuilvo(argc, argv);
}
