// Reading control files of 1,000, 10,000 and 20,000 file sections: parsing the text and
// building the file list. Reading is linear when the 20,000 : 10,000 ratio stays near 2.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "engine/control_file.h"
#include "engine/dizuvoded.h"
#include "ratio_reporter.h"

namespace {

// Builds a control file with an [update] header, a [files] section giving the count, and then
// sections [file1] to [fileN]. Each section has the same seven keys, so the text grows only with N
// and the digits of each number. For example, MakeControlFile(2) yields [file1] and [file2].
std::string MakeControlFile(int sections) {
  std::string s = "[update]\nsignature=DizUvoded\nnewversion=2.5.0.0\n";
  s += "[files]\ncount=" + std::to_string(sections) + "\n";
  for (int i = 1; i <= sections; ++i) {
    const std::string n = std::to_string(i);
    s += "[file" + n + "]\nurl=http://updates.example/q/f" + n + ".cab\n";
    s += "localversion={APP}\\data\\f" + n + ".dat\ntargetdir={APP}\\data\n";
    s += "newversion=2.5.0." + n + "\nnewsize=0x400\ndescr=File " + n + "\nfilesize=1024\n";
  }
  return s;
}

void BM_ReadControlFile(benchmark::State& state) {
  // The text is built before the timed loop, so each iteration times only IniDocument::Parse plus
  // ReadFileEntries on the same string.
  const std::string text = MakeControlFile(static_cast<int>(state.range(0)));
  quilvo::TDizUvoded engine;
  for (auto _ : state) {
    const quilvo::IniDocument doc = quilvo::IniDocument::Parse(text);
    engine.ReadFileEntries(doc);
    benchmark::DoNotOptimize(engine.FileList().Count());
  }
  // Bytes processed are iterations times the text length, so the console shows parsing throughput
  // in bytes per second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadControlFile)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(20000)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  quilvo::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // These names carry no "/real_time" suffix because this benchmark does not call UseRealTime. The
  // reporter strips "/repeats:5", so all five repetitions collapse into one name and keep their
  // minimum.
  const double t10 = reporter.Ns("BM_ReadControlFile/10000");
  const double t20 = reporter.Ns("BM_ReadControlFile/20000");
  // Ns returns 0 for a run that did not happen, for instance one excluded by a filter, so the
  // ratio is printed only when both sizes ran.
  if (t10 > 0 && t20 > 0) {
    std::printf("ratio 20000:10000 sections = %.2f (linear reading gives about 2)\n", t20 / t10);
  }
  benchmark::Shutdown();
  return 0;
}
