// Request body reading: a 10 MB /lint/check body of many distinct texts, read
// into LintCheckRequest by our reader, beside nlohmann-json and (where
// installed) simdjson reading the same body into the same record.
//
// Four bodies: Japanese or English texts, each with its non-ASCII characters
// written raw (UTF-8) or escaped (\uXXXX, as an ASCII-only writer sends
// them). At the end the program prints our rate against each peer's per body.
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#if NIMA_BENCH_SIMDJSON
#include <simdjson.h>
#endif

#include "bench/rate_reporter.hpp"
#include "nima-server/records/requests.hpp"
#include "platform/json/write.hpp"
#include "platform/text/utf8.hpp"

namespace {

// Builds request bodies of about 10 MB and times how fast each JSON library turns them into a
// LintCheckRequest. Random fragments are joined into texts, written raw or escaped into one cached
// string per language and form, and each benchmark function reads that same string repeatedly.
// Rates count bytes of JSON, so the libraries are compared on identical input. Once the benchmarks
// have run, the collected rates are printed as ratios.
enum class Lang { Japanese, English };
enum class Form { Raw, Escaped };

// Both lists hold non-ASCII characters, so the escaped form differs from the raw one in English
// too, through its curly quotes and dashes. The Japanese list also has 𠮷, which lies above U+FFFF
// and needs a surrogate pair when escaped.
const std::vector<std::string>& fragments(Lang lang) {
  static const std::vector<std::string> ja = {
      "甲は、", "乙に対し、", "本契約に基づく", "債務を", "履行するものとする。", "第３条（秘密保持）",
      "秘密情報を", "第三者に", "開示してはならない。", "ただし、", "次の各号のいずれかに該当する場合は",
      "この限りでない。", "委託料は", "金１，０００，０００円（消費税別）とし、", "翌月末日までに", "支払う。",
      "「本件業務」とは、", "別紙記載の業務をいう。", "損害賠償の額は", "直接かつ現実に生じた損害に限る。",
      "𠮷野家との", "協議のうえ", "解除することができる。", "前項の規定にかかわらず、", "書面により通知する。"};
  static const std::vector<std::string> en = {
      "The Licensee ", "shall not assign ", "any of its rights ", "under this Agreement ",
      "without the Licensor’s prior written consent. ", "Section 4.2 (Termination) ", "Either party may terminate ",
      "upon thirty (30) days’ notice ", "to the other party. ", "“Confidential Information” means ",
      "all information disclosed ", "by one party to the other — ", "whether orally or in writing — ",
      "that is marked as confidential. ", "The fees are payable ", "within 30 days of invoice. ",
      "Nothing in this Agreement ", "limits liability for fraud. ", "Notices shall be sent ", "by registered mail. "};
  return lang == Lang::Japanese ? ja : en;
}

// The text as a JSON string as an ASCII-only writer sends it: what a JSON
// writer must escape, and every non-ASCII character as \uXXXX.
void write_ascii_string(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    // The cast to unsigned matters: where char is signed, a UTF-8 lead byte would be negative and
    // pass the c < 0x80 test below.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c == '\n') {
      out += "\\n";
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      char32_t cp = 0;
      std::size_t len = 1;
      platform::text::decode_utf8(text, i, cp, len);
      auto unit = [&](unsigned u) {
        // Six characters and the terminator need 7 bytes, which holds as long as u is at most
        // 0xFFFF; larger code points are split first.
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", u);
        out += buf;
      };
      if (cp >= 0x10000) {
        unit(0xD800 + ((cp - 0x10000) >> 10));
        unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        unit(cp);
      }
      i += len;
    }
  }
  out += '"';
}

const std::string& body(Lang lang, Form form) {
  // A map keeps its elements in place when others are added, so references returned earlier stay
  // valid as further bodies are built.
  static std::map<std::pair<Lang, Form>, std::string> bodies;
  auto [it, fresh] = bodies.try_emplace({lang, form});
  if (!fresh) return it->second;
  std::string& s = it->second;
  const auto& parts = fragments(lang);
  // The fixed seed makes both forms of a language draw the same sequence of texts. Escaping makes
  // texts longer, so the escaped body reaches the target with fewer of them.
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> pick(0, parts.size() - 1);
  std::uniform_int_distribution<int> length(4, 40);
  const std::size_t target = 10u * 1024 * 1024;
  {
    platform::json::ObjectWriter request(s);
    request.field("lintId", "bench-0001");
    platform::json::ArrayWriter texts(request.key("texts"));
    // The size is checked between texts, so the body ends slightly over 10,485,760 bytes and no
    // text is cut short.
    while (s.size() < target) {
      std::string text;
      const int n = length(rng);
      for (int w = 0; w < n; ++w) {
        text += parts[pick(rng)];
        // A newline follows every ninth fragment: a text of 40 gets four, one of 8 or fewer none.
        // This gives the readers an escape to decode even in the raw form.
        if (w % 9 == 8) text += '\n';
      }
      if (form == Form::Raw) {
        texts.value(text);
      } else {
        write_ascii_string(texts.element(), text);
      }
    }
  }  // the writers close the array and the object
  return s;
}

