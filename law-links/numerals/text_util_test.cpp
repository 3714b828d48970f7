/*
 * Pins down the rule that positions count characters while storage stays UTF-8 bytes, first for
 * lookups and slices, then for splitting, blanks and width conversion. The position cases mix
 * characters of one, three and four bytes, so a mix-up of the two units changes the answer. The
 * tests share no state and use EXPECT checks, so one failing case does not hide the ones after it.
 */
#include "law-links/numerals/text_util.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace numerals::text_util {
namespace {

TEST(TextUtil, CharacterPositions) {
  EXPECT_EQ(char_count(""), 0u);
  EXPECT_EQ(char_count("aあ𠀋"), 3u);
  EXPECT_EQ(char_to_byte_index("あいう", 1), 3u);
  // Character 5 lies past the three characters, so the result stops at the byte length 9, the same
  // value as for character 3, the end itself.
  EXPECT_EQ(char_to_byte_index("あいう", 5), 9u);
  EXPECT_EQ(char_to_byte_index("あいう", 3), 9u);
  EXPECT_EQ(byte_to_char_index("あいう", 0), 0);
  EXPECT_EQ(byte_to_char_index("あいう", 6), 2);
  EXPECT_EQ(byte_to_char_index("あいう", 4), -1);
  EXPECT_EQ(byte_to_char_index("あいう", 9), -1);
  // The bytes are a at 0, 𠀋 at 1 to 4 and b at 5, so byte 5 starts character 2.
  EXPECT_EQ(byte_to_char_index("a𠀋b", 5), 2);
}

TEST(TextUtil, IllFormedBytesCountAsOneCharacterEach) {
  // The literal is broken before b because a hex escape takes every hex digit that follows, and b
  // is one. The bytes are a at 0, E3 at 1, 81 at 2, b at 3, 80 at 4 and あ at 5 to 7, so あ is both
  // byte 5 and character 5.
  const std::string text = "a\xE3\x81" "b\x80あ";  // a, truncated あ (2 bytes), b, stray byte, あ
  EXPECT_EQ(char_count(text), 6u);
  EXPECT_EQ(char_byte_lengths(text), (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 3}));
  EXPECT_EQ(byte_to_char_index(text, 5), 5);
  EXPECT_EQ(substring(text, 5, 6), "あ");
  EXPECT_EQ(decode_chars(text), (std::u32string{U'a', 0xFFFD, 0xFFFD, U'b', 0xFFFD, U'あ'}));
  std::string written;
  append_chars(written, U"a𠀋あ");
  EXPECT_EQ(written, "a𠀋あ");
}

TEST(TextUtil, Utf8Width) {
  struct Case {
    std::uint8_t byte;
    std::size_t width;
  };
  // The cases sit on both sides of each boundary. C0 and C1 could start only overlong forms, and
  // F5 and above would pass U+10FFFF, so they give 0 just as the continuation bytes 80 to BF do.
  for (const auto& c : std::vector<Case>{{0x00, 1}, {0x7F, 1}, {0x80, 0}, {0xBF, 0}, {0xC0, 0}, {0xC1, 0},
                                         {0xC2, 2}, {0xDF, 2}, {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF4, 4},
                                         {0xF5, 0}, {0xFF, 0}})
    EXPECT_EQ(utf8_width(c.byte), c.width) << int(c.byte);
}

TEST(TextUtil, ByteLengthsBetweenOffsets) {
  const std::string text = "aあ𠀋b";  // bytes 0 | 1-3 | 4-7 | 8
  EXPECT_EQ(char_byte_lengths(text), (std::vector<std::uint8_t>{1, 3, 4, 1}));
  // The end is exclusive and applies to where a character starts: b starts at byte 8 and is left
  // out.
  EXPECT_EQ(char_byte_lengths_between(text, 1, 8), (std::vector<std::uint8_t>{3, 4}));
  EXPECT_EQ(char_byte_lengths_between(text, 2, 100), (std::vector<std::uint8_t>{4, 1}));  // starts inside あ
  // あ starts at byte 1, inside the range, so its full length 3 is reported although its bytes run
  // past the end at 2.
  EXPECT_EQ(char_byte_lengths_between(text, 1, 2), (std::vector<std::uint8_t>{3}));
  EXPECT_TRUE(char_byte_lengths_between(text, 8, 8).empty());
  EXPECT_TRUE(char_byte_lengths_between(text, 20, 30).empty());
}

