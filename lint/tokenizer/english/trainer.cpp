/*
 * Turns tagged text into the three model texts in two steps: read_corpus checks and splits the
 * corpus, then train learns from the sentences. Training first settles the words whose tag hardly
 * varies in a dictionary, then runs the other words through a perceptron that predicts a class and
 * corrects its weights on a mistake. A running instance number links the training loop to Model,
 * which needs it to average weights over time without touching every cell at each step. Sorted
 * maps fix the order of the written features and words.
 */
#include "lint/tokenizer/english/trainer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "lint/tokenizer/english/perceptron.hpp"
#include "lint/tokenizer/english/tokenizer.hpp"

namespace tokenizer_english::trainer {

namespace {

using platform::Failure;

constexpr std::size_t kClassCount = std::size(kClasses);

// Returns kClassCount for an unknown tag, one past the last valid index. read_corpus uses that
// value to reject the tag, so it must not be used as a column number.
std::size_t class_position(std::string_view tag) {
  for (std::size_t i = 0; i < kClassCount; ++i) {
    if (kClasses[i] == tag) return i;
  }
  return kClassCount;
}

std::string at_line(std::string_view name, std::size_t line) {
  return std::string(name) + ":" + std::to_string(line) + ": ";
}

// A JSON string holding `s` (UTF-8 passes through; quotes, backslashes and
// control characters are escaped).
void append_json_string(std::string& out, std::string_view s) {
  out.push_back('"');
  for (char ch : s) {
    // Where char is signed, bytes of multi-byte UTF-8 are negative and would pass the control
    // character test below; the cast prevents that.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out.append(buf);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
}

// `v` with three decimals at most and no trailing zeros ("1.5", "-2", "0.125").
void append_weight(std::string& out, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  std::string_view s(buf);
  while (s.back() == '0') s.remove_suffix(1);
  // The point stops the removal of zeros, so "10.000" shrinks to "10." and then to "10", keeping
  // the zero of the whole part.
  if (s.back() == '.') s.remove_suffix(1);
  out.append(s);
}

// Deterministic generator for the visiting order (splitmix64).
struct Random {
  std::uint64_t state;
  // Relies on unsigned arithmetic wrapping at 64 bits. Each call advances the state, so the same
  // seed gives the same sequence of values.
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
};

// Weights being learnt, with what averaging needs: for each class the sum of
// the weight over all instances seen so far, up to the instance of its last
// change.
class Model {
 public:
  // Adds up the current, unaveraged weights of the features; one without a row adds nothing. With
  // no known feature all scores are 0 and the tie rule picks the last class, "DT", which is
  // therefore the first guess of an untrained model.
  std::size_t predict(const std::vector<std::string>& features) const {
    double scores[kClassCount] = {};
    for (const std::string& f : features) {
      auto it = rows_.find(f);
      if (it == rows_.end()) continue;
      const Cell* row = &cells_[it->second * kClassCount];
      for (std::size_t c = 0; c < kClassCount; ++c) scores[c] += row[c].weight;
    }
    // Equal scores go to the later class, as when tagging.
    std::size_t best = 0;
    for (std::size_t c = 1; c < kClassCount; ++c) {
      if (scores[c] >= scores[best]) best = c;
    }
    return best;
  }

  // Learns from mistakes alone: each feature gains 1 for the true class and loses 1 for the
  // guessed one. Instance numbers must not go down between calls, or the sums kept for averaging
  // would be wrong.
  void update(std::size_t truth, std::size_t guess, const std::vector<std::string>& features,
              std::int64_t instance) {
    if (truth == guess) return;
    for (const std::string& f : features) {
      // The size is taken before the insertion, so a new feature gets the next free row number.
      auto [it, inserted] = rows_.try_emplace(f, rows_.size());
      // The new cells start at zero. Growing the vector can move it, so the row pointer is taken
      // afterwards.
      if (inserted) cells_.resize(cells_.size() + kClassCount);
      Cell* row = &cells_[it->second * kClassCount];
      row[truth].add(1.0, instance);
      row[guess].add(-1.0, instance);
    }
  }

  // Feature text -> averaged weight of each class over `instances` instances.
  std::map<std::string, std::vector<double>> averaged(std::int64_t instances) const {
    std::map<std::string, std::vector<double>> out;
    for (const auto& [feature, index] : rows_) {
      const Cell* row = &cells_[index * kClassCount];
      std::vector<double> avg(kClassCount);
      for (std::size_t c = 0; c < kClassCount; ++c) {
        // Adds the stretch since the last change, which add has not yet counted. A weight raised
        // to 1 at instance 3 and then left alone has total 0 and stamp 3; over 10 instances that
        // gives (10 - 3) * 1 = 7, an average of 0.7.
        const double total = row[c].total + static_cast<double>(instances - row[c].stamp) * row[c].weight;
        avg[c] = instances > 0 ? total / static_cast<double>(instances) : 0.0;
      }
      out.emplace(feature, std::move(avg));
    }
    return out;
  }

 private:
  // One weight of one feature and class. Its total is brought up to date just when the weight
  // changes, so an instance costs work for two cells per feature at most.
  struct Cell {
    double weight = 0.0;
    double total = 0.0;
    std::int64_t stamp = 0;
    void add(double v, std::int64_t instance) {
      // The old weight is credited for the instances it was in force, so this must come before
      // stamp and weight change. A weight of 1 set at instance 3 and lowered at 5 adds 2 to the
      // total.
      total += static_cast<double>(instance - stamp) * weight;
      stamp = instance;
      weight += v;
    }
  };
  std::unordered_map<std::string, std::size_t> rows_;
  // All rows lie end to end, kClassCount cells each, so row r starts at r * kClassCount.
  std::vector<Cell> cells_;
};

// Words whose tag is settled by the corpus alone.
std::map<std::string, std::string> make_tag_dictionary(std::span<const TaggedSentence> sentences,
                                                       const Options& options) {
  std::unordered_map<std::string, std::map<std::string, std::size_t>> counts;
  for (const TaggedSentence& s : sentences) {
    for (std::size_t i = 0; i < s.words.size(); ++i) ++counts[s.words[i]][s.tags[i]];
  }
  std::map<std::string, std::string> dictionary;
  for (const auto& [word, tags] : counts) {
    std::size_t n = 0;
    const std::pair<const std::string, std::size_t>* top = nullptr;
    for (const auto& entry : tags) {
      n += entry.second;
      // The strict comparison keeps the earlier entry on a tie, which is the tag that sorts first.
      if (!top || entry.second > top->second) top = &entry;
    }
    // With the default options a word seen 6 times needs 0.97 * 6 = 5.82, so all six must agree;
    // one seen 100 times may have three other tags.
    if (n >= options.dictionary_min_count &&
        static_cast<double>(top->second) >= options.dictionary_min_share * static_cast<double>(n)) {
      dictionary.emplace(word, top->first);
    }
  }
  return dictionary;
}

}  // namespace

platform::Result<std::vector<TaggedSentence>, std::string> read_corpus(std::string_view text,
                                                                             std::string_view name) {
  std::vector<TaggedSentence> out;
  EnglishTokenizer tokenizer(/*lowercase=*/false);
  std::string joined;
  std::size_t line_no = 0;
  while (!text.empty()) {
    ++line_no;
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The "#" test looks at the first column, so a sentence whose first word is "#" can be written
    // with a blank in front. A line with no text stops at the first test, before front() is called
    // on it.
    if (line.find_first_not_of(" \t") == std::string_view::npos || line.front() == '#') continue;

    TaggedSentence sentence;
    joined.clear();
    std::size_t pos = 0;
    while (pos < line.size()) {
      if (line[pos] == ' ' || line[pos] == '\t') {
        ++pos;
        continue;
      }
      std::size_t end = line.find_first_of(" \t", pos);
      if (end == std::string_view::npos) end = line.size();
      const std::string_view token = line.substr(pos, end - pos);
      pos = end;
      const std::size_t slash = token.rfind('/');
      // Refuses a token without a slash, with an empty word ("/NN") or with an empty tag ("and/").
      if (slash == std::string_view::npos || slash == 0 || slash + 1 == token.size()) {
        return Failure<std::string>{at_line(name, line_no) + "\"" + std::string(token) +
                                "\" is not a word, a slash and a tag"};
      }
      const std::string_view word = token.substr(0, slash);
      const std::string_view tag = token.substr(slash + 1);
      if (class_position(tag) == kClassCount) {
        return Failure<std::string>{at_line(name, line_no) + "unknown tag \"" + std::string(tag) + "\" of \"" +
                                std::string(word) + "\""};
      }
      // The tokenizer sees the bare words with one space between them, whatever blanks the corpus
      // line used.
      if (!joined.empty()) joined.push_back(' ');
      joined.append(word);
      sentence.words.emplace_back(word);
      sentence.tags.emplace_back(tag);
    }

    // The words must be the tokenizer's own tokens of the line.
    auto tokens = tokenizer.tokenize(joined);
    const std::vector<lint_core::Token>& list = *tokens;
    std::size_t k = 0;
    for (; k < list.size() && k < sentence.words.size(); ++k) {
      if (list[k].surface_text() != sentence.words[k]) break;
    }
    // Passes when both lists ran out together. If five words match but the tokenizer made a sixth
    // token, k is 5 and the message names word 6 with an empty text.
    if (k < list.size() || k < sentence.words.size()) {
      const std::string_view word = k < sentence.words.size() ? std::string_view(sentence.words[k]) : "";
      return Failure<std::string>{at_line(name, line_no) + "the tokenizer splits the text differently at word " +
                              std::to_string(k + 1) + " \"" + std::string(word) + "\""};
    }
    out.push_back(std::move(sentence));
  }
  return out;
}

ModelTexts train(std::span<const TaggedSentence> sentences, const Options& options) {
  const std::map<std::string, std::string> dictionary = make_tag_dictionary(sentences, options);

  Model model;
  // Counts the words that reach the model, over all passes; dictionary words do not advance it.
  std::int64_t instance = 0;
  std::vector<std::size_t> order(sentences.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  Random random{options.seed};
  std::vector<std::string_view> words;
  for (int pass = 0; pass < options.iterations; ++pass) {
    // Fisher-Yates shuffle from the back. Each pass shuffles the order left by the previous one,
    // so the passes differ while the seed still fixes them all.
    for (std::size_t i = order.size(); i > 1; --i) {
      std::swap(order[i - 1], order[random.next() % i]);
    }
    for (std::size_t s : order) {
      const TaggedSentence& sentence = sentences[s];
      words.assign(sentence.words.begin(), sentence.words.end());
      // The history starts afresh in each sentence, so no tag carries over from the sentence
      // visited before.
      std::string_view prev = perceptron::kStart;
      std::string_view prev2 = perceptron::kStart2;
      for (std::size_t i = 0; i < words.size(); ++i) {
        std::string_view guess_tag;
        // A dictionary word takes its stored tag even where this sentence is tagged otherwise, and
        // it neither predicts nor updates weights.
        if (auto it = dictionary.find(sentence.words[i]); it != dictionary.end()) {
          guess_tag = it->second;
        } else {
          const std::vector<std::string> features = perceptron::feature_texts(words, i, prev, prev2);
          const std::size_t guess = model.predict(features);
          // Raised before the update, so the first instance is number 1. A change made at the last
          // instance gets a stretch of 0 and does not affect the average.
          ++instance;
          // Tags must come from kClasses, as read_corpus ensures, because the position is used
          // directly as a column.
          model.update(class_position(sentence.tags[i]), guess, features, instance);
          guess_tag = kClasses[guess];
        }
        // The history carries the model's own guesses, as it will when tagging.
        prev2 = prev;
        // Must follow the shift into prev2, or both would hold the newest tag.
        prev = guess_tag;
      }
    }
  }

  ModelTexts texts;
  for (std::size_t c = 0; c < kClassCount; ++c) {
    if (c) texts.classes.append("\r\n");
    texts.classes.append(kClasses[c]);
  }

  texts.weights.append("{");
  bool first_feature = true;
  for (const auto& [feature, weights] : model.averaged(instance)) {
    std::string members;
    for (std::size_t c = 0; c < kClassCount; ++c) {
      // Rounding comes before the zero test, so 0.0004 is left out and "-0" is not written. An
      // omitted weight stands for zero.
      const double w = std::round(weights[c] * 1000.0) / 1000.0;
      if (w == 0.0) continue;
      if (!members.empty()) members.append(", ");
      append_json_string(members, kClasses[c]);
      members.append(": ");
      append_weight(members, w);
    }
    // A feature whose weights all rounded away is dropped before the separator is written, which
    // keeps the commas right.
    if (members.empty()) continue;
    texts.weights.append(first_feature ? "\n" : ",\n");
    first_feature = false;
    append_json_string(texts.weights, feature);
    texts.weights.append(": {");
    texts.weights.append(members);
    texts.weights.append("}");
  }
  texts.weights.append("\n}\n");

  texts.tags.append("{");
  bool first_word = true;
  for (const auto& [word, tag] : dictionary) {
    texts.tags.append(first_word ? "\n" : ",\n");
    first_word = false;
    append_json_string(texts.tags, word);
    texts.tags.append(": ");
    append_json_string(texts.tags, tag);
  }
  // With no dictionary words the text is still a valid empty object.
  texts.tags.append("\n}\n");
  return texts;
}

}  // namespace tokenizer_english::trainer
