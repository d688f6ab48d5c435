// Quilvo2.exe: the tray program that keeps the installation up to date.
#include "host/quilvo_host.h"

int main(int argc, char** argv) {
  return quilvo::host::RunQuilvo(argc, argv);
}
