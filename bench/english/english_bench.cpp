// English tokenization throughput (bytes of line text and tokens per second),
// without and with part-of-speech tagging by the built-in model.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "lint/tokenizer/english/singular.hpp"
#include "lint/tokenizer/english/tokenizer.hpp"

namespace {

// Measures the English tokenizer on contract sentences, then on mixed-script text, and times the
// singular-form rules and the tagger by themselves. Whole-line benchmarks build their lines once
// and hand them with a configured tokenizer to one shared loop, which reports bytes and tokens per
// second. Because they share that loop, differences between them come from the tokenizer's
// settings or the text. The tagger benchmark instead prepares its word lists before timing, so
// that tokenization stays out of its figure.
constexpr std::string_view kSentences[] = {
    "This Purchase Agreement (the \"Agreement\") is entered into as of March 1, 2024 by and between "
    "Acme Holdings, Inc., a Delaware corporation (the \"Buyer\"), and Widget Co., Ltd. (the \"Seller\").",
    "The Seller shall deliver the Goods to the Buyer's premises no later than thirty (30) days after the "
    "Effective Date, and all risks of loss shall pass upon delivery.",
    "Each of the parties represents and warrants that it has full power and authority to enter into this "
    "Agreement and to perform its obligations hereunder.",
    "Notwithstanding the foregoing, neither party shall be liable for any indirect, incidental or "
    "consequential damages, including lost profits, arising out of or relating to this Agreement.",
    "All payments shall be made in U.S. dollars by wire transfer within 45 days of receipt of a valid "
    "invoice; late payments bear interest at 1.5% per month.",
    "The Buyers' rights under Sections 4.2 and 7.1(b) survive the termination or expiration of this "
    "Agreement for a period of five (5) years.",
    "Confidential Information does not include information that is or becomes publicly available "
    "through no fault of the receiving party or its employees, agents or subcontractors.",
    "Any notice under this Agreement shall be in writing and delivered by hand, by courier or by e-mail "
    "to the addresses set forth on the signature pages hereto.",
};

// A document of `lines` lines taken in turn from the sentences above; every
// line differs from the others so that nothing is answered from a cache of
// whole lines.
std::vector<std::string> make_lines(std::size_t lines) {
  std::vector<std::string> out;
  out.reserve(lines);
  for (std::size_t i = 0; i < lines; ++i) {
    std::string line(kSentences[i % std::size(kSentences)]);
    line += " (Ref. ";
    line += std::to_string(i);
    line += ")";
    out.push_back(std::move(line));
  }
  return out;
}

// Counts the text bytes without line ends, for the byte rate.
std::size_t total_bytes(const std::vector<std::string>& lines) {
  std::size_t n = 0;
  for (const auto& l : lines) n += l.size();
  return n;
}

// Takes the tokenizer by reference and uses it for every pass, so whatever it keeps between calls
// is warm after the first pass. Building the tokenizer is left to the caller and stays untimed.
void tokenize_lines(benchmark::State& state, tokenizer_english::EnglishTokenizer& tokenizer,
                    const std::vector<std::string>& lines) {
  std::size_t tokens = 0;
  for (auto _ : state) {
    for (const auto& line : lines) {
      auto result = tokenizer.tokenize(line);
      // Adds up over all passes, not just one, which is what the rate counter below expects.
      tokens += result->size();
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(lines)));
  // kIsRate divides the total by the elapsed time, giving tokens per second.
  state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}

// The service's setting: lower-casing on, singular forms mostly from the cache.
void BM_TokenizeEnglish_Lowercase(benchmark::State& state) {
  // The library may call a benchmark function several times while it settles on an iteration
  // count; the static keeps the lines from being rebuilt each time.
  static const auto lines = make_lines(1000);
  tokenizer_english::EnglishTokenizer tokenizer(true);
  tokenize_lines(state, tokenizer, lines);
}
BENCHMARK(BM_TokenizeEnglish_Lowercase);

// Pattern splitting and token building alone.
void BM_TokenizeEnglish_Plain(benchmark::State& state) {
  static const auto lines = make_lines(1000);
  // With lower-casing off, comparing this with the benchmark above shows what lower-casing and the
  // work tied to it cost.
  tokenizer_english::EnglishTokenizer tokenizer(false);
  tokenize_lines(state, tokenizer, lines);
}
BENCHMARK(BM_TokenizeEnglish_Plain);

// Text with accents, quotes and Japanese (the non-ASCII paths).
void BM_TokenizeMixed_Lowercase(benchmark::State& state) {
  static const auto lines = [] {
    std::vector<std::string> out;
    for (int i = 0; i < 1000; ++i) {
      // The text is written as UTF-8 bytes in escapes, so it doesn't depend on the source file's
      // encoding. The number at the end makes each line unique.
      out.push_back("Le Caf\xc3\xa9 \xe2\x80\x9c" "Na\xc3\xafve\xe2\x80\x9d GmbH \xe2\x80\x94 \xe5\xa3\xb2\xe4\xb8\xbb\xe3\x81\xaf"
                    "\xe8\xb2\xb7\xe4\xb8\xbb\xe3\x81\xab\xe5\x95\x86\xe5\x93\x81\xe3\x82\x92\xe5\xbc\x95\xe3\x81\x8d"
                    "\xe6\xb8\xa1\xe3\x81\x99\xe3\x80\x82 \xce\x9f\xce\x94\xce\x9f\xce\xa3 No. " +
                    std::to_string(i));
    }
    return out;
  }();
  tokenizer_english::EnglishTokenizer tokenizer(true);
  tokenize_lines(state, tokenizer, lines);
}
BENCHMARK(BM_TokenizeMixed_Lowercase);

// The singular-form rules without the cache.
void BM_SingularForm(benchmark::State& state) {
  // Mixes regular plurals, irregular ones such as children and analyses, and words that are not
  // plurals, such as the and information, so that different rules are exercised.
  static const std::vector<std::string> words = {
      "agreements", "parties", "buyers", "the", "premises", "children", "addresses",
      "analyses",   "information", "liabilities", "branches", "representatives"};
  for (auto _ : state) {
    for (const auto& w : words) benchmark::DoNotOptimize(tokenizer_english::singular::singular_form(w));
  }
  // Counts words, twelve per pass, so the result reads as words per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words.size()));
}
BENCHMARK(BM_SingularForm);

// Loading the built-in model, as a tokenizer built with tagging on does.
void BM_LoadTaggerModel(benchmark::State& state) {
  for (auto _ : state) {
    // The model is loaded afresh in each pass and freed at its end, so the time covers both.
    auto model = tokenizer_english::perceptron::PerceptronTagger::load_built_in();
    if (!model.ok()) state.SkipWithError(model.error().c_str());
    benchmark::DoNotOptimize(model);
  }
}
BENCHMARK(BM_LoadTaggerModel)->Unit(benchmark::kMillisecond);

// Tokenization with tagging on, with the built-in model, over the same
// contract text as BM_TokenizeEnglish_Lowercase (compare the tokens/s).
void BM_TokenizeEnglish_Tagging(benchmark::State& state) {
  static const auto lines = make_lines(1000);
  // Made with create rather than the constructor used above, before the loop, so loading the model
  // is not part of the tokenization time.
  tokenizer_english::EnglishTokenizer tokenizer = tokenizer_english::EnglishTokenizer::create(true, true);
  tokenize_lines(state, tokenizer, lines);
}
BENCHMARK(BM_TokenizeEnglish_Tagging);

// The tagger alone on the word lists of the same text.
void BM_TagWords(benchmark::State& state) {
  static const auto lines = make_lines(1000);
  // Loaded once outside the timing; without a model there is nothing to tag, so a failure ends the
  // benchmark here.
  auto model = tokenizer_english::perceptron::PerceptronTagger::load_built_in();
  if (!model.ok()) {
    state.SkipWithError(model.error().c_str());
    return;
  }
  // Owns the word strings that the views below point into, so it must stay alive and unchanged
  // until the timed loop is over.
  std::vector<std::vector<std::string>> sentences;
  tokenizer_english::EnglishTokenizer plain(false);
  for (const auto& line : lines) {
    std::vector<std::string> words;
    const auto tokens = plain.tokenize(line);
    // Copies each token's text into a string of its own, because the tokens are gone at the end of
    // this pass.
    for (const auto& t : *tokens) words.emplace_back(t.surface_text());
    sentences.push_back(std::move(words));
  }
  std::vector<std::vector<std::string_view>> views;
  std::size_t words_per_pass = 0;
  for (const auto& s : sentences) {
    // Builds string views over the stored words, so the timed loop calls the tagger without
    // copying any text.
    views.emplace_back(s.begin(), s.end());
    words_per_pass += s.size();
  }
  for (auto _ : state) {
    for (const auto& v : views) benchmark::DoNotOptimize(model->tag(v));
  }
  // Every pass tags the same words, so passes times words per pass is the total, which the counter
  // turns into words per second.
  state.counters["words"] = benchmark::Counter(static_cast<double>(state.iterations() * words_per_pass),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TagWords);

}  // namespace
