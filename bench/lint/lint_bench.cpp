// Check latency of the general linter over a generated 100-page Japanese contract.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "contract.hpp"
#include "lint/shared/matcher.hpp"
#include "lint/tokenizer/english/tokenizer.hpp"
#include "lint/vorn-lint/linter.hpp"
#include "nima-server/lint_state.hpp"

namespace {

// The service's own general linter: the dictionary-based Japanese tokenizer
// over the embedded dictionary and the English tokenizer.
vorn_lint::Linter make_linter() {
  return nima_server::lint_state::create_linter(nima_server::lint_state::general_config());
}

constexpr int kArticles = 250;  // about 100 pages

void report(benchmark::State& state, const std::vector<std::string>& texts) {
  std::size_t bytes = 0;
  for (const auto& t : texts) bytes += t.size();
  state.counters["texts"] = static_cast<double>(texts.size());
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

// Nothing cached: every iteration checks a contract no earlier iteration saw.
void BM_CheckCold(benchmark::State& state) {
  vorn_lint::Linter linter = make_linter();
  std::uint32_t variant = 1000;
  std::vector<std::string> texts;
  for (auto _ : state) {
    state.PauseTiming();
    texts = bench_lint::generate_contract(kArticles, variant++);
    state.ResumeTiming();
    auto out = vorn_lint::check(linter, texts, std::nullopt);
    if (!out.ok()) state.SkipWithError(out.error().to_string().c_str());
    benchmark::DoNotOptimize(out);
  }
  report(state, texts);
}

// Parse and language caches warm, but the request differs from the last one,
// so the rules run.
void BM_CheckWarm(benchmark::State& state) {
  vorn_lint::Linter linter = make_linter();
  std::vector<std::string> a = bench_lint::generate_contract(kArticles, 1);
  std::vector<std::string> b = a;
  b.push_back("以上");
  (void)vorn_lint::check(linter, a, std::nullopt);
  (void)vorn_lint::check(linter, b, std::nullopt);
  bool flip = false;
  for (auto _ : state) {
    auto out = vorn_lint::check(linter, flip ? a : b, std::nullopt);
    flip = !flip;
    if (!out.ok()) state.SkipWithError(out.error().to_string().c_str());
    benchmark::DoNotOptimize(out);
  }
  report(state, a);
}

// The same request again: answered from the linter's remembered check.
void BM_CheckRemembered(benchmark::State& state) {
  vorn_lint::Linter linter = make_linter();
  std::vector<std::string> texts = bench_lint::generate_contract(kArticles, 2);
  (void)vorn_lint::check(linter, texts, std::nullopt);
  for (auto _ : state) {
    auto out = vorn_lint::check(linter, texts, std::nullopt);
    benchmark::DoNotOptimize(out);
  }
  report(state, texts);
}

// A 300-page contract in which no line repeats, checked once cold; then each
// iteration edits one line of it and checks again. Only the edited line
// misses the parsed-block cache; the rules still read the whole document.
// Reported: the cold check (cold_ms) and an edit's share of it (warm_over_cold).
void BM_EditLongContract(benchmark::State& state) {
  vorn_lint::Linter linter = make_linter();
  constexpr std::size_t kPages = 300;
  constexpr std::size_t kPageBytes = 4000;  // about 1,300 Japanese characters
  // Google Benchmark calls this more than once: each call gets its own text.
  static std::uint32_t run = 300;
  const std::vector<std::string> lines = bench_lint::generate_prose(kPages * kPageBytes, run++);
  // One text a line, as a client that sends every paragraph on its own does:
  // more texts than the cache used to hold.
  std::vector<std::string> texts = lines;
  const auto start = std::chrono::steady_clock::now();
  auto cold = vorn_lint::check(linter, texts, std::nullopt);
  const double cold_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!cold.ok()) {
    state.SkipWithError(cold.error().to_string().c_str());
    return;
  }
  const std::size_t edited = texts.size() / 2;
  const std::string original = texts[edited];
  std::uint64_t edit = 0;
  const auto warm_start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    texts[edited] = original + "（改" + std::to_string(++edit) + "）";
    auto out = vorn_lint::check(linter, texts, std::nullopt);
    if (!out.ok()) state.SkipWithError(out.error().to_string().c_str());
    benchmark::DoNotOptimize(out);
  }
  const double warm_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - warm_start).count() /
      static_cast<double>(state.iterations());
  report(state, texts);
  state.counters["cold_ms"] = cold_ms;
  state.counters["warm_over_cold"] = warm_ms / cold_ms;
}

BENCHMARK(BM_CheckCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditLongContract)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckRemembered)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Heading-number search over every line of the contract.
void BM_HeadingNumbers(benchmark::State& state) {
  std::vector<std::string> texts = bench_lint::generate_contract(kArticles, 3);
  std::vector<std::string_view> lines;
  for (const auto& t : texts) {
    for (auto line : vorn_lint_core::parse::split_lines(t)) lines.push_back(line);
  }
  std::size_t found = 0;
  for (auto _ : state) {
    for (auto line : lines) found += matcher::find_heading_number(line).has_value();
  }
  benchmark::DoNotOptimize(found);
  state.counters["lines"] = static_cast<double>(lines.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(lines.size()) * state.iterations());
}

BENCHMARK(BM_HeadingNumbers)->Unit(benchmark::kMillisecond);

}  // namespace
