// Averaged-perceptron part-of-speech tagger for English word lists. The model
// is three texts: a JSON object of weights per feature text and tag, the class
// list (one tag a line) and a JSON tag dictionary for words whose tag is taken
// without scoring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/result/result.hpp"

namespace tokenizer_english::perceptron {

// One tagged word. `word` views the caller's word; `tag` views the model's
// class list and stays valid as long as the tagger.
struct TaggedWord {
  std::string_view word;
  std::string_view tag;

  friend bool operator==(const TaggedWord&, const TaggedWord&) = default;
};

// Context texts around the words of a list.
inline constexpr std::string_view kStart = "-START-";
inline constexpr std::string_view kStart2 = "-START2-";
inline constexpr std::string_view kEnd = "-END-";
inline constexpr std::string_view kEnd2 = "-END2-";

// The form a word takes in the context list: "!HYPHEN" for a word with an
// inner hyphen, "!YEAR" for a four-byte unsigned integer, "!DIGITS" for a word
// that starts with a digit, otherwise the word itself.
std::string_view normalize(std::string_view word);

// The suffix feature of a text: its last three bytes when it is longer than
// three bytes, else empty. When that cut would split a character, the last
// three characters are taken instead.
std::string_view suffix3(std::string_view text);

// The 14 feature texts of the word at `index` of `words`, given the tags of
// the two words before it (`prev`, `prev2`; "-START-" and "-START2-" at the
// start of the list).
std::vector<std::string> feature_texts(std::span<const std::string_view> words, std::size_t index,
                                       std::string_view prev, std::string_view prev2);

class PerceptronTagger {
 public:
  // Builds the model from its three texts. Fails with a message naming the
  // text at fault when a text is not UTF-8 or not of the expected shape, when
  // the class list is empty, or when a weight does not fit a 32-bit float.
  static platform::Result<PerceptronTagger, std::string> load(std::string_view weights_text,
                                                                    std::string_view class_text,
                                                                    std::string_view tag_text);

  // Loads the model built into the program.
  static platform::Result<PerceptronTagger, std::string> load_built_in();

  // Reads the three texts from files and loads them.
  static platform::Result<PerceptronTagger, std::string> load_files(const std::string& weights_path,
                                                                          const std::string& classes_path,
                                                                          const std::string& tags_path);

  // One tagged word per word, in order. Never fails; the empty list gives the
  // empty list.
  std::vector<TaggedWord> tag(std::span<const std::string_view> words) const;

  const std::vector<std::string>& classes() const { return classes_; }
  std::size_t feature_count() const { return feature_rows_.size(); }
  std::size_t tag_dictionary_size() const { return tag_dictionary_.size(); }
  // A 64-bit fingerprint of the three texts the model was loaded from.
  std::uint64_t fingerprint() const { return fingerprint_; }

 private:
  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <class V>
  using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

  PerceptronTagger() = default;

  std::vector<std::string> classes_;
  // Feature text -> row in weights_ (classes_.size() floats per row).
  StringMap<std::uint32_t> feature_rows_;
  std::vector<float> weights_;
  // Word -> its tag.
  StringMap<std::string> tag_dictionary_;
  std::uint64_t fingerprint_ = 0;
};

}  // namespace tokenizer_english::perceptron
