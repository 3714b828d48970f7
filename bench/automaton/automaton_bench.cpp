// Throughput of the Aho-Corasick automaton on contract text with a dictionary
// of a few thousand words, in both search kinds. The peer figure is RE2 with
// the same words as one alternation, searched leftmost-longest.
#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include <set>
#include <string>
#include <vector>

#include "contract.hpp"
#include "platform/automaton/automaton.hpp"

namespace {

// Times Aho-Corasick search and construction over generated contract text, with RE2 searching the
// same lines for the same words as the yardstick. The text is generated once, and the dictionary
// is cut partly out of that text, so the dictionary depends on the lines existing first. Both are
// function-local statics with fixed seeds, so the benchmarks share one input. Each search reports
// matches per pass beside its byte rate.
const std::vector<std::string>& contract_lines() {
  static const std::vector<std::string> lines = bench_lint::generate_contract(250, 11);
  return lines;
}

// Sums the line lengths without line ends. It walks the whole text on each call, so the benchmarks
// call it after their timed loops.
std::size_t total_bytes() {
  std::size_t bytes = 0;
  for (const auto& l : contract_lines()) bytes += l.size();
  return bytes;
}

// Reads the length from a lead byte: 0xE5 gives 3. A continuation byte such as 0x80 would wrongly
// count as 2, so the caller must first step back to the start of a character.
std::size_t char_length(unsigned char b) { return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4; }

// About 3000 distinct words of two to four characters: pieces of the contract
// (so the text holds many of them) and as many that never occur.
const std::vector<std::string>& dictionary() {
  static const std::vector<std::string> words = [] {
    // The set drops duplicates, so its size counts distinct words, and it hands them over in
    // sorted order.
    std::set<std::string> set;
    std::uint64_t seed = 42;
    auto next = [&seed](std::size_t n) {
      // A linear congruential step modulo 2^64. The low bits of such a generator repeat quickly,
      // so the shift keeps only the top 31.
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<std::size_t>((seed >> 33) % n);
    };
    const auto& lines = contract_lines();
    while (set.size() < 1500) {
      const std::string& line = lines[next(lines.size())];
      // An empty line would make next() take a remainder by zero.
      if (line.empty()) continue;
      std::size_t at = next(line.size());
      while (at > 0 && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) --at;
      std::size_t end = at;
      // next(3) is 0 to 2, so two to four characters are asked for; the end of the line can cut
      // the word shorter.
      const std::size_t chars = 2 + next(3);
      for (std::size_t k = 0; k < chars && end < line.size(); ++k) end += char_length(static_cast<unsigned char>(line[end]));
      if (end <= line.size()) set.insert(line.substr(at, end - at));
    }
    std::vector<std::string> out(set.begin(), set.end());
    for (std::size_t i = 0; i < 1500; ++i) out.push_back("語彙" + std::to_string(i) + "番");
    return out;
  }();
  return words;
}

void BM_AutomatonSearch(benchmark::State& state) {
  const auto kind = state.range(0) == 0 ? platform::automaton::MatchKind::Overlapping
                                        : platform::automaton::MatchKind::LeftmostLongest;
  const auto automaton = platform::automaton::Automaton::build(dictionary(), kind);
  std::size_t matches = 0;
  for (auto _ : state) {
    for (const auto& line : contract_lines()) {
      automaton->for_each(line, [&matches](const platform::automaton::Match&) { ++matches; });
    }
  }
  state.counters["matches_per_pass"] = static_cast<double>(matches) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(total_bytes()) * state.iterations());
}
BENCHMARK(BM_AutomatonSearch)->Arg(0)->Arg(1)->ArgNames({"overlapping0_leftmost_longest1"});

void BM_Re2AlternationPeer(benchmark::State& state) {
  std::string pattern;
  // Words cut from the text may hold punctuation, so each is quoted to be matched literally.
  for (const auto& w : dictionary()) {
    if (!pattern.empty()) pattern.push_back('|');
    pattern += RE2::QuoteMeta(w);
  }
  RE2::Options options;
  // Without this, RE2 prefers the earlier alternative: of ab|abc it would take ab even where abc
  // fits.
  options.set_longest_match(true);
  // Allows 256 MiB for the compiled program and its automata, as thousands of alternatives need
  // far more room than a usual pattern.
  options.set_max_mem(256 << 20);
  const RE2 re("(" + pattern + ")", options);
  std::size_t matches = 0;
  for (auto _ : state) {
    for (const auto& line : contract_lines()) {
      // A view that FindAndConsume moves past each match, so matches never overlap, as in the
      // leftmost-longest search.
      re2::StringPiece input(line);
      while (RE2::FindAndConsume(&input, re)) ++matches;
    }
  }
  state.counters["matches_per_pass"] = static_cast<double>(matches) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(total_bytes()) * state.iterations());
}
BENCHMARK(BM_Re2AlternationPeer);

void BM_AutomatonBuild(benchmark::State& state) {
  for (auto _ : state) {
    auto automaton = platform::automaton::Automaton::build(dictionary(), platform::automaton::MatchKind::Overlapping);
    benchmark::DoNotOptimize(automaton);
  }
  state.counters["words"] = static_cast<double>(dictionary().size());
}
BENCHMARK(BM_AutomatonBuild)->Unit(benchmark::kMillisecond);

}  // namespace
