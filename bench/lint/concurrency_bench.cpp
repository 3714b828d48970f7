// Lint requests across cores: N concurrent cold /lint/check (and
// /lint/youjiyougo) checks of 1,000 distinct contract lines each, run the way
// the routes run them (the service's linter pools, one blocking thread per
// request), against one request alone in the same run. The goal: N requests
// on N free cores give at least 0.6·N the throughput of one.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../rate_reporter.hpp"
#include "contract.hpp"
#include "lint/tokenizer/lattice/japanese_tokenizer.hpp"
#include "nima-server/cancel.hpp"
#include "nima-server/lint_state.hpp"

namespace {

namespace lint_state = nima_server::lint_state;

constexpr std::size_t kLinesPerRequest = 1000;

nima_server::LintState& service() {
  static const std::shared_ptr<nima_server::LintState> state = [] {
    auto budget = std::make_shared<nima_server::KeptBudget>();
    return std::make_shared<nima_server::LintState>(budget, lint_state::create_pool(budget, lint_state::general_config()),
                                                    lint_state::create_pool(budget, lint_state::word_usage_config()));
  }();
  return *state;
}

// 1,000 contract lines no earlier request met, one text a line.
std::vector<std::string> fresh_request() {
  static std::uint32_t seed = 5000;
  std::vector<std::string> lines = bench_lint::generate_prose(200 * kLinesPerRequest, seed++);
  lines.resize(std::min(lines.size(), kLinesPerRequest));
  return lines;
}

// The process's processor time, and how often one of its threads gave up its
// processor to wait (for a lock, a join, ...).
struct Usage {
  double cpu_seconds = 0;
  double waits = 0;
};

Usage process_usage() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return Usage{seconds(usage.ru_utime) + seconds(usage.ru_stime), static_cast<double>(usage.ru_nvcsw)};
}

using Run = nima_server::LintRunResult (*)(nima_server::LintState&, const std::vector<std::string>&,
                                           const nima_server::CancelFlag&);

// Each iteration: range(0) requests at once, each on its own thread.
void concurrent_checks(benchmark::State& state, Run run) {
  const auto requests = static_cast<std::size_t>(state.range(0));
  nima_server::LintState& lint = service();
  // Warm-up: the pool builds its linters once, not inside a measured request.
  {
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < requests; ++i) {
      threads.emplace_back([&lint, run, texts = fresh_request()] {
        (void)run(lint, texts, nima_server::CancelFlag::make());
      });
    }
    for (auto& t : threads) t.join();
  }
  std::size_t lines = 0;
  double cpu_seconds = 0;
  double waits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::vector<std::string>> batch;
    for (std::size_t i = 0; i < requests; ++i) batch.push_back(fresh_request());
    const Usage before = process_usage();
    state.ResumeTiming();
    std::vector<std::thread> threads;
    bool failed = false;
    for (std::size_t i = 0; i < requests; ++i) {
      threads.emplace_back([&, i] {
        auto result = run(lint, batch[i], nima_server::CancelFlag::make());
        if (!result.ok()) failed = true;
      });
    }
    for (auto& t : threads) t.join();
    const Usage after = process_usage();
    cpu_seconds += after.cpu_seconds - before.cpu_seconds;
    // Less the one wait of each request's thread being joined.
    waits += std::max(0.0, after.waits - before.waits - static_cast<double>(requests));
    if (failed) state.SkipWithError("a check failed");
    for (const auto& texts : batch) lines += texts.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(lines));
  // The processor time a line costs, whatever the machine's other load: flat
  // as requests are added when nothing serialises or contends.
  state.counters["cpu_us_per_line"] = lines == 0 ? 0 : 1e6 * cpu_seconds / static_cast<double>(lines);
  // Threads that had to wait for one another, whatever the machine's other
  // load: near 0 when nothing a check shares is contended.
  state.counters["waits_per_1k_lines"] = lines == 0 ? 0 : 1e3 * waits / static_cast<double>(lines);
}

void BM_ConcurrentLintCheck(benchmark::State& state) { concurrent_checks(state, lint_state::run_lint_check); }

