// Check latency of the general linter over a generated 100-page Japanese contract.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "checks.hpp"
#include "contract.hpp"
#include "lint/linter/linter.hpp"
#include "lint/shared/heading_numbers.hpp"
#include "lint/tokenizer/english/tokenizer.hpp"
#include "lint/word-lint/bracketed_placeholders.hpp"
#include "lint/word-lint/missed_corrections.hpp"
#include "lint/word-lint/placeholder_marks.hpp"
#include "nima-server/lint_state.hpp"
#include "platform/memory/memory.hpp"

namespace {

// The service's own general linter: the dictionary-based Japanese tokenizer
// over the embedded dictionary and the English tokenizer. Without `families`
// its rule families are turned off, which leaves the framework alone: the
// figure to compare the families' cost with, in the same run.
linter::Linter make_linter(bool families = true) {
  linter::LinterConfig config = nima_server::lint_state::general_config();
  if (!families) {
    config.placeholders = config.consistent_notation = false;
    config.missed_corrections_ja = config.missed_corrections_en = false;
    config.reference_resolver_ja = config.reference_resolver_en = false;
  }
  return nima_server::lint_state::create_linter(config);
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
  linter::Linter linter = make_linter(state.range(0) != 0);
  // Shared by every call (both arguments, every repetition), so no call
  // meets a contract that the process-wide caches already hold.
  static std::uint32_t variant = 1000;
  std::vector<std::string> texts;
  for (auto _ : state) {
    state.PauseTiming();
    texts = bench_lint::generate_contract(kArticles, variant++);
    state.ResumeTiming();
    auto out = linter::check(linter, texts, std::nullopt);
    if (!out.ok()) state.SkipWithError(out.error().to_string().c_str());
    benchmark::DoNotOptimize(out);
  }
  report(state, texts);
}

// Parse and language caches warm, but the request differs from the last one,
// so the rules run.
void BM_CheckWarm(benchmark::State& state) {
  linter::Linter linter = make_linter(state.range(0) != 0);
  std::vector<std::string> a = bench_lint::generate_contract(kArticles, 1);
  std::vector<std::string> b = a;
  b.push_back("以上");
  (void)linter::check(linter, a, std::nullopt);
  (void)linter::check(linter, b, std::nullopt);
  bench_lint::check_in_turn(state, linter, b, a);
  report(state, a);
}

// The same request again: answered from the linter's remembered check.
void BM_CheckRemembered(benchmark::State& state) {
  linter::Linter linter = make_linter();
  std::vector<std::string> texts = bench_lint::generate_contract(kArticles, 2);
  (void)linter::check(linter, texts, std::nullopt);
  for (auto _ : state) {
    auto out = linter::check(linter, texts, std::nullopt);
    benchmark::DoNotOptimize(out);
  }
  report(state, texts);
}

// A 300-page contract in which no line repeats, checked once cold; then each
// iteration edits one line of it and checks again. Only the edited line
// misses the parsed-block cache; the rules still read the whole document.
// Reported: the cold check (cold_ms) and an edit's share of it (warm_over_cold).
void BM_EditLongContract(benchmark::State& state) {
  linter::Linter linter = make_linter();
  constexpr std::size_t kPages = 300;
  constexpr std::size_t kPageBytes = 4000;  // about 1,300 Japanese characters
  // Google Benchmark calls this more than once: each call gets its own text.
  static std::uint32_t run = 300;
  const std::vector<std::string> lines = bench_lint::generate_prose(kPages * kPageBytes, run++);
  // One text a line, as a client that sends every paragraph on its own does:
  // more texts than the cache used to hold.
  std::vector<std::string> texts = lines;
  const auto start = std::chrono::steady_clock::now();
  auto cold = linter::check(linter, texts, std::nullopt);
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
    auto out = linter::check(linter, texts, std::nullopt);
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

// What a linter keeps of a contract of range(0) bytes of prose (one text a
// paragraph) for its next check: what it counts (remembered_mb) and what the
// allocator says it holds (measured_mb, without jemalloc 0), each over the
// text's UTF-8 size (remembered_ratio, measured_ratio). The process-wide
// caches are emptied before the check and before the reading, so only the
// linter's own is left.
void BM_KeptContract(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0));
  static std::uint32_t seed = 500;
  double remembered = 0;
  double measured = 0;
  double engine = 0;
  std::size_t text_bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<std::string> texts = bench_lint::generate_prose(bytes, seed++);
    text_bytes = 0;
    for (const auto& t : texts) text_bytes += t.size();
    // What a first check of the text builds for the process (the words the
    // dictionary's lexicon meets for the first time, tables made on first
    // use) is not the document's: another linter checks it first.
    (void)linter::check_shared(*std::make_unique<linter::Linter>(make_linter()), texts, std::nullopt,
                               lint_core::NeverCancelled{});
    auto linter = std::make_unique<linter::Linter>(make_linter());
    lint_core::parse::reset_block_cache();
    lint_core::reset_tokenize_cache();
    state.ResumeTiming();
    const platform::memory::Meter meter;
    {
      // The reply shares the output the linter remembers; it goes here.
      auto out = linter::check_shared(*linter, texts, std::nullopt, lint_core::NeverCancelled{});
      if (!out.ok()) state.SkipWithError(out.error().to_string().c_str());
    }
    state.PauseTiming();
    lint_core::parse::reset_block_cache();
    lint_core::reset_tokenize_cache();
    remembered = static_cast<double>(linter->remembered_bytes());
    engine = static_cast<double>(linter->engine().kept_bytes());
    measured = static_cast<double>(meter.bytes().value_or(0));
    linter.reset();
    state.ResumeTiming();
  }
  state.counters["text_mb"] = static_cast<double>(text_bytes) / 1e6;
  state.counters["remembered_mb"] = remembered / 1e6;
  state.counters["measured_mb"] = measured / 1e6;
  state.counters["engine_mb"] = engine / 1e6;
  state.counters["remembered_ratio"] = remembered / static_cast<double>(text_bytes);
  state.counters["measured_ratio"] = measured / static_cast<double>(text_bytes);
}

