// The English tokenizer: splits a line into runs of word characters and single
// other characters (white space makes no token), with eight feature fields per
// token: 0 holds a part-of-speech tag when tagging is on, 6 the singular form
// of the lower-cased token when lower-casing is on, every other field "*".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lint/tokenizer/english/perceptron.hpp"
#include "lint/core/tokenizer.hpp"
#include "platform/text/char_class.hpp"

namespace tokenizer_english {

class EnglishTokenizer final : public lint_core::Tokenizer {
 public:
  static constexpr std::string_view kTypeName = "english_tokenizer::EnglishTokenizer";
  static constexpr std::size_t kFeatureCount = 8;
  static constexpr std::size_t kTagFeature = 0;
  static constexpr std::size_t kSingularFeature = 6;
  static constexpr std::size_t kSingularCacheCapacity = 4096;
  // Bound on the estimated bytes of the singular cache's words and lists.
  static constexpr std::size_t kSingularCacheBytes = std::size_t{4} << 20;

  // Tagging off. This is how the service builds every English tokenizer
  // (with lower-casing on); it cannot fail.
  explicit EnglishTokenizer(bool lowercase = true);
  // Tagging on, with a loaded model.
  EnglishTokenizer(perceptron::PerceptronTagger tagger, bool lowercase);

  // With `pos_tagging` set, loads the built-in tagging model; malformed
  // built-in data stop the process with the loader's message. Without it
  // nothing is loaded and this cannot fail.
  static EnglishTokenizer create(bool pos_tagging, bool lowercase);

  std::string_view type_name() const override { return kTypeName; }
  std::string_view cache_settings() const override { return settings_; }
  // Never fails.
  lint_core::TokenizeResult tokenize(std::string_view text) override;

  bool pos_tagging() const { return tagger_.has_value(); }
  bool lowercase() const { return lowercase_; }

 private:
  std::optional<perceptron::PerceptronTagger> tagger_;
  bool lowercase_;
  std::string settings_;
};

// Character classes of the token pattern, with Unicode definitions: a word
// character is Alphabetic, a mark, a decimal digit, a connector punctuation
// or a join control; white space has the White_Space property. The table is
// shared with the regular-expression layer.
using platform::text::CharClass;

namespace detail {
using platform::text::non_ascii_class;
// Decodes the character at text[i] into *cp and returns its length in bytes.
// A byte that does not start a valid UTF-8 sequence gives length 1 and the
// byte's value; callers count it as one character of class Other.
std::size_t decode_slow(std::string_view text, std::size_t i, char32_t* cp);
}  // namespace detail

using platform::text::char_class;

// One match of the token pattern: a run of word characters, one other
// character, or a run of white space.
struct Segment {
  std::size_t byte_start;
  std::size_t byte_end;
  std::size_t char_start;  // code points before byte_start
  std::size_t char_count;  // code points in the segment
  CharClass cls;
};

// Walks the matches of the token pattern over `text` in order and calls
// `on_segment(const Segment&)` for each. A byte that does not start a valid
// UTF-8 sequence counts as one character of class Other.
template <class F>
void for_each_segment(std::string_view text, F&& on_segment) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  std::size_t chars = 0;
  auto next = [&](std::size_t at, CharClass* cls) -> std::size_t {
    auto b = static_cast<unsigned char>(text[at]);
    if (b < 0x80) {
      *cls = char_class(b);
      return 1;
    }
    char32_t cp;
    std::size_t len = detail::decode_slow(text, at, &cp);
    *cls = len == 1 ? CharClass::Other : detail::non_ascii_class(cp);
    return len;
  };
  while (i < n) {
    CharClass cls;
    const std::size_t start = i;
    const std::size_t char_start = chars;
    i += next(i, &cls);
    ++chars;
    if (cls != CharClass::Other) {
      while (i < n) {
        CharClass c2;
        const std::size_t len = next(i, &c2);
        if (c2 != cls) break;
        i += len;
        ++chars;
      }
    }
    on_segment(Segment{start, i, char_start, chars - char_start, cls});
  }
}

// Full Unicode lower-case mapping of `text` appended to `out` (final sigma
// included; pure ASCII is mapped byte-wise).
void append_lowercase(std::string& out, std::string_view text);

namespace detail {
// Entries in the process-wide singular cache, and how often it has had to
// compute a form since the process started.
std::size_t singular_cache_size();
std::size_t singular_cache_bytes();
std::uint64_t singular_cache_misses();
}  // namespace detail

}  // namespace tokenizer_english
