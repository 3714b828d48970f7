// English tokenization throughput (bytes of line text per second).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "lint/tokenizer/english/singular.hpp"
#include "lint/tokenizer/english/tokenizer.hpp"

namespace {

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

std::size_t total_bytes(const std::vector<std::string>& lines) {
  std::size_t n = 0;
  for (const auto& l : lines) n += l.size();
  return n;
}

void tokenize_lines(benchmark::State& state, bool lowercase, const std::vector<std::string>& lines) {
  tokenizer_english::EnglishTokenizer tokenizer(lowercase);
  std::size_t tokens = 0;
  for (auto _ : state) {
    for (const auto& line : lines) {
      auto result = tokenizer.tokenize(line);
      tokens += result->size();
      benchmark::DoNotOptimize(result);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(lines)));
  state.counters["tokens"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}

// The service's setting: lower-casing on, singular forms mostly from the cache.
void BM_TokenizeEnglish_Lowercase(benchmark::State& state) {
  static const auto lines = make_lines(1000);
  tokenize_lines(state, true, lines);
}
BENCHMARK(BM_TokenizeEnglish_Lowercase);

// Pattern splitting and token building alone.
void BM_TokenizeEnglish_Plain(benchmark::State& state) {
  static const auto lines = make_lines(1000);
  tokenize_lines(state, false, lines);
}
BENCHMARK(BM_TokenizeEnglish_Plain);

// Text with accents, quotes and Japanese (the non-ASCII paths).
void BM_TokenizeMixed_Lowercase(benchmark::State& state) {
  static const auto lines = [] {
    std::vector<std::string> out;
    for (int i = 0; i < 1000; ++i) {
      out.push_back("Le Caf\xc3\xa9 \xe2\x80\x9c" "Na\xc3\xafve\xe2\x80\x9d GmbH \xe2\x80\x94 \xe5\xa3\xb2\xe4\xb8\xbb\xe3\x81\xaf"
                    "\xe8\xb2\xb7\xe4\xb8\xbb\xe3\x81\xab\xe5\x95\x86\xe5\x93\x81\xe3\x82\x92\xe5\xbc\x95\xe3\x81\x8d"
                    "\xe6\xb8\xa1\xe3\x81\x99\xe3\x80\x82 \xce\x9f\xce\x94\xce\x9f\xce\xa3 No. " +
                    std::to_string(i));
    }
    return out;
  }();
  tokenize_lines(state, true, lines);
}
BENCHMARK(BM_TokenizeMixed_Lowercase);

// The singular-form rules without the cache.
void BM_SingularForm(benchmark::State& state) {
  static const std::vector<std::string> words = {
      "agreements", "parties", "buyers", "the", "premises", "children", "addresses",
      "analyses",   "information", "liabilities", "branches", "representatives"};
  for (auto _ : state) {
    for (const auto& w : words) benchmark::DoNotOptimize(tokenizer_english::singular::singular_form(w));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * words.size()));
}
BENCHMARK(BM_SingularForm);

// A synthetic model of the size a trained one has: 75,447 features over the
// 45 Penn Treebank classes, a few weights each, and 1,549 dictionary words.
struct ModelTexts {
  std::string weights;
  std::string classes;
  std::string tags;
};

const ModelTexts& model_texts() {
  static const ModelTexts texts = [] {
    static constexpr std::string_view kClasses[] = {
        "EX", "VB", "VBN", "VBP", "NNP", "VBG", "POS", "RB", ".", "JJ", "VBD", "NNS", "WDT", "MD", "JJR",
        "IN", "CC", "JJS", "VBZ", "NNPS", "UH", "PRP", "NN", "PRP$", "RBR", ",", "WP$", "RP", "(", "LS",
        "''", "WP", "TO", "#", "WRB", "PDT", ")", "FW", "CD", ":", "$", "RBS", "SYM", "``", "DT"};
    ModelTexts t;
    for (std::size_t i = 0; i < std::size(kClasses); ++i) {
      if (i) t.classes += "\r\n";
      t.classes += kClasses[i];
    }
    // Feature texts built from the benchmark's own words, so tagging meets them.
    std::vector<std::string> words;
    for (std::string_view s : kSentences) {
      std::size_t pos = 0;
      while (pos < s.size()) {
        std::size_t end = s.find(' ', pos);
        if (end == std::string_view::npos) end = s.size();
        std::string word;
        for (char c : s.substr(pos, end - pos)) {
          if (c != '"' && c != '\\') word.push_back(c);
        }
        words.push_back(std::move(word));
        pos = end + 1;
      }
    }
    static constexpr std::string_view kTemplates[] = {"i word ", "i-1 word ", "i+1 word ", "i suffix ",
                                                      "i-1 tag+i word NN ", "i pref1 "};
    t.weights = "{";
    std::size_t n = 0;
    for (std::size_t i = 0; n < 75447; ++i) {
      for (std::string_view templ : kTemplates) {
        if (n == 75447) break;
        if (n) t.weights += ",";
        t.weights += "\"";
        t.weights += templ;
        t.weights += words[i % words.size()];
        t.weights += std::to_string(i);
        t.weights += "\": {";
        for (int k = 0; k < 3; ++k) {
          if (k) t.weights += ", ";
          t.weights += "\"";
          t.weights += kClasses[(i * 7 + k * 11) % std::size(kClasses)];
          t.weights += "\": ";
          t.weights += std::to_string(static_cast<double>((i * 31 + k) % 2000) / 100.0 - 10.0);
        }
        t.weights += "}";
        ++n;
      }
    }
    t.weights += "}";
    t.tags = "{";
    for (int i = 0; i < 1549; ++i) {
      if (i) t.tags += ",";
      t.tags += "\"w" + std::to_string(i) + "\": \"" + std::string(kClasses[i % std::size(kClasses)]) + "\"";
    }
    t.tags += "}";
    return t;
  }();
  return texts;
}

void BM_LoadTaggerModel(benchmark::State& state) {
  const ModelTexts& t = model_texts();
  for (auto _ : state) {
    auto model = tokenizer_english::perceptron::PerceptronTagger::load(t.weights, t.classes, t.tags);
    if (!model.ok()) state.SkipWithError(model.error().c_str());
    benchmark::DoNotOptimize(model);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.weights.size()));
}
BENCHMARK(BM_LoadTaggerModel)->Unit(benchmark::kMillisecond);

// Tokenization with tagging on, over the synthetic model.
void BM_TokenizeEnglish_Tagging(benchmark::State& state) {
  static const auto lines = make_lines(1000);
  const ModelTexts& t = model_texts();
  auto model = tokenizer_english::perceptron::PerceptronTagger::load(t.weights, t.classes, t.tags);
  if (!model.ok()) {
    state.SkipWithError(model.error().c_str());
    return;
  }
  tokenizer_english::EnglishTokenizer tokenizer(std::move(model).value(), true);
  for (auto _ : state) {
    for (const auto& line : lines) benchmark::DoNotOptimize(tokenizer.tokenize(line));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(lines)));
}
BENCHMARK(BM_TokenizeEnglish_Tagging);

}  // namespace
