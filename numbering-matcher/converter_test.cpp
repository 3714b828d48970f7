/*
 * Checks the converters at their limits: accepted and refused texts, the largest values, and
 * labels that more than one notation could read. Tables of input and expected result drive the
 * larger tests, and a sweep over the kanji range ties output to parsing. The tests share no state
 * and can run in any order.
 */
#include "numbering-matcher/converter.hpp"

#include <gtest/gtest.h>

namespace numbering_matcher::converter {
namespace {

using Opt = std::optional<std::int32_t>;

TEST(ConverterTest, ParseNumber) {
  struct Case {
    std::string_view text;
    bool ignore_dots;
    Opt want;
  };
  // The expected values follow the order in parse_number: dots are dropped first, then come the
  // full-width, kanji and ASCII readings. ０１ fails the full-width test for its leading zero and
  // has no ASCII reading either. The repeated 千 adds up past 9999, the largest kanji value.
  const Case cases[] = {
      {"1.2", true, 12},          {"1.", true, 1},
      {".", true, std::nullopt},  {"1.2", false, std::nullopt},
      {"１２", true, 12},         {"０１", true, std::nullopt},
      {"１．２", true, std::nullopt},  // the full-width stop is not dropped
      {"2147483647", true, 2147483647},
      {"2147483648", true, std::nullopt}, {"２１４７４８３６４８", true, std::nullopt},
      {"-3", true, -3},           {"+7", true, 7},
      {"007", true, 7},           {"", true, std::nullopt},
      {"-", true, std::nullopt},  {" 1", true, std::nullopt},
      {"二十三", true, 23},        {"二三", true, 3},
      {"十十", true, 20},          {"千百十一", true, 1111},
      {"九千九百九十九", true, 9999}, {"千千千千千千千千千千", true, std::nullopt},
      {"一万", true, std::nullopt}, {"〇", true, std::nullopt},
      {"零", true, std::nullopt},  // 零 is no kanji number for the pattern
  };
  for (const auto& c : cases) EXPECT_EQ(parse_number(c.text, c.ignore_dots), c.want) << c.text;
}

TEST(ConverterTest, ParseKanjiAndFullwidth) {
  // parse_number refuses this text because is_kanji_number does not accept 零, but parse_kanji
  // called directly reads it as 0.
  EXPECT_EQ(parse_kanji("零"), 0);
  EXPECT_EQ(parse_kanji("百十"), 110);
  EXPECT_EQ(parse_kanji("十"), 10);
  EXPECT_EQ(parse_kanji(""), std::nullopt);
  EXPECT_EQ(parse_kanji("三a"), std::nullopt);
  EXPECT_EQ(parse_fullwidth("０７"), 7);  // leading zero accepted here
  EXPECT_EQ(parse_fullwidth(""), std::nullopt);
  EXPECT_EQ(parse_fullwidth("１2"), std::nullopt);
}

TEST(ConverterTest, KanjiRoundTripsEveryValue) {
  // The sweep meets a zero and a one in each decimal place, the two cases in which
  // kanji_from_value leaves characters out.
  for (std::uint32_t v = 1; v <= 9999; ++v) {
    auto text = kanji_from_value(v);
    // Must be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(text) << v;
    ASSERT_EQ(parse_kanji(*text), static_cast<std::int32_t>(v)) << *text;
  }
}

TEST(ConverterTest, KanjiFromValue) {
  const std::pair<std::uint32_t, std::optional<std::string>> cases[] = {
      {0, "零"},          {1, "一"},        {10, "十"},          {11, "十一"},
      {101, "百一"},      {110, "百十"},    {1000, "千"},        {1234, "千二百三十四"},
      {2005, "二千五"},   {9999, "九千九百九十九"}, {10000, std::nullopt},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(kanji_from_value(v), want) << v;
}

TEST(ConverterTest, FormatNumber) {
  EXPECT_EQ(format_number(12, NumType::HalfWidthDigits), "12");
  EXPECT_EQ(format_number(-5, NumType::HalfWidthDigits), "-5");
  EXPECT_EQ(format_number(12, NumType::FullWidthDigits), "１２");
  EXPECT_EQ(format_number(-5, NumType::FullWidthDigits), "-５");
  EXPECT_EQ(format_number(12, NumType::Kanji), "十二");
  // The kanji form has no sign: the cast to unsigned puts -5 over the limit, while the digit forms
  // above keep the minus.
  EXPECT_EQ(format_number(-5, NumType::Kanji), std::nullopt);
  EXPECT_EQ(format_number(12000, NumType::Kanji), std::nullopt);
  EXPECT_EQ(to_fullwidth_digits("a1-9"), "a１-９");
}

TEST(ConverterTest, DetectNumType) {
  EXPECT_EQ(detect_num_type(""), NumType::HalfWidthDigits);
  EXPECT_EQ(detect_num_type("12"), NumType::HalfWidthDigits);
  // Half-width is also the fallback, so this text gets it although parse_number finds no value in
  // it.
  EXPECT_EQ(detect_num_type("０１"), NumType::HalfWidthDigits);
  EXPECT_EQ(detect_num_type("１０"), NumType::FullWidthDigits);
  EXPECT_EQ(detect_num_type("十"), NumType::Kanji);
  EXPECT_EQ(detect_num_type("1.2"), NumType::HalfWidthDigits);
}

TEST(ConverterTest, RomanNumerals) {
  EXPECT_EQ(parse_roman("i"), 1);
  EXPECT_EQ(parse_roman("IV"), 4);
  EXPECT_EQ(parse_roman("Iv"), 4);
  EXPECT_EQ(parse_roman("XIX"), 19);
  EXPECT_EQ(parse_roman("xx"), 20);
  EXPECT_EQ(parse_roman("xxi"), std::nullopt);
  // The letter values would add up to 4, but this spelling is not among the listed numerals.
  EXPECT_EQ(parse_roman("IIII"), std::nullopt);
  EXPECT_EQ(parse_roman(" i"), std::nullopt);
  EXPECT_EQ(parse_roman("L"), std::nullopt);
  for (int v = 1; v <= 20; ++v) {
    static constexpr std::string_view table[] = {"i",  "ii",  "iii",  "iv",  "v",  "vi",  "vii",
                                                 "viii", "ix", "x",   "xi",  "xii", "xiii", "xiv",
                                                 "xv", "xvi", "xvii", "xviii", "xix", "xx"};
    // The table starts at index 0, so the numeral for v sits at v - 1.
    EXPECT_EQ(parse_roman(table[v - 1]), v);
  }
}

TEST(ConverterTest, KanaSeries) {
  EXPECT_EQ(iroha_index("イ"), 1);
  // iroha has 47 characters without ン, and aiueo has 46 without ヰ, so each series refuses a
  // character of the other.
  EXPECT_EQ(iroha_index("ス"), 47);
  EXPECT_EQ(iroha_index("ン"), std::nullopt);
  EXPECT_EQ(iroha_index("イロ"), std::nullopt);
  EXPECT_EQ(iroha_index(""), std::nullopt);
  EXPECT_EQ(aiueo_index("ア"), 1);
  EXPECT_EQ(aiueo_index("ン"), 46);
  EXPECT_EQ(aiueo_index("ヰ"), std::nullopt);
}

TEST(ConverterTest, ParseItemLabel) {
  // Rows that several readings could claim fix their order: i, V and x are taken as roman
  // numerals, while c falls through to its place in the alphabet. ア and ウ get their iroha
  // positions, 36 and 24, not their aiueo ones.
  const std::pair<std::string_view, Opt> cases[] = {
      {"  ", std::nullopt}, {"", std::nullopt}, {" 1", std::nullopt}, {"\u3000", std::nullopt},
      {"i", 1},             {"V", 5},           {"x", 10},          {"c", 3},
      {"Z", 26},            {"ab", std::nullopt}, {"イ", 1},         {"ア", 36},
      {"ウ", 24},           {"ン", 46},          {"ヰ", 25},          {"1.", 1},
      {"３", 3},            {"十二", 12},        {"ii", 2},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_item_label(text), want) << text;
}

}  // namespace
}  // namespace numbering_matcher::converter
