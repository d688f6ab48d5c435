// One HTTP download through URLGetFile with a progress handler attached, for
// download_vs_curl.sh: prints the wall time and the process's peak resident memory.
//
// Usage: bench_url_download URL OUT_FOLDER TEMP_FOLDER

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "engine/dizuvoded.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s URL OUT_FOLDER TEMP_FOLDER\n", argv[0]);
    return 2;
  }
  quilvo::TDizUvoded engine;
  engine.SetUpdateType(quilvo::httpUpdate);
  engine.SetUseWinTempDir(false);
  engine.SetTempDirectory(argv[3]);
  long blocks = 0;
  int lastPos = 0;
  engine.OnFileProgress = [&](quilvo::TDizUvoded&, const std::string&, int pos, int) {
    ++blocks;
    lastPos = pos;
  };
  bool cancel = false;
  engine.OnProgressCancel = [&](quilvo::TDizUvoded&, bool& c) { c = c || cancel; };
  if (engine.StartConnection() != 0) return 1;
  const auto t0 = std::chrono::steady_clock::now();
  const bool ok = engine.URLGetFile(engine.HintConnect(), argv[1],
                                    quilvo::TDizUvoded::AddBackslash(argv[2]), false);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  engine.StopConnection();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("ok=%d seconds=%.3f maxrss_kib=%ld blocks=%ld last_pos=%d\n", ok ? 1 : 0, seconds,
              ru.ru_maxrss, blocks, lastPos);
  return ok ? 0 : 1;
}
