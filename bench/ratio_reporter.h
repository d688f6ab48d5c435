// A console reporter that also keeps the time per iteration of every run, so a benchmark
// program can print ratios between its own runs once they are all done.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace quilvo::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.iterations > 0 && r.run_type == Run::RT_Iteration) {
        m_nsPerIteration[r.benchmark_name()] =
            r.real_accumulated_time * 1e9 / static_cast<double>(r.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Nanoseconds per iteration of a run by its full name ("BM_Parse/20000"); 0 when absent.
  double Ns(const std::string& name) const {
    auto it = m_nsPerIteration.find(name);
    return it == m_nsPerIteration.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> m_nsPerIteration;
};

}  // namespace quilvo::bench
