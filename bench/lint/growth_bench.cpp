// How /lint/check grows with the document: contracts of 40 to 640 pages
// checked cold, then the same texts again, then with one line changed, the
// way the route runs them (the service's general linter, the reply written
// as JSON). The goal: each figure grows at most as the text does (x16 from
// 40 to 640 pages), and a one-line edit of a 100-page contract costs at most
// 5% of its cold check.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "contract.hpp"
#include "lint/vorn-lint/json.hpp"
#include "lint/vorn-lint/linter.hpp"
#include "nima-server/lint_state.hpp"
#include "platform/json/write.hpp"

namespace {

// A page is about two and a half articles of the generated contract.
int articles_for(int pages) { return pages * 5 / 2; }

// What the route does with a check: run it, then write the reply.
std::size_t check_and_reply(vorn_lint::Linter& linter, const std::vector<std::string>& texts) {
  auto out = vorn_lint::check(linter, texts, std::nullopt);
  if (!out.ok()) return 0;
  return platform::json::dump(vorn_lint::to_value(out.value())).size();
}

enum Mode { kCold = 0, kSame = 1, kEdit = 2 };

// range(0): pages; range(1): the mode. Every iteration uses a linter and a
// contract of its own, so "cold" meets nothing cached.
void BM_Growth(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const auto mode = static_cast<Mode>(state.range(1));
  static std::uint32_t variant = 20000;
  vorn_lint::Linter linter = nima_server::lint_state::create_linter(nima_server::lint_state::general_config());
  std::size_t bytes = 0;
  std::uint64_t edit = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> texts = bench_lint::generate_contract(articles_for(pages), variant++);
    if (mode != kCold) benchmark::DoNotOptimize(check_and_reply(linter, texts));
    if (mode == kEdit) {
      std::string& line = texts[texts.size() / 2];
      line += "（改" + std::to_string(++edit) + "）";
    }
    for (const auto& t : texts) bytes += t.size();
    state.ResumeTiming();
    if (check_and_reply(linter, texts) == 0) state.SkipWithError("check failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Growth)
    ->ArgNames({"pages", "mode"})
    ->ArgsProduct({{40, 100, 160, 640}, {kCold, kSame, kEdit}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Keeps each run's time per check, to print the growth at the end.
class GrowthReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      int pages = 0;
      int mode = 0;
      if (std::sscanf(run.run_name.args.c_str(), "pages:%d/mode:%d", &pages, &mode) == 2) {
        ms_[mode][pages] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_growth() const {
    static const char* const kNames[] = {"cold", "same texts again", "one line changed"};
    for (const auto& [mode, by_pages] : ms_) {
      const auto small = by_pages.find(40);
      const auto large = by_pages.find(640);
      if (small == by_pages.end() || large == by_pages.end() || small->second == 0) continue;
      std::printf("%-17s 40 pages %9.3f ms  640 pages %9.3f ms  growth x%.1f (text x16, goal at most x16)\n",
                  kNames[mode], small->second, large->second, large->second / small->second);
    }
    const auto cold = ms_.find(kCold);
    const auto edit = ms_.find(kEdit);
    if (cold != ms_.end() && edit != ms_.end() && cold->second.count(100) && edit->second.count(100)) {
      const double c = cold->second.at(100);
      const double e = edit->second.at(100);
      std::printf("100 pages: one line changed %.3f ms of cold %.3f ms = %.1f%% (goal at most 5%%)\n", e, c,
                  100 * e / c);
    }
  }

 private:
  std::map<int, std::map<int, double>> ms_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  GrowthReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_growth();
  benchmark::Shutdown();
  return 0;
}
