// Console reporters that also keep figures of each run, so that a benchmark
// program can print them against a peer's, or against each other, at the end.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

namespace nima_bench {

// A console reporter that hands every run that finished without an error
// (each repetition, not the aggregates) to keep().
class KeepingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) keep(run);
    }
    ConsoleReporter::ReportRuns(runs);
  }

 protected:
  virtual void keep(const Run& run) = 0;

  // The value of the run's counter `name`, if it has one.
  static std::optional<double> counter(const Run& run, const std::string& name) {
    const auto it = run.counters.find(name);
    if (it == run.counters.end()) return std::nullopt;
    return it->second.value;
  }
};

// Keeps each run's bytes-per-second rate.
class RateReporter : public KeepingReporter {
 public:

  // Bytes per second of the run named "<function>/<argument>"; 0 when it
  // did not run.
  double rate(const std::string& function, const std::string& argument) const {
    const auto it = rates_.find(function + "/" + argument);
    return it == rates_.end() ? 0 : it->second;
  }

 protected:
  void keep(const Run& run) override {
    if (const std::optional<double> rate = counter(run, "bytes_per_second")) rates_[run.benchmark_name()] = *rate;
  }

 private:
  std::map<std::string, double> rates_;
};

// The body of a benchmark program's main: runs the benchmarks chosen on the
// command line through a `Reporter` (a RateReporter unless another is named),
// then hands it to print.
template <class Reporter = RateReporter, class Print>
int run_and_print(int argc, char** argv, Print print) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print(reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace nima_bench
