// A console reporter that also keeps the best time per iteration of every benchmark (the
// minimum over repetitions, the least disturbed by other work on the machine), so a benchmark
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
        // The full name without the repetition count, so repetitions of a run share a name.
        std::string name = r.benchmark_name();
        if (const size_t at = name.find("/repeats:"); at != std::string::npos) {
          const size_t end = name.find('/', at + 1);
          name.erase(at, end == std::string::npos ? std::string::npos : end - at);
        }
        const double ns = r.real_accumulated_time * 1e9 / static_cast<double>(r.iterations);
        auto [it, inserted] = m_nsPerIteration.emplace(name, ns);
        if (!inserted && ns < it->second) it->second = ns;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Nanoseconds per iteration of a run by its full name ("BM_Parse/20000",
  // "BM_Read/real_time"); 0 when absent.
  double Ns(const std::string& name) const {
    auto it = m_nsPerIteration.find(name);
    return it == m_nsPerIteration.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> m_nsPerIteration;
};

}  // namespace quilvo::bench