// What the parsed-block cache's size buys: a linter checks a contract of
// 8,000 paragraphs of prose (about 2.2 MB), then another one, then the first
// edited in one paragraph, with a cache of range(0) MiB. Only the cache can
// spare the edit its parse then (the linter keeps the document it checked
// last). Reported: the edit's time over its cold check (edit_over_cold) and
// the blocks the cache holds after it (cache_mb).
void BM_EditAfterAnotherContract(benchmark::State& state) {
  const std::size_t cache_bytes = static_cast<std::size_t>(state.range(0)) << 20;
  static std::uint32_t seed = 700;
  auto paragraphs = [](std::uint32_t s) {
    std::vector<std::string> texts = bench_lint::generate_prose(2400000, s);
    texts.resize(std::min<std::size_t>(texts.size(), 8000));
    return texts;
  };
  double cold_ms = 0;
  double edit_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    lint_core::parse::reset_block_cache(lint_core::parse::kBlockCacheEntries, cache_bytes);
    lint_core::reset_tokenize_cache();
    linter::Linter linter = make_linter();
    std::vector<std::string> first = paragraphs(seed++);
    const std::vector<std::string> second = paragraphs(seed++);
    auto start = std::chrono::steady_clock::now();
    if (!linter::check(linter, first, std::nullopt).ok()) state.SkipWithError("check failed");
    cold_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!linter::check(linter, second, std::nullopt).ok()) state.SkipWithError("check failed");
    first[first.size() / 2] += "（改）";
    state.ResumeTiming();
    start = std::chrono::steady_clock::now();
    if (!linter::check(linter, first, std::nullopt).ok()) state.SkipWithError("check failed");
    edit_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["edit_over_cold"] = edit_ms / cold_ms;
  state.counters["cache_mb"] = static_cast<double>(lint_core::parse::block_cache_stats().bytes) / 1e6;
  lint_core::parse::reset_block_cache();
}

