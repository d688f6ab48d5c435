// The demo's "business application": a program that says which version it is. It is built
// twice, as the installed 2.4.2.0 and as the offered 2.5.0.0, each stamped with its version so
// that the update can compare them as it would any of our programs.
#include <cstdio>

int main() {
  std::printf("Quilvo demo program, version %s\n", QUILVO_DEMO_VERSION);
  return 0;
}