// The machine's own scaling at the moment: each request only tokenizes its
// lines with a Japanese tokenizer of its own, sharing nothing. What the lint
// routes reach is compared with this as well as with one request.
nima_server::LintRunResult tokenize_only(nima_server::LintState&, const std::vector<std::string>& texts,
                                         const nima_server::CancelFlag&) {
  using tokenizer_lattice::JapaneseTokenizer;
  // One tokenizer per request running at once, built before any is measured.
  static std::mutex mutex;
  static std::vector<std::unique_ptr<JapaneseTokenizer>> idle;
  std::unique_ptr<JapaneseTokenizer> tokenizer;
  {
    std::lock_guard lock(mutex);
    if (!idle.empty()) {
      tokenizer = std::move(idle.back());
      idle.pop_back();
    }
  }
  if (!tokenizer) {
    tokenizer = std::move(JapaneseTokenizer::from_borrowed_dictionary_bytes(lint_state::japanese_dictionary())).value();
  }
  std::size_t tokens = 0;
  for (const std::string& text : texts) {
    auto result = tokenizer->tokenize(text);
    if (result.ok()) tokens += result.value().size();
  }
  benchmark::DoNotOptimize(tokens);
  std::lock_guard lock(mutex);
  idle.push_back(std::move(tokenizer));
  return std::make_shared<const linter::CheckOutput>();
}
void BM_ConcurrentTokenizeOnly(benchmark::State& state) { concurrent_checks(state, tokenize_only); }
void BM_ConcurrentWordUsage(benchmark::State& state) { concurrent_checks(state, lint_state::run_word_usage_check); }

void request_counts(benchmark::internal::Benchmark* b) {
  const long cores = static_cast<long>(std::max(1u, std::thread::hardware_concurrency()));
  for (long n = 1; n <= cores; n *= 2) b->Arg(n);
  b->ArgName("requests")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
}
BENCHMARK(BM_ConcurrentTokenizeOnly)->Apply(request_counts);
BENCHMARK(BM_ConcurrentLintCheck)->Apply(request_counts);
BENCHMARK(BM_ConcurrentWordUsage)->Apply(request_counts);

// Keeps each run's lines per second, to print against one request's at the end.
class ScalingReporter : public nima_bench::KeepingReporter {
 public:
  void keep(const Run& run) override {
    const std::string& function = run.run_name.function_name;
    const std::string& args = run.run_name.args;
    if (const std::optional<double> rate = counter(run, "items_per_second")) rates_[function][args] = *rate;
    if (const std::optional<double> cpu = counter(run, "cpu_us_per_line")) cpu_[function][args] = *cpu;
    if (const std::optional<double> waits = counter(run, "waits_per_1k_lines")) waits_[function][args] = *waits;
  }

  void print_scaling() const {
    const auto machine = rates_.find("BM_ConcurrentTokenizeOnly");
    auto scaling = [](const std::map<std::string, double>& by_args, const std::string& args) {
      const auto one = by_args.find("requests:1");
      const auto n = by_args.find(args);
      return one == by_args.end() || n == by_args.end() || one->second == 0 ? 0.0 : n->second / one->second;
    };
    for (const auto& [function, by_args] : rates_) {
      const auto one = by_args.find("requests:1");
      if (one == by_args.end() || one->second == 0) continue;
      std::printf("%s: one request %.0f lines/s\n", function.c_str(), one->second);
      for (const auto& [args, rate] : by_args) {
        const double n = std::stod(args.substr(args.find(':') + 1));
        const double cpu = cpu_.at(function).at(args);
        const double cpu_one = cpu_.at(function).at("requests:1");
        const double ceiling = machine == rates_.end() ? 0 : scaling(machine->second, args);
        std::printf("  %-12s %8.0f lines/s  %.2fx one request (goal %.1fx; independent work on this machine now %.2fx)"
                    "  CPU a line %.2fx one request's  waits %.2f a 1,000 lines\n",
                    args.c_str(), rate, rate / one->second, 0.6 * n, ceiling, cpu / cpu_one,
                    waits_.at(function).at(args));
      }
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> rates_;
  std::map<std::string, std::map<std::string, double>> cpu_;
  std::map<std::string, std::map<std::string, double>> waits_;
};

}  // namespace

int main(int argc, char** argv) {
  return nima_bench::run_and_print<ScalingReporter>(argc, argv,
                                                    [](const ScalingReporter& reporter) { reporter.print_scaling(); });
}