TEST(TextUtil, Substrings) {
  struct Case {
    const char* text;
    std::size_t from, to;
    const char* want;
  };
  // The second row has from greater than to, which must give an empty slice and not a
  // wrapped-around length.
  for (const auto& c : std::vector<Case>{{"あいうえ", 1, 3, "いう"},
                                         {"abc", 3, 1, ""},
                                         {"abc", 1, 1, ""},
                                         {"abc", 3, 5, ""},
                                         {"abc", 1, 99, "bc"},
                                         {"", 0, 1, ""}}) {
    EXPECT_EQ(substring(c.text, c.from, c.to), c.want) << c.text << " " << c.from << " " << c.to;
    EXPECT_EQ(substring_string(c.text, c.from, c.to), c.want);
  }
  EXPECT_EQ(substring_from("あいう", 1), "いう");
  EXPECT_EQ(substring_from("あいう", 3), "");
  EXPECT_EQ(skip_chars("あいう", 0), "あいう");
  EXPECT_EQ(skip_chars("あいう", 2), "う");
  EXPECT_EQ(skip_chars("あいう", 3), "");
  EXPECT_EQ(skip_chars("あいう", 7), "");
}

TEST(TextUtil, SplitLimits) {
  using V = std::vector<std::string>;
  struct Case {
    const char* text;
    const char* sep;
    std::int32_t limit;
    V want;
  };
  // Limit 0 drops empty parts at the end only: ":a" keeps its leading empty part, while ":" gives
  // two empty parts and loses both. With limit 3, "a:b:" keeps its last empty part, since a
  // positive limit drops nothing. An empty separator equals no character, so the text stays whole.
  const std::vector<Case> cases = {
      {"a:b:", ":", 0, {"a", "b"}},
      {"a::", ":", 0, {"a"}},
      {"a::", ":", -1, {"a", "", ""}},
      {"", ":", -1, {}},
      {"", ":", 3, {}},
      {":a", ":", 0, {"", "a"}},
      {":", ":", 0, {}},
      {"abc", ":", 0, {"abc"}},
      {"a:b:c", ":", 2, {"a", "b:c"}},
      {"a:b:c", ":", 1, {"a:b:c"}},
      {"a:b:", ":", 3, {"a", "b", ""}},
      {"a:b:c", ":", 9, {"a", "b", "c"}},
      {"一、二、", "、", 0, {"一", "二"}},
      {"a::b", "::", -1, {"a::b"}},  // a separator of two characters matches no character
      {"a:b", "", -1, {"a:b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.text, c.sep, c.limit), c.want) << c.text << " " << c.limit;
}

TEST(TextUtil, SplitAtIllFormedSeparatorComparesWholeCharacters) {
  // The stray byte 0x81 separates; the same byte inside あ (E3 81 82) does not.
  const std::string text = "あ\x81" "b";
  // A plain byte search would also find 81 in the middle of あ and cut that character apart, giving
  // three parts instead of two.
  EXPECT_EQ(split(text, "\x81", -1), (std::vector<std::string>{"あ", "b"}));
}

TEST(TextUtil, Blanks) {
  EXPECT_TRUE(is_blank(" "));
  EXPECT_TRUE(is_blank("　"));
  EXPECT_TRUE(is_blank("\r"));
  EXPECT_FALSE(is_blank("\t"));
  EXPECT_FALSE(is_blank("  "));
  EXPECT_FALSE(is_blank(""));

  // The ideographic space takes three bytes but counts as one character, so the tab is at index 1.
  EXPECT_EQ(skip_blanks("　\tb", 0), 1);  // tab is not blank
  EXPECT_EQ(skip_blanks("   ", 0), -1);
  EXPECT_EQ(skip_blanks("a  b", 1), 3);
  EXPECT_EQ(skip_blanks("ab", 5), -1);

  // x is 0, the space 1, the ideographic space 2 and 条 3; the result is an index into the whole
  // text, not a distance from the start position.
  EXPECT_EQ(find_char_after_blanks("x 　条", 1, "条"), 3);
  EXPECT_EQ(find_char_after_blanks("x 　項", 1, "条"), -1);
  EXPECT_EQ(find_char_after_blanks("x", 4, "x"), -1);
  EXPECT_EQ(find_char_after_blanks("x", 0, "x"), 0);

  std::string target = "old";
  EXPECT_FALSE(assign_non_empty(target, ""));
  EXPECT_EQ(target, "old");
  EXPECT_TRUE(assign_non_empty(target, "new"));
  EXPECT_EQ(target, "new");
}

TEST(TextUtil, HalfWidthToFullWidth) {
  struct Case {
    const char* in;
    const char* want;
  };
  // A voiced mark joins the letter before it only when that pair has a composed form, so ｶﾞｷ turns
  // three characters into two, while ｱﾞ keeps two. A mark with no letter before it becomes the
  // standalone full-width mark.
  for (const auto& c : std::vector<Case>{
           {"ｶﾞｷ", "ガキ"},
           {"ﾊﾟ", "パ"},
           {"ﾊﾞﾋﾟ", "バピ"},
           {"ｳﾞ", "ヴ"},
           {"ｱﾞ", "ア゛"},    // ｱ takes no voiced mark
           {"ｶﾟ", "カ゜"},    // ｶ takes no semi-voiced mark
           {"ﾞﾟ", "゛゜"},
           {"ｶ", "カ"},
           {"｡｢｣､･ｦｧｯｰﾝ", "。「」、・ヲァッーン"},
           {"abc 1!", "ａｂｃ　１！"},
           {"~\"'\\`", "￣”’￥‘"},
           {"ガ漢\n", "ガ漢\n"},
       })
    EXPECT_EQ(half_width_kana_to_full_width(c.in), c.want) << c.in;
}

TEST(TextUtil, ToHalfWidth) {
  struct Case {
    const char* in;
    bool with_hiragana;
    const char* want;
  };
  // The quotes, yen sign and overline in the fifth row are what half_width_kana_to_full_width
  // writes for the ASCII characters wanted here, so the two conversions must change together.
  for (const auto& c : std::vector<Case>{
           {"ガ", false, "ｶﾞ"},
           {"ぱ", false, "ぱ"},
           {"ぱ", true, "ﾊﾟ"},
           {"ＡＢ１　！", false, "AB1 !"},
           {"”’￥‘￣", false, "\"'\\`~"},
           {"＂＇＼｀～", false, "＂＇＼｀～"},  // their standard full-width forms stay
           {"ヴァッヮヰヱヵヶ", false, "ｳﾞｧｯﾜｲｴｶｹ"},
           {"ー、。「」・", false, "ー、。「」・"},
           {"ゔ", true, "ゔ"},
       })
    EXPECT_EQ(to_half_width(c.in, c.with_hiragana), c.want) << c.in;
}

TEST(TextUtil, EveryKatakanaRoundTripsThroughHalfWidth) {
  // ヮ ヰ ヱ ヵ ヶ have no half-width letter of their own and come back as ワ イ エ カ ケ.
  for (char32_t k = 0x30A1; k <= 0x30F6; ++k) {
    // These five would fail the comparison below by design, because their half-width form is that
    // of another letter: ヮ becomes ﾜ, which comes back as ワ.
    if (k == 0x30EE || k == 0x30F0 || k == 0x30F1 || k == 0x30F5 || k == 0x30F6) continue;
    std::string full;
    platform::text::append_utf8(full, k);
    // Passing false is enough because katakana converts whatever the hiragana flag says. The cast
    // makes a failure print the code point as a hex number.
    EXPECT_EQ(half_width_kana_to_full_width(to_half_width(full, false)), full) << std::hex << static_cast<std::uint32_t>(k);
  }
}

// The mapped range ends at ゔ (U+3094), so ゕ and ゖ, the next two code points, stay as they are even
// though katakana has ヵ and ヶ.
TEST(TextUtil, HiraganaToKatakana) {
  EXPECT_EQ(hiragana_to_katakana("ゔ"), "ヴ");
  EXPECT_EQ(hiragana_to_katakana("ぁあんゕゖ"), "ァアンゕゖ");
  EXPECT_EQ(hiragana_to_katakana("カナabc"), "カナabc");
}

}  // namespace
}  // namespace numerals::text_util
