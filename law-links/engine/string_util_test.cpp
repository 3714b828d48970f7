/*
 * Checks the character helpers against hand-written tables of input and expected answer. Bracket
 * and search positions count decoded characters, so UTF-8 text goes through decode_chars first and
 * a three-byte kanji moves an index by one, not three. The match_bracket table comes first in
 * importance, because the one-pass Brackets class is then tested for agreement with match_bracket
 * rather than against numbers of its own. The tests share no state and can run in any order.
 */
#include "law-links/engine/string_util.hpp"

#include <gtest/gtest.h>

#include <string>

#include "law-links/numerals/text_util.hpp"

namespace law_links::utils::string_util {
namespace {

using numerals::text_util::decode_chars;

// Voicing splits the two scripts: hiragana が stays in class 0 like its unvoiced form, while
// katakana ガ falls to 2 although カ is 1.
TEST(StringUtil, KanaClass) {
  struct Case {
    char32_t c;
    int cls;
  } cases[] = {
      {U'イ', 1}, {U'ｲ', 1}, {U'ｰ', 1}, {U'ァ', 1}, {U'カ', 1}, {U'ッ', 1}, {U'ン', 1}, {U'ヲ', 1}, {U'、', 1},
      {U'。', 1}, {U'「', 1}, {U'」', 1}, {U'・', 1}, {U'ー', 1}, {U'゛', 1},
      {U'い', 0}, {U'が', 0}, {U'ぢ', 0}, {U'づ', 0}, {U'ど', 0}, {U'ば', 0}, {U'ぱ', 0}, {U'ぽ', 0}, {U'ゃ', 0},
      {U'っ', 0}, {U'ん', 0}, {U'を', 0},
      {U'ガ', 2}, {U'パ', 2}, {U'ヴ', 2}, {U'ヮ', 2}, {U'ヰ', 2}, {U'ヱ', 2}, {U'ゐ', 2}, {U'ゑ', 2}, {U'ゎ', 2},
      {U'一', 2}, {U'1', 2}, {U'a', 2}, {U'１', 2}, {U',', 2}, {U' ', 2}, {0x3000, 2},
  };
  // The cast makes a failure print the character's numeric code; C++20 streams do not accept a
  // char32_t directly.
  for (const auto& c : cases) EXPECT_EQ(kana_class(c.c), c.cls) << static_cast<std::uint32_t>(c.c);
}

TEST(StringUtil, MatchBracket) {
  struct Case {
    std::string text;
    std::int32_t start;
    char32_t open;
    std::int32_t want;
  } cases[] = {
      {"（（甲）乙）", 0, U'（', 5},
      {"（甲", 0, U'（', -1},
      {"（（甲）", 0, U'（', -1},        // the outer bracket is never closed
      {"（甲）（乙）", 3, U'（', 5},     // from the second opening
      {"甲）乙）", -1, U'（', 1},        // no start: the first free closing
      {"（甲）乙）", -1, U'（', 4},      // an opening from index 0 takes the first closing
      {"「「」」", 0, U'「', 3},
      {"(a(b)c)", 0, U'(', 6},
      {"〔（〕）", 0, U'〔', 2},          // other brackets do not count
      {"［［］］", 0, U'［', 3},
      {"｛｝", 0, U'｛', 1},
      {"<a>", 0, U'<', -1},            // no partner
      {"", 0, U'（', -1},
      {"（）", 5, U'（', -1},             // start beyond the text
  };
  for (const auto& c : cases)
    EXPECT_EQ(match_bracket(decode_chars(c.text), c.start, c.open), c.want) << c.text << " from " << c.start;
}

// The openings fill indexes 0 to 99999 and the closings 100000 to 199999, so the outermost bracket
// closes at the very last index. A matcher that recursed once per nested bracket could exhaust the
// stack at this depth.
TEST(StringUtil, MatchBracketDeepNestingIsLinear) {
  std::u32string text(100000, U'「');
  text.append(100000, U'」');
  EXPECT_EQ(match_bracket(text, 0, U'「'), 199999);
  EXPECT_EQ(match_bracket(std::u32string(100000, U'「'), 0, U'「'), -1);
}

// The one-pass matcher answers as match_bracket does from every opening
// bracket of every pair, nested, interleaved with other pairs, unclosed.
TEST(StringUtil, BracketsAnswerAsMatchBracket) {
  const char* texts[] = {
      "水道法（以下「法」という。（注））第五条",
      "a(b（c「d〔e［f｛g｝h］i〕j」k）l)m",
      "〔〔〕〕［］［｛｛｝",
      "（「）」",
      "((（",
      "」）)〕］｝",
  };
  for (const char* text : texts) {
    const std::u32string chars = decode_chars(text);
    const Brackets brackets(chars);
    // Asks at every index, not just at openings: for a letter or a closing bracket match_bracket
    // is given a character without a partner and answers -1, and Brackets must hold -1 there too.
    for (std::size_t i = 0; i < chars.size(); ++i) {
      const std::int32_t want = match_bracket(chars, static_cast<std::int32_t>(i), chars[i]);
      EXPECT_EQ(brackets.match(i), want) << text << " at " << i;
    }
  }
}

TEST(StringUtil, Searches) {
  // The indexes are 甲 0, の 1, 乙 2, と 3, 甲 4, の 5, 丙 6. The second 甲の covers 4 and 5, so
  // rfind_until needs an end of at least 5 to return 4; with end 4 it falls back to 0.
  const std::u32string text = decode_chars("甲の乙と甲の丙");
  struct Case {
    std::string name;
    std::int32_t got;
    std::int32_t want;
  } cases[] = {
      {"find first", find_from(text, U"甲の", 0), 0},
      {"find after", find_from(text, U"甲の", 1), 4},
      {"find none", find_from(text, U"丁", 0), -1},
      {"find negative start", find_from(text, U"乙", -3), 2},
      {"find past end", find_from(text, U"甲", 9), -1},
      {"find empty word", find_from(text, U"", 3), 3},
      {"find empty word at end", find_from(text, U"", 7), -1},
      {"rfind within end", rfind_until(text, U"甲の", 6), 4},
      {"rfind word must fit", rfind_until(text, U"甲の", 4), 0},
      {"rfind exact fit", rfind_until(text, U"甲の", 5), 4},
      {"rfind none", rfind_until(text, U"丁", 6), -1},
      {"rfind end beyond text", rfind_until(text, U"丙", 100), 6},
      {"rfind negative end", rfind_until(text, U"甲", -1), -1},
      {"rfind empty word", rfind_until(text, U"", 2), 2},
      {"char from", find_char_from(text, 1, U'甲'), 4},
      {"char from start", find_char_from(text, 0, U'甲'), 0},
      {"char none", find_char_from(text, 5, U'乙'), -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(StringUtil, CommasToIdeographic) {
  EXPECT_EQ(commas_to_ideographic("甲,乙，丙、丁"), "甲、乙、丙、丁");
  EXPECT_EQ(commas_to_ideographic(""), "");
  EXPECT_EQ(commas_to_ideographic(",,"), "、、");
  // Every replacement is one character for one.
  const std::string before = "地方自治法,第一条，第二項";
  // Counts characters because bytes differ: in UTF-8 "," takes one byte and "、" three. Here both
  // sides decode to 13 characters, which lets positions found in the converted text be used on the
  // source text.
  EXPECT_EQ(decode_chars(commas_to_ideographic(before)).size(), decode_chars(before).size());
}

TEST(StringUtil, StartsWithAny) {
  const std::vector<std::string> words{"同法", "同条"};
  EXPECT_TRUE(starts_with_any("同条第二項", words));
  EXPECT_FALSE(starts_with_any("前条", words));
  EXPECT_FALSE(starts_with_any("", words));
  EXPECT_FALSE(starts_with_any("同", words));
  // An empty word matches whatever non-empty text it is given, yet the next check shows that empty
  // text fails even then.
  EXPECT_TRUE(starts_with_any("何でも", {"x", ""}));
  EXPECT_FALSE(starts_with_any("", {""}));
  EXPECT_FALSE(starts_with_any("何でも", {}));
}

}  // namespace
}  // namespace law_links::utils::string_util