void report(benchmark::State& state, const std::string& b) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.size()));
}

void BM_Reader(benchmark::State& state, Lang lang, Form form) {
  // The first call for a body generates it, so this must stay outside the timed loop.
  const std::string& b = body(lang, form);
  for (auto _ : state) {
    auto result = platform::json::from_text<nima_server::records::LintCheckRequest>(b);
    if (!result.ok()) {
      state.SkipWithError("body refused");
      // SkipWithError does not leave a range-based loop by itself.
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  report(state, b);
}

void BM_Nlohmann(benchmark::State& state, Lang lang, Form form) {
  const std::string& b = body(lang, form);
  for (auto _ : state) {
    // This builds a complete generic tree first; the record's strings are then copied out of it,
    // and both steps are timed.
    auto value = nlohmann::json::parse(b);
    nima_server::records::LintCheckRequest request;
    request.lint_id = value.at("lintId").get<std::string>();
    request.texts = value.at("texts").get<std::vector<std::string>>();
    benchmark::DoNotOptimize(request);
  }
  report(state, b);
}

#if NIMA_BENCH_SIMDJSON
// The body is copied into simdjson's padded buffer once, outside the loop.
void BM_Simdjson(benchmark::State& state, Lang lang, Form form) {
  const std::string& b = body(lang, form);
  const simdjson::padded_string padded(b);
  // Reusing one parser lets its buffers carry over between iterations.
  simdjson::ondemand::parser parser;
  for (auto _ : state) {
    auto doc = parser.iterate(padded);
    nima_server::records::LintCheckRequest request;
    // On-demand parsing moves forward through the input, and lintId is written before texts, so
    // the fields are read in body order. The views point into the parser's memory, hence the
    // copies into owned strings.
    request.lint_id = std::string(std::string_view(doc["lintId"]));
    for (auto text : doc["texts"].get_array()) request.texts.emplace_back(std::string_view(text));
    benchmark::DoNotOptimize(request);
  }
  report(state, b);
}
#endif

// The last line has no semicolon because each use supplies it. The capture names must match the
// strings in print_ratios.
#define NIMA_JSON_BODIES(fn)                                                                        \
  BENCHMARK_CAPTURE(fn, japanese_raw, Lang::Japanese, Form::Raw)->Unit(benchmark::kMillisecond);        \
  BENCHMARK_CAPTURE(fn, japanese_escaped, Lang::Japanese, Form::Escaped)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(fn, english_raw, Lang::English, Form::Raw)->Unit(benchmark::kMillisecond);          \
  BENCHMARK_CAPTURE(fn, english_escaped, Lang::English, Form::Escaped)->Unit(benchmark::kMillisecond)

NIMA_JSON_BODIES(BM_Reader);
NIMA_JSON_BODIES(BM_Nlohmann);
#if NIMA_BENCH_SIMDJSON
NIMA_JSON_BODIES(BM_Simdjson);
#endif

// Our rate against each peer's, per body.
void print_ratios(const nima_bench::RateReporter& reporter) {
  for (const char* b : {"japanese_raw", "japanese_escaped", "english_raw", "english_escaped"}) {
    const double ours = reporter.rate("BM_Reader", b);
    // A body without a rate for our reader gets no line.
    if (ours == 0) continue;
    std::printf("%-17s reader %7.0f MB/s", b, ours / 1e6);
    for (const char* peer : {"BM_Nlohmann", "BM_Simdjson"}) {
      const double theirs = reporter.rate(peer, b);
      // A peer without a rate is left out, which also keeps the division from having a zero
      // divisor. Adding 3 drops the "BM_" prefix.
      if (theirs > 0) std::printf("  %s %7.0f MB/s (ratio %.2fx)", peer + 3, theirs / 1e6, ours / theirs);
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) { return nima_bench::run_and_print(argc, argv, print_ratios); }
