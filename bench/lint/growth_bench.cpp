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
#include <optional>
#include <string>
#include <vector>

#include "../rate_reporter.hpp"
#include "contract.hpp"
#include "lint/linter/json.hpp"
#include "lint/linter/linter.hpp"
#include "nima-server/lint_state.hpp"

namespace {

// A page is about two and a half articles of the generated contract.
int articles_for(int pages) { return pages * 5 / 2; }

// What the route does with a check: run it, then write the reply.
std::size_t check_and_reply(linter::Linter& linter, const std::vector<std::string>& texts) {
  auto out = linter::check(linter, texts, std::nullopt);
  if (!out.ok()) return 0;
  return linter::to_json_text(out.value()).size();
}

enum Mode { kCold = 0, kSame = 1, kEdit = 2 };

// range(0): pages; range(1): the mode. "cold": every iteration checks a
// contract no earlier iteration saw. "same texts again" and "one line
// changed": one contract is checked once before the iterations, then each
// iteration sends it again unchanged, or with one more line edited (the
// reply of the check before is what the linter remembers).
void BM_Growth(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const auto mode = static_cast<Mode>(state.range(1));
  // Fixed variants for each size and mode, so that two runs (of two
  // versions of the code) check the same contracts.
  std::uint32_t variant = 20000 + static_cast<std::uint32_t>(1000 * mode + pages);
  linter::Linter linter = nima_server::lint_state::create_linter(nima_server::lint_state::general_config());
  std::vector<std::string> texts = bench_lint::generate_contract(articles_for(pages), variant);
  variant = 40000 + static_cast<std::uint32_t>(10000 * (pages / 40));
  if (mode != kCold) benchmark::DoNotOptimize(check_and_reply(linter, texts));
  std::size_t bytes = 0;
  std::size_t reply = 0;
  std::uint64_t edit = 0;
  for (auto _ : state) {
    if (mode == kCold) {
      state.PauseTiming();
      texts = bench_lint::generate_contract(articles_for(pages), variant++);
      state.ResumeTiming();
    } else if (mode == kEdit) {
      state.PauseTiming();
      // A different line each time, spread over the document.
      std::string& line = texts[(texts.size() / 2 + 7 * edit) % texts.size()];
      line += "（改" + std::to_string(++edit) + "）";
      state.ResumeTiming();
    }
    reply = check_and_reply(linter, texts);
    if (reply == 0) state.SkipWithError("check failed");
    for (const auto& t : texts) bytes += t.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["texts"] = static_cast<double>(texts.size());
  std::size_t text_bytes = 0;
  for (const auto& t : texts) text_bytes += t.size();
  state.counters["text_bytes"] = static_cast<double>(text_bytes);
  state.counters["reply_bytes"] = static_cast<double>(reply);
}
BENCHMARK(BM_Growth)
    ->ArgNames({"pages", "mode"})
    ->ArgsProduct({{40, 100, 160, 640}, {kCold, kSame, kEdit}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Keeps each run's time per check, to print the growth at the end.
class GrowthReporter : public nima_bench::KeepingReporter {
 public:
  void keep(const Run& run) override {
    int pages = 0;
    int mode = 0;
    if (std::sscanf(run.run_name.args.c_str(), "pages:%d/mode:%d", &pages, &mode) != 2) return;
    // With --benchmark_repetitions, the fastest repetition: the one the
    // machine's other load disturbed least.
    keep_least(ms_[mode], pages, run.GetAdjustedRealTime());
    keep_least(cpu_ms_[mode], pages, run.GetAdjustedCPUTime());
    if (const std::optional<double> bytes = counter(run, "text_bytes")) text_bytes_[mode][pages] = *bytes;
  }

  void print_growth() const {
    static const char* const kNames[] = {"cold", "same texts again", "one line changed"};
    for (const auto* times : {&ms_, &cpu_ms_}) {
      std::printf("%s:\n", times == &ms_ ? "real time" : "processor time");
      for (const auto& [mode, by_pages] : *times) {
        const auto small = by_pages.find(40);
        const auto large = by_pages.find(640);
        if (small == by_pages.end() || large == by_pages.end() || small->second == 0) continue;
        // The generated contracts vary a little in length: the time a byte
        // of text costs shows the growth apart from that.
        const auto& bytes = text_bytes_.at(mode);
        const double text_growth = bytes.at(40) == 0 ? 0 : bytes.at(640) / bytes.at(40);
        const double growth = large->second / small->second;
        std::printf("  %-17s 40 pages %9.3f ms  640 pages %9.3f ms  growth x%.1f for text x%.1f"
                    " (goal at most the text's); time a byte of text x%.2f\n",
                    kNames[mode], small->second, large->second, growth, text_growth,
                    text_growth == 0 ? 0 : growth / text_growth);
      }
      const auto cold = times->find(kCold);
      const auto edit = times->find(kEdit);
      if (cold != times->end() && edit != times->end() && cold->second.count(100) && edit->second.count(100)) {
        const double c = cold->second.at(100);
        const double e = edit->second.at(100);
        std::printf("  100 pages: one line changed %.3f ms of cold %.3f ms = %.1f%% (goal at most 5%%)\n", e, c,
                    100 * e / c);
      }
    }
  }

 private:
  static void keep_least(std::map<int, double>& by_pages, int pages, double ms) {
    const auto it = by_pages.find(pages);
    if (it == by_pages.end() || ms < it->second) by_pages[pages] = ms;
  }

  // Real time, and processor time (what the check itself costs, whatever
  // else the machine runs).
  std::map<int, std::map<int, double>> ms_;
  std::map<int, std::map<int, double>> cpu_ms_;
  std::map<int, std::map<int, double>> text_bytes_;
};

}  // namespace

int main(int argc, char** argv) {
  return nima_bench::run_and_print<GrowthReporter>(argc, argv,
                                                   [](const GrowthReporter& reporter) { reporter.print_growth(); });
}
