// Building and filtering the file list (GetFileDetails + ProcessFileDetails) for 10,000 and
// 20,000 entries against real local files. The work is linear when the 20,000 : 10,000 ratio
// stays near 2.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/dizuvoded.h"
#include "ratio_reporter.h"

namespace {

std::string Folder() {
  static const std::string f = [] {
    const char* tmp = std::getenv("TMPDIR");
    const std::string d = std::string(tmp && *tmp ? tmp : "/tmp") + "/quilvo-bench-vc-" +
                          std::to_string(getpid());
    std::filesystem::create_directories(d + "/local");
    return d;
  }();
  return f;
}

// A control file of n entries cycling through the size, checksum and date rules, each against
// its own 64-byte local file; about a third of the entries stay in the list.
std::string MakeControlFile(int n) {
  const std::string dir = Folder();
  const std::string path = dir + "/q" + std::to_string(n) + ".inf";
  std::ofstream out(path);
  out << "[update]\nsignature=DizUvoded\n[files]\ncount=" << n << "\n";
  for (int i = 1; i <= n; ++i) {
    const std::string local = dir + "/local/f" + std::to_string(i) + ".dat";
    if (!std::filesystem::exists(local)) std::ofstream(local) << std::string(64, 'q');
    out << "[file" << i << "]\nurl=http://updates.example/q/f" << i << ".dat\n"
        << "localversion=" << local << "\ndescr=File " << i << "\n";
    switch (i % 3) {
      case 0: out << "newsize=" << (i % 2 ? 64 : 65) << "\n"; break;
      case 1: out << "newchecksum=" << (i % 2 ? 16319 : 1) << "\n"; break;  // 64*'q' - 1
      default: out << "date=01/01/2000\ntime=12:00\n"; break;
    }
  }
  return path;
}

class BenchEngine : public quilvo::TDizUvoded {
 public:
  void SetControlFile(const std::string& p) { FRun.FControlFileName = p; }
};

void BM_FileSelection(benchmark::State& state) {
  const std::string control = MakeControlFile(static_cast<int>(state.range(0)));
  BenchEngine engine;
  engine.SetControlFile(control);
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine.GetFileDetails());
    benchmark::DoNotOptimize(engine.ProcessFileDetails());
  }
  state.counters["kept"] = engine.FileList().Count();
}
BENCHMARK(BM_FileSelection)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  quilvo::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double t10 = reporter.Ns("BM_FileSelection/10000/real_time");
  const double t20 = reporter.Ns("BM_FileSelection/20000/real_time");
  if (t10 > 0 && t20 > 0) {
    std::printf("ratio 20000:10000 entries = %.2f (linear work gives about 2)\n", t20 / t10);
  }
  std::filesystem::remove_all(Folder());
  benchmark::Shutdown();
  return 0;
}
