// The word-usage linter: building it from the built-in rules, and checking a
// generated contract with every line new to the result cache (cold) and with
// every line already in it (warm), in lines per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "contract.hpp"
#include "lint/vorn-lint-core/parse.hpp"
#include "lint/vorn-lint/linter.hpp"
#include "lint/youjiyougo/linter/linter.hpp"
#include "nima-server/lint_state.hpp"

namespace {

std::size_t count_lines(const std::vector<std::string>& texts) {
  std::size_t lines = 0;
  for (const auto& t : texts) lines += vorn_lint_core::parse::split_lines(t).size();
  return lines;
}

void BM_YoujiyougoBuild(benchmark::State& state) {
  for (auto _ : state) {
    auto lint = youjiyougo_linter::YoujiyougoLint::create();
    if (!lint.ok()) state.SkipWithError(lint.error().to_string().c_str());
    benchmark::DoNotOptimize(lint);
  }
}

// A contract whose lines all fit in the result cache (it holds 1,000), so the
// warm check finds every one of them.
constexpr int kArticles = 60;

void BM_YoujiyougoCheckCold(benchmark::State& state) {
  vorn_lint::Linter linter = nima_server::lint_state::create_linter(nima_server::lint_state::youjiyougo_config());
  static std::uint32_t variant = 5000;  // every contract is new to every cache
  std::size_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> texts = bench_lint::generate_contract(kArticles, variant++);
    lines = count_lines(texts);
    state.ResumeTiming();
    auto out = vorn_lint::check(linter, texts, std::nullopt);
    if (!out.ok()) state.SkipWithError(out.error().to_string().c_str());
    benchmark::DoNotOptimize(out);
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.SetItemsProcessed(static_cast<std::int64_t>(lines) * state.iterations());
}

// Two requests over the same lines taken in turn: neither is the linter's
// remembered previous check, so every line goes to the result cache.
void BM_YoujiyougoCheckWarm(benchmark::State& state) {
  vorn_lint::Linter linter = nima_server::lint_state::create_linter(nima_server::lint_state::youjiyougo_config());
  std::vector<std::string> a = bench_lint::generate_contract(kArticles, 4);
  std::vector<std::string> b = a;
  std::swap(b.front(), b.back());
  const std::size_t lines = count_lines(a);
  if (lines > youjiyougo_linter::kResultCacheEntries) state.SkipWithError("more lines than the result cache holds");
  (void)vorn_lint::check(linter, a, std::nullopt);
  bool flip = false;
  for (auto _ : state) {
    auto out = vorn_lint::check(linter, flip ? a : b, std::nullopt);
    flip = !flip;
    if (!out.ok()) state.SkipWithError(out.error().to_string().c_str());
    benchmark::DoNotOptimize(out);
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.SetItemsProcessed(static_cast<std::int64_t>(lines) * state.iterations());
}

BENCHMARK(BM_YoujiyougoBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YoujiyougoCheckCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YoujiyougoCheckWarm)->Unit(benchmark::kMillisecond);

}  // namespace
