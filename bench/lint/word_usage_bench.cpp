// The word-usage linter: building it from the built-in rules, and checking a
// generated contract with every line new to the result cache (cold) and with
// every line already in it (warm), in lines per second; its cost per line on
// one core beside the passive-voice linter's over the same lines; one
// large request spread over the cores; and long lines of ideographs the
// dictionary lacks beside lines of common ones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "checks.hpp"
#include "contract.hpp"
#include "lint/core/parse.hpp"
#include "lint/core/tokenizer.hpp"
#include "lint/linter/linter.hpp"
#include "lint/word-usage/linter/linter.hpp"
#include "nima-server/lint_state.hpp"

namespace {

std::size_t count_lines(const std::vector<std::string>& texts) {
  std::size_t lines = 0;
  for (const auto& t : texts) lines += lint_core::parse::split_lines(t).size();
  return lines;
}

void BM_WordUsageBuild(benchmark::State& state) {
  for (auto _ : state) {
    auto lint = word_usage::linter::WordUsageLint::create();
    if (!lint.ok()) state.SkipWithError(lint.error().to_string().c_str());
    benchmark::DoNotOptimize(lint);
  }
}

// A contract whose lines all fit in the result cache (it holds 1,000), so the
// warm check finds every one of them.
constexpr int kArticles = 60;

void BM_WordUsageCheckCold(benchmark::State& state) {
  linter::Linter linter = nima_server::lint_state::create_linter(nima_server::lint_state::word_usage_config());
  static std::uint32_t variant = 5000;  // every contract is new to every cache
  std::size_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> texts = bench_lint::generate_contract(kArticles, variant++);
    lines = count_lines(texts);
    state.ResumeTiming();
    auto out = linter::check(linter, texts, std::nullopt);
    if (!out.ok()) state.SkipWithError(out.error().to_string().c_str());
    benchmark::DoNotOptimize(out);
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.SetItemsProcessed(static_cast<std::int64_t>(lines) * state.iterations());
}

// Two requests over the same lines taken in turn: neither is the linter's
// remembered previous check, so every line goes to the result cache.
void BM_WordUsageCheckWarm(benchmark::State& state) {
  linter::Linter linter = nima_server::lint_state::create_linter(nima_server::lint_state::word_usage_config());
  std::vector<std::string> a = bench_lint::generate_contract(kArticles, 4);
  std::vector<std::string> b = a;
  std::swap(b.front(), b.back());
  const std::size_t lines = count_lines(a);
  if (lines > word_usage::linter::kResultCacheEntries) state.SkipWithError("more lines than the result cache holds");
  (void)linter::check(linter, a, std::nullopt);
  bench_lint::check_in_turn(state, linter, b, a);
  state.counters["lines"] = static_cast<double>(lines);
  state.SetItemsProcessed(static_cast<std::int64_t>(lines) * state.iterations());
}

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Cost {
  double wall = 0;  // seconds
  double cpu = 0;   // seconds of the calling thread
};

// A cold check of `texts`: the parsed-block and tokenization caches are
// emptied first (the word-usage result cache cannot be, so callers give
// texts it has never seen).
Cost cold_check(linter::Linter& linter, const std::vector<std::string>& texts, benchmark::State& state) {
  lint_core::parse::reset_block_cache();
  lint_core::reset_tokenize_cache();
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = thread_seconds();
  auto out = linter::check(linter, texts, std::nullopt);
  const double cpu_stop = thread_seconds();
  const auto stop = std::chrono::steady_clock::now();
  if (!out.ok()) state.SkipWithError(out.error().to_string().c_str());
  benchmark::DoNotOptimize(out);
  return {std::chrono::duration<double>(stop - start).count(), cpu_stop - cpu_start};
}

// About 100 pages.
constexpr int kContractArticles = 250;

// One core: a cold word-usage check and a cold passive-voice check (the
// peer: the same tokenizer, one light rule family) of the same contract
// lines, new to every cache. Counters: microseconds of processor time per
// line of each (the machine may be shared) and their ratio.
void BM_WordUsageBesidePassiveVoice(benchmark::State& state) {
  word_usage::linter::set_most_threads_per_check(1);
  linter::Linter word_usage =
      nima_server::lint_state::create_linter(nima_server::lint_state::word_usage_config());
  linter::Linter passive = nima_server::lint_state::create_linter(nima_server::lint_state::passive_voice_config());
  static std::uint32_t variant = 20000;
  double word_usage_seconds = 0;
  double passive_seconds = 0;
  std::size_t lines = 0;
  for (auto _ : state) {
    std::vector<std::string> texts = bench_lint::generate_contract(kContractArticles, variant++);
    lines += count_lines(texts);
    const double w = cold_check(word_usage, texts, state).cpu;
    const double p = cold_check(passive, texts, state).cpu;
    word_usage_seconds += w;
    passive_seconds += p;
    state.SetIterationTime(w + p);
  }
  state.counters["lines"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
  state.counters["word_usage_us_per_line"] = word_usage_seconds * 1e6 / static_cast<double>(lines);
  state.counters["passive_voice_us_per_line"] = passive_seconds * 1e6 / static_cast<double>(lines);
  state.counters["ratio"] = word_usage_seconds / passive_seconds;
  word_usage::linter::set_most_threads_per_check(0);
}

double process_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The machine's own ceiling: `chunks` independent pieces of arithmetic
// spread over `threads` threads, in seconds of wall time.
double spread_arithmetic_seconds(std::size_t chunks, std::size_t threads) {
  const auto start = std::chrono::steady_clock::now();
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t c = next++; c < chunks; c = next++) {
      std::uint64_t x = c + 1;
      for (int i = 0; i < 200000; ++i) x = x * 6364136223846793005ULL + 1442695040888963407ULL;
      benchmark::DoNotOptimize(x);
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& t : helpers) t.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One cold word-usage request of a 100-page contract on one core and on
// as many cores as the argument (0: all the machine offers), each over a new
// contract. Counters: milliseconds of each, the speed-up, the processor
// time the spread check got per second (how many cores it really had), and
// the speed-up of the same spread of plain arithmetic in the same run (what
// the machine gives at this moment).
void BM_WordUsageOverCores(benchmark::State& state) {
  const std::size_t cores = state.range(0) == 0 ? std::max(1u, std::thread::hardware_concurrency())
                                                : static_cast<std::size_t>(state.range(0));
  linter::Linter word_usage =
      nima_server::lint_state::create_linter(nima_server::lint_state::word_usage_config());
  static std::uint32_t variant = 40000;
  double one_seconds = 0;
  double many_seconds = 0;
  double many_processor_seconds = 0;
  double arithmetic_one = 0;
  double arithmetic_many = 0;
  for (auto _ : state) {
    std::vector<std::string> first = bench_lint::generate_contract(kContractArticles, variant++);
    std::vector<std::string> second = bench_lint::generate_contract(kContractArticles, variant++);
    const std::size_t chunks = count_lines(first);
    double one = 0;
    word_usage::linter::set_most_threads_per_check(1);
    one = cold_check(word_usage, first, state).wall;
    arithmetic_one += spread_arithmetic_seconds(chunks, 1);
    double many = 0;
    word_usage::linter::set_most_threads_per_check(cores);
    const double processor_start = process_seconds();
    many = cold_check(word_usage, second, state).wall;
    many_processor_seconds += process_seconds() - processor_start;
    arithmetic_many += spread_arithmetic_seconds(chunks, cores);
    one_seconds += one;
    many_seconds += many;
    state.SetIterationTime(one + many);
  }
  const auto n = static_cast<double>(state.iterations());
  word_usage::linter::set_most_threads_per_check(0);
  state.counters["cores"] = static_cast<double>(cores);
  state.counters["one_core_ms"] = one_seconds * 1e3 / n;
  state.counters["all_cores_ms"] = many_seconds * 1e3 / n;
  state.counters["speedup"] = one_seconds / many_seconds;
  state.counters["cores_had"] = many_processor_seconds / many_seconds;
  state.counters["arithmetic_speedup"] = arithmetic_one / arithmetic_many;
}

// Lines of ideographs with no punctuation, drawn at random from a block:
// rare ones (CJK extension A, U+3400 to U+4DB5, which the analyser reads as
// words of one or two characters it lacks) or common-range ones (the CJK
// Unified Ideographs block, U+4E00 to U+9FA5). Every call gives a line no
// earlier call gave, so the result cache never answers.
std::string ideograph_line(std::size_t chars, bool rare) {
  static std::uint64_t state = 0x9E3779B97F4A7C15ull;
  const char32_t first = rare ? 0x3400 : 0x4E00;
  const char32_t last = rare ? 0x4DB5 : 0x9FA5;
  std::string line;
  line.reserve(chars * 3);
  for (std::size_t i = 0; i < chars; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const char32_t cp = first + static_cast<char32_t>((state >> 33) % (last - first + 1));
    line += static_cast<char>(0xE0 | (cp >> 12));
    line += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    line += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return line;
}

// One line of `chars` rare ideographs through the service's word-usage
// linter (analyser, merge pass and the built-in rules); its cost should grow
// with the line, not with its square.
void BM_WordUsageRareIdeographRun(benchmark::State& state) {
  linter::Linter linter = nima_server::lint_state::create_linter(nima_server::lint_state::word_usage_config());
  const auto chars = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> texts{ideograph_line(chars, true)};
    state.ResumeTiming();
    auto out = linter::check(linter, texts, std::nullopt);
    if (!out.ok()) state.SkipWithError(out.error().to_string().c_str());
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(chars) * state.iterations());
}

// 64 lines of about 5,300 ideographs, rare (1) or common-range (0), on one
// core (cores 1) or on the cores the linter takes (cores 0). The rare lines
// should cost a small multiple of the common-range ones: they hold more
// words (a numeral among the common-range ideographs starts an unknown word
// that runs on through the ideographs after it), and every one of them is
// reported.
void BM_WordUsageIdeographLines(benchmark::State& state) {
  constexpr std::size_t kLines = 64;
  constexpr std::size_t kChars = 5300;
  word_usage::linter::set_most_threads_per_check(static_cast<std::size_t>(state.range(1)));
  linter::Linter linter = nima_server::lint_state::create_linter(nima_server::lint_state::word_usage_config());
  const bool rare = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < kLines; ++i) texts.push_back(ideograph_line(kChars, rare));
    state.ResumeTiming();
    auto out = linter::check(linter, texts, std::nullopt);
    if (!out.ok()) state.SkipWithError(out.error().to_string().c_str());
    benchmark::DoNotOptimize(out);
  }
  word_usage::linter::set_most_threads_per_check(0);
  state.SetItemsProcessed(static_cast<std::int64_t>(kLines * kChars) * state.iterations());
}

BENCHMARK(BM_WordUsageBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordUsageBesidePassiveVoice)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordUsageOverCores)->ArgName("cores")->Arg(2)->Arg(4)->Arg(0)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordUsageCheckCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordUsageCheckWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordUsageRareIdeographRun)->ArgName("chars")->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordUsageIdeographLines)
    ->ArgNames({"rare", "cores"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
