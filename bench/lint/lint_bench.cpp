// Check latency of the general linter over a generated 100-page Japanese contract.
#include <benchmark/benchmark.h>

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

BENCHMARK(BM_CheckCold)->Unit(benchmark::kMillisecond);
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