BENCHMARK(BM_CheckCold)->ArgName("families")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditLongContract)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckWarm)->ArgName("families")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckRemembered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditAfterAnotherContract)
    ->ArgName("cache_mib")
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Arg(128)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeptContract)->ArgName("bytes")->Arg(100000)->Arg(1000000)->Arg(3000000)->Arg(4000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Heading-number search over every line of the contract.
void BM_HeadingNumbers(benchmark::State& state) {
  std::vector<std::string> texts = bench_lint::generate_contract(kArticles, 3);
  std::vector<std::string_view> lines;
  for (const auto& t : texts) {
    for (auto line : lint_core::parse::split_lines(t)) lines.push_back(line);
  }
  std::size_t found = 0;
  for (auto _ : state) {
    for (auto line : lines) found += heading_numbers::find_heading_number(line).has_value();
  }
  benchmark::DoNotOptimize(found);
  state.counters["lines"] = static_cast<double>(lines.size());
  state.SetItemsProcessed(static_cast<std::int64_t>(lines.size()) * state.iterations());
}

BENCHMARK(BM_HeadingNumbers)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// One hostile line of `bytes` bytes (a unit repeated) through the NG-word
// rules: equal MB/s at both sizes shows the rules are linear in the line.
std::string hostile_line(const std::string& unit, std::size_t bytes) {
  std::string line;
  line.reserve(bytes + unit.size());
  while (line.size() < bytes) line += unit;
  return line;
}

const char* const kHostileUnits[] = {"○●", "_@", "a_b@c.jp ○ ", "[<{", "[A]"};

void BM_PlaceholderMarksHostileLine(benchmark::State& state) {
  const std::string line = hostile_line(kHostileUnits[state.range(0)], static_cast<std::size_t>(state.range(1)));
  auto rule = word_lint::placeholder_marks::PlaceholderMarkLint::create();
  if (!rule.ok()) {
    state.SkipWithError("mark list");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(rule.value()->find(line));
  state.SetLabel(kHostileUnits[state.range(0)]);
  state.SetBytesProcessed(static_cast<std::int64_t>(line.size()) * state.iterations());
}

void BM_BracketedPlaceholdersHostileLine(benchmark::State& state) {
  const std::string line = hostile_line(kHostileUnits[state.range(0)], static_cast<std::size_t>(state.range(1)));
  const word_lint::bracketed_placeholders::BracketedPlaceholderLint rule;
  std::vector<lint_core::Lint> lints;
  for (auto _ : state) {
    lints.clear();
    rule.find(line, 0, 0, lints);
    benchmark::DoNotOptimize(lints);
  }
  state.SetLabel(kHostileUnits[state.range(0)]);
  state.SetBytesProcessed(static_cast<std::int64_t>(line.size()) * state.iterations());
}

BENCHMARK(BM_PlaceholderMarksHostileLine)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {64 << 10, 256 << 10, 1 << 20}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BracketedPlaceholdersHostileLine)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {64 << 10, 256 << 10, 1 << 20}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Start-up cost of the missed-correction rules: reading the variant
// dictionaries and building their automata (Japanese: 0, English: 1).
void BM_MissedCorrectionsCreate(benchmark::State& state) {
  const bool english = state.range(0) != 0;
  std::size_t entries = 0;
  for (auto _ : state) {
    auto rule = word_lint::missed_corrections::MissedCorrectionLint::create(english);
    if (!rule.ok()) {
      state.SkipWithError(rule.error().to_string().c_str());
      return;
    }
    entries = rule.value()->line_matcher().entries().size() + rule.value()->token_matcher().entries().size();
    benchmark::DoNotOptimize(rule);
  }
  state.counters["entries"] = static_cast<double>(entries);
}

BENCHMARK(BM_MissedCorrectionsCreate)->ArgName("english")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A block of one long line of `unit` repeated, each unit a token of its own,
// summarized by the Japanese rule (the line scan): equal MB/s at both sizes
// shows the scan is linear (every comma between digits is looked at and
// skipped, every 、 found).
void BM_MissedCorrectionsLongLine(benchmark::State& state) {
  static const char* const kUnits[] = {"1,000,", "、", "１，０，"};
  const std::string unit = kUnits[state.range(0)];
  lint_core::Block block;
  lint_core::Line& line = block.lines.emplace_back();
  line.text = hostile_line(unit, static_cast<std::size_t>(state.range(1)));
  // Tokens: each run of ASCII digits, every other character alone.
  std::size_t chars = 0;
  for (std::size_t at = 0; at < line.text.size();) {
    std::size_t end = at + 1;
    const auto lead = static_cast<unsigned char>(line.text[at]);
    if (lead >= 0xE0) end = at + 3;
    if (lead >= '0' && lead <= '9') {
      while (end < line.text.size() && line.text[end] >= '0' && line.text[end] <= '9') ++end;
    }
    lint_core::Token token;
    token.index = line.tokens.size();
    token.byte_start = at;
    token.byte_end = end;
    token.char_start = chars;
    chars += lead >= 0xE0 ? 1 : end - at;
    token.set_surface(line.text.substr(at, end - at));
    line.tokens.push_back(std::move(token));
    at = end;
  }
  auto rule = word_lint::missed_corrections::MissedCorrectionLint::create(false);
  if (!rule.ok()) {
    state.SkipWithError(rule.error().to_string().c_str());
    return;
  }
  for (auto _ : state) {
    auto summary = rule.value()->summarize(block);
    if (!summary.ok()) state.SkipWithError(summary.error().to_string().c_str());
    benchmark::DoNotOptimize(summary);
  }
  state.SetLabel(unit);
  state.SetBytesProcessed(static_cast<std::int64_t>(line.text.size()) * state.iterations());
}

BENCHMARK(BM_MissedCorrectionsLongLine)->ArgsProduct({{0, 1, 2}, {256 << 10, 1 << 20}})->Unit(benchmark::kMillisecond);

}  // namespace
