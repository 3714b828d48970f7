// Throughput of the RE2 dialect layer on contract text, with PCRE2 (the other
// engine of platform/regex) on the same patterns as the peer figure.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "contract.hpp"
#include "platform/regex/re2_dialect.hpp"
#include "platform/regex/regex.hpp"

namespace {

// A Japanese contract of about 100 pages with English clauses mixed in:
// placeholders in brackets and e-mail addresses.
const std::vector<std::string>& contract_lines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out = bench_lint::generate_contract(250, 7);
    const char* const kEnglish[] = {
        "This Agreement is made on [EFFECTIVE DATE] between [PARTY NAME] and the Licensee.",
        "Notices shall be sent to legal_dept@example.co.jp or to {ADDRESS} as updated.",
        "The Purchase Price of <AMOUNT> shall be paid within [30] Business Days.",
        "Contact: John Smith <john.smith@example.com>, Tel. [TELEPHONE]",
    };
    const std::size_t n = out.size();
    for (std::size_t i = 0; i < n; i += 4) out.push_back(kEnglish[i % 4]);
    return out;
  }();
  return lines;
}

std::size_t total_bytes(const std::vector<std::string>& lines) {
  std::size_t bytes = 0;
  for (const auto& l : lines) bytes += l.size();
  return bytes;
}

constexpr const char* kEmail =
    R"([a-zA-Z0-9.!#$%&'*+\/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?(?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*)";
constexpr const char* kBracket = R"(([\[\{<])([\w\-\s●]*?)([\]\}>]))";
constexpr const char* kNumbering =
    R"(^[\s\u3000\u00A0\t]*(?:(?:[〇一二三四五六七八九十百千万億兆]+)|(?:[(（]?(?:[0-9０-９]+[\.．])*(?:[0-9０-９]+[\.．]?)[)）]?)|(?:[①②③④⑤⑥⑦⑧⑨⑩]+))[\s\u3000\u00A0\t]+)";

const char* pattern_of(int which) {
  switch (which) {
    case 0: return kEmail;
    case 1: return kBracket;
    default: return kNumbering;
  }
}

// Every successive match of a line, with its groups.
void BM_Re2Dialect(benchmark::State& state) {
  const auto& lines = contract_lines();
  const platform::regex::Regex re = platform::regex::Regex::fixed(pattern_of(static_cast<int>(state.range(0))));
  std::size_t matches = 0;
  for (auto _ : state) {
    for (const auto& line : lines) {
      re.for_each(line, [&matches](const platform::regex::Groups& g) { matches += g.size(); });
    }
  }
  benchmark::DoNotOptimize(matches);
  state.SetBytesProcessed(static_cast<std::int64_t>(total_bytes(lines)) * state.iterations());
}
BENCHMARK(BM_Re2Dialect)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"email0_bracket1_numbering2"});

void BM_Pcre2Peer(benchmark::State& state) {
  const auto& lines = contract_lines();
  std::string pattern = pattern_of(static_cast<int>(state.range(0)));
  pattern = platform::regex::translate_unicode_escapes(pattern);
  for (std::size_t at = 0; (at = pattern.find("\\u", at)) != std::string::npos;) {
    pattern.replace(at, 6, "\\x{" + pattern.substr(at + 2, 4) + "}");
  }
  const platform::regex::Pcre re = platform::regex::Pcre::fixed(pattern);
  platform::regex::Captures caps;
  std::size_t matches = 0;
  for (auto _ : state) {
    for (const auto& line : lines) {
      platform::regex::for_each_match(re, line, caps, [&matches](const platform::regex::Captures& c) { matches += c.size(); });
    }
  }
  benchmark::DoNotOptimize(matches);
  state.SetBytesProcessed(static_cast<std::int64_t>(total_bytes(lines)) * state.iterations());
}
BENCHMARK(BM_Pcre2Peer)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"email0_bracket1_numbering2"});

// One line of a megabyte that backtracking engines cannot finish:
// 0: "(a|aa)*b" over "aaa…", 1: the bracket pattern over "[[[…", 2: the
// e-mail pattern over "a@a@a@…".
void BM_Re2DialectPathologicalMegabyte(benchmark::State& state) {
  const std::size_t n = 1 << 20;
  std::string text;
  const char* pattern = nullptr;
  switch (state.range(0)) {
    case 0:
      text.assign(n, 'a');
      pattern = "(a|aa)*b";
      break;
    case 1:
      text.assign(n, '[');
      pattern = kBracket;
      break;
    default:
      for (std::size_t i = 0; i < n / 2; ++i) text += "a@";
      pattern = kEmail;
      break;
  }
  const platform::regex::Regex re = platform::regex::Regex::fixed(pattern);
  std::size_t matches = 0;
  for (auto _ : state) {
    re.for_each(text, [&matches](const platform::regex::Groups&) { ++matches; });
  }
  benchmark::DoNotOptimize(matches);
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_Re2DialectPathologicalMegabyte)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Compiling a pattern with Unicode classes (the class tables are built once).
void BM_Re2DialectCompile(benchmark::State& state) {
  for (auto _ : state) {
    auto re = platform::regex::Regex::compile(kBracket);
    benchmark::DoNotOptimize(re);
  }
}
BENCHMARK(BM_Re2DialectCompile)->Unit(benchmark::kMicrosecond);

}  // namespace
