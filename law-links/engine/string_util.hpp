// Character-level text helpers of the linking engine: kana classes, bracket
// matching and searches forward and backward. Positions and lengths count
// characters (Unicode scalar values); a search that finds nothing answers -1.
// The searches work on decoded characters (text_util::decode_chars or
// CharText), so a caller that searches one text many times decodes it once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace law_links::utils::string_util {

// 1 for katakana (full- or half-width, small ones, ー and the punctuation
// 、 。 「 」 ゛ ゜ ・), 0 for hiragana (voiced ones read without their
// mark), 2 for anything else (kanji, digits, letters, voiced katakana, ゐ ゑ ゎ,
// ヮ ヰ ヱ ヴ).
int kana_class(char32_t c);

// The index of the closing partner of `open` that closes the bracket opened
// at `start` (or, with `start` -1, the first closing partner that is not
// taken by an opening after index 0), counting the `open` characters nested
// in between. Pairs: () 「」 〔〕 （） ［］ ｛｝; any other `open` gives -1, as
// does a bracket that is never closed.
std::int32_t match_bracket(std::u32string_view text, std::int32_t start, char32_t open);

// The matching closing bracket of every opening bracket of a text (the pairs
// of match_bracket), found in one pass: the same answer match_bracket gives
// from that opening bracket (only brackets of the same pair count), without
// a scan per question.
class Brackets {
 public:
  explicit Brackets(std::u32string_view text);
  // The closing partner of the opening bracket at `i`; -1 when never closed.
  std::int32_t match(std::size_t i) const { return i < match_.size() ? match_[i] : -1; }

 private:
  std::vector<std::int32_t> match_;
};

// The first index >= `start` at which `word` occurs. An empty word is found
// at `start` when `start` is inside the text. A negative start counts as 0.
std::int32_t find_from(std::u32string_view text, std::u32string_view word, std::int32_t start);

// The last index i <= `end` at which `word` occurs and ends at or before
// index end + 1 (so the whole word lies within [0, end]). An end beyond the
// text counts as its last index; a negative end finds nothing.
std::int32_t rfind_until(std::u32string_view text, std::u32string_view word, std::int32_t end);

// The first index >= `start` holding `c`.
std::int32_t find_char_from(std::u32string_view text, std::int32_t start, char32_t c);

// A copy with every "," and "，" replaced by "、"; character positions stay.
std::string commas_to_ideographic(std::string_view text);

// The text is not empty and starts with one of the words (an empty word
// always matches).
bool starts_with_any(std::string_view text, const std::vector<std::string>& words);

}  // namespace law_links::utils::string_util
