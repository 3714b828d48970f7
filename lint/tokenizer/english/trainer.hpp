// Training of the averaged-perceptron tagging model from hand-tagged text.
//
// A corpus is UTF-8 text, one sentence a line, each token written as the word,
// a slash and its tag ("The/DT Supplier/NNP shall/MD ..."; the last slash of a
// token separates word and tag, so "//CC" is the word "/" tagged CC). Blank
// lines and lines that start with "#" are skipped. The words of a line must be
// exactly the tokens the English tokenizer makes of them, so that the model
// learns from the word lists it will be asked to tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result/result.hpp"

namespace tokenizer_english::trainer {

// The class list of the model, in the order that decides ties.
inline constexpr std::string_view kClasses[] = {
    "EX",  "VB",  "VBN", "VBP", "NNP",  "VBG", "POS", "RB",  ".",  "JJ",  "VBD", "NNS", "WDT", "MD", "JJR",
    "IN",  "CC",  "JJS", "VBZ", "NNPS", "UH",  "PRP", "NN",  "PRP$", "RBR", ",",  "WP$", "RP",  "(",  "LS",
    "''",  "WP",  "TO",  "#",   "WRB",  "PDT", ")",   "FW",  "CD",  ":",   "$",   "RBS", "SYM", "``", "DT"};

struct TaggedSentence {
  std::vector<std::string> words;
  std::vector<std::string> tags;
};

// Reads a corpus. `name` prefixes error messages, which also give the line.
platform::Result<std::vector<TaggedSentence>, std::string> read_corpus(std::string_view text,
                                                                             std::string_view name);

struct Options {
  // Passes over the corpus.
  int iterations = 12;
  // Seed of the order in which sentences are visited in each pass.
  std::uint64_t seed = 1;
  // A word goes into the tag dictionary when it occurs at least this often
  // and at least this share of its occurrences carry its commonest tag.
  std::size_t dictionary_min_count = 6;
  double dictionary_min_share = 0.97;
};

// The three model texts, in the shapes the tagger loads.
struct ModelTexts {
  std::string weights;  // {"feature": {"TAG": weight, ...}, ...}
  std::string classes;  // the class names, CR LF between them
  std::string tags;     // {"word": "TAG", ...}
};

// Trains a model. The result depends only on the sentences and the options.
ModelTexts train(std::span<const TaggedSentence> sentences, const Options& options);

}  // namespace tokenizer_english::trainer
