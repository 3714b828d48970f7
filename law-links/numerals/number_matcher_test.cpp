/*
 * Runs tables of short texts through the numeral scan and compares the value, span, notation and
 * fraction of each match. The first four tests share expect_matches, which calls find_numbers and
 * works out the expected byte span from the character span; the last three call the other entry
 * points directly. Many rows are near pairs in which one changed character decides whether the
 * scan joins, splits or refuses a numeral.
 */
#include "law-links/numerals/number_matcher.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "law-links/numerals/text_util.hpp"

namespace numerals::number_matcher {
namespace {

using N = NumberNotation;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// One expected match. Rows fill it by position, so the member order matters. Byte fields are
// absent because expect_matches derives them, and the default makes a four-value row assert that
// no fraction was reported.
struct Want {
  std::int64_t value;
  std::size_t char_start;
  std::size_t char_len;
  N kind;
  std::optional<std::string> fraction = std::nullopt;
};

// An empty want stands for an absent result; an empty vector from find_numbers would fail.
struct Case {
  std::string text;
  bool with_fraction;
  std::vector<Want> want;
};

// Every match's byte span must cover exactly its characters.
void expect_matches(const Case& c) {
  SCOPED_TRACE(c.text);
  const auto got = find_numbers(c.text, c.with_fraction);
  if (c.want.empty()) {
    EXPECT_FALSE(got.has_value());
    return;
  }
  // Both assertions return from this helper only, which guards the indexing below and still lets
  // later rows run.
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), c.want.size());
  for (std::size_t i = 0; i < c.want.size(); ++i) {
    const auto& g = (*got)[i];
    const auto& w = c.want[i];
    EXPECT_EQ(g.value, w.value) << i;
    EXPECT_EQ(g.char_start, w.char_start) << i;
    EXPECT_EQ(g.char_len, w.char_len) << i;
    EXPECT_EQ(g.kind, w.kind) << i;
    EXPECT_EQ(g.fraction, w.fraction) << i;
    // Bytes and characters differ: 第十二条 matches at character 1 for 2 characters, which is byte 3
    // for 6 bytes, as each of these kanji takes three bytes in UTF-8.
    EXPECT_EQ(g.byte_start, text_util::char_to_byte_index(c.text, g.char_start)) << i;
    EXPECT_EQ(g.byte_start + g.byte_len, text_util::char_to_byte_index(c.text, g.char_start + g.char_len)) << i;
  }
}

TEST(NumberMatcher, DigitRuns) {
  // The first digit sets the notation when ASCII and full-width digits mix, while a kanji digit
  // after them starts a new numeral. An ASCII comma groups (1,234), a full-width comma splits
  // (１，２３４ gives 1 and 234) and a full-width full stop joins (１．５ gives 15). A run ends after 18
  // digits, so 20 digits come out as 18 and 2.
  const std::vector<Case> cases = {
      {"第十二条", false, {{12, 1, 2, N::KanjiNumerals}}},
      {"１２３", false, {{123, 0, 3, N::FullWidthDigits}}},
      {"1１", false, {{11, 0, 2, N::AsciiDigits}}},
      {"１1", false, {{11, 0, 2, N::FullWidthDigits}}},
      {"1一", false, {{1, 0, 1, N::AsciiDigits}, {1, 1, 1, N::KanjiDigits}}},
      {"12三", false, {{12, 0, 2, N::AsciiDigits}, {3, 2, 1, N::KanjiDigits}}},
      {"1,234", false, {{1234, 0, 5, N::AsciiGrouped}}},
      {"1,,2", false, {{1, 0, 1, N::AsciiDigits}, {2, 3, 1, N::AsciiDigits}}},
      {"1,", false, {{1, 0, 1, N::AsciiDigits}}},
      {"１，２３４", false, {{1, 0, 1, N::FullWidthDigits}, {234, 2, 3, N::FullWidthDigits}}},
      {"１．５", false, {{15, 0, 3, N::FullWidthGrouped}}},
      {"一．二", false, {{12, 0, 3, N::KanjiGrouped}}},
      {"二〇一九", false, {{2019, 0, 4, N::KanjiDigits}}},
      {"一九九九年", false, {{1999, 0, 4, N::KanjiDigits}}},
      {"〇", false, {{0, 0, 1, N::KanjiDigits}}},
      {"零", false, {{0, 0, 1, N::Zero}}},
      {"零一", false, {{0, 0, 1, N::Zero}, {1, 1, 1, N::KanjiDigits}}},
      {"ab１２", false, {{12, 2, 2, N::FullWidthDigits}}},
      {"12345678901234567890", false, {{123456789012345678, 0, 18, N::AsciiDigits}, {90, 18, 2, N::AsciiDigits}}},
      {"12千", false, {{12, 0, 2, N::AsciiDigits}, {1000, 2, 1, N::KanjiNumerals}}},
      {"12345万", false, {{12345, 0, 5, N::AsciiDigits}}},
  };
  for (const auto& c : cases) expect_matches(c);
}

TEST(NumberMatcher, MyriadAndUnits) {
  // A one-digit group may run on into small units: 1万2千 is 10000 + 2 × 1000 = 12000, whereas 12万3千
  // stops at 120003 and leaves 千 to be read as 1000. After 万 at most four digits are taken, so
  // 1万12345 gives 11234 and then 5. The units out of order in １万２億 still give one match over the
  // whole text, with value -1.
  const std::vector<Case> cases = {
      {"３万", false, {{30000, 0, 2, N::FullWidthMyriad}}},
      {"1億2345万6789", false, {{123456789, 0, 11, N::AsciiMyriad}}},
      {"１２３４万５６７８", false, {{12345678, 0, 9, N::FullWidthMyriad}}},
      {"一二万", false, {{120000, 0, 3, N::KanjiMyriad}}},
      {"1,234万", false, {{12340000, 0, 6, N::AsciiMyriad}}},
      {"1万12345", false, {{11234, 0, 6, N::AsciiMyriad}, {5, 6, 1, N::AsciiDigits}}},
      {"１万２億", false, {{-1, 0, 4, N::FullWidthMyriad}}},
      {"1万1万", false, {{-1, 0, 4, N::AsciiMyriad}}},
      {"一億二千万", false, {{120000000, 0, 5, N::KanjiNumerals}}},
      {"1万2千", false, {{12000, 0, 4, N::AsciiUnits}}},
      {"12万3千", false, {{120003, 0, 4, N::AsciiMyriad}, {1000, 4, 1, N::KanjiNumerals}}},
      {"1万千", false, {{11000, 0, 3, N::AsciiUnits}}},
      // a chain of one-digit groups handed to the units reader, then read again from inside
      {"1万1万1万1千", false, {{10001, 0, 3, N::AsciiMyriad}, {11000, 4, 4, N::AsciiUnits}}},
      {"一万一万一万一万一千", false, {{10001, 0, 3, N::KanjiNumerals}, {10001, 4, 3, N::KanjiNumerals}, {1000, 8, 2, N::KanjiNumerals}}},
      {"二千十", false, {{2010, 0, 3, N::KanjiNumerals}}},
      {"百十", false, {{110, 0, 2, N::KanjiNumerals}}},
      {"十二万三千", false, {{123000, 0, 5, N::KanjiNumerals}}},
      {"千億", false, {{100000000000, 0, 2, N::KanjiNumerals}}},
      {"3千5百", false, {{3500, 0, 4, N::AsciiUnits}}},
      {"３千", false, {{3000, 0, 2, N::FullWidthUnits}}},
      {"十２", false, {{12, 0, 2, N::FullWidthUnits}}},
      {"5,千", false, {{5, 0, 1, N::AsciiMyriad}, {1000, 2, 1, N::KanjiNumerals}}},
      {"千23", false, {{1002, 0, 2, N::AsciiUnits}, {3, 2, 1, N::AsciiDigits}}},
      {"十千", false, {{10, 0, 1, N::KanjiNumerals}, {1000, 1, 1, N::KanjiNumerals}}},
      {"千万億", false, {{10000000, 0, 2, N::KanjiNumerals}}},
      {"十〇", false, {{10, 0, 1, N::KanjiNumerals}, {0, 1, 1, N::KanjiDigits}}},
      {"二十1", false, {{20, 0, 2, N::KanjiNumerals}, {1, 2, 1, N::AsciiDigits}}},
      {"〇千", false, {{1000, 1, 1, N::KanjiNumerals}}},
      {"万", false, {}},
      {"億", false, {}},
      {"第条", false, {}},
      {" 　\n", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) expect_matches(c);
}

TEST(NumberMatcher, Fractions) {
  // The fraction is kept as text so that leading zeros survive: 一.〇五 gives "05". ASCII and
  // full-width digits may mix across the point, but 1.五 splits into two numerals. １．５ stays 15
  // even with fractions on, because the full stop between full-width digits groups them, and in
  // 1.5.3 the second point ends the match.
  const std::vector<Case> cases = {
      {"1.5x", true, {{1, 0, 3, N::AsciiDigits, "5"}}},
      {"1.5x", false, {{1, 0, 1, N::AsciiDigits}, {5, 2, 1, N::AsciiDigits}}},
      {"1.25", true, {{1, 0, 4, N::AsciiDigits, "25"}}},
      {"1.５", true, {{1, 0, 3, N::AsciiDigits, "5"}}},
      {"1.五", true, {{1, 0, 1, N::AsciiDigits}, {5, 2, 1, N::KanjiDigits}}},
      {"一.〇五", true, {{1, 0, 4, N::KanjiDigits, "05"}}},
      {"千．五", true, {{1000, 0, 3, N::KanjiNumerals, "5"}}},
      {"千.5", true, {{1000, 0, 3, N::KanjiNumerals, "5"}}},
      {"３千．５", true, {{3000, 0, 4, N::FullWidthUnits, "5"}}},
      {"１．５", true, {{15, 0, 3, N::FullWidthGrouped}}},
      {"1,.5", true, {{1, 0, 1, N::AsciiDigits}, {5, 3, 1, N::AsciiDigits}}},
      {"1.5.3", true, {{1, 0, 3, N::AsciiDigits, "5"}, {3, 4, 1, N::AsciiDigits}}},
      {"3万.5", true, {{30000, 0, 4, N::AsciiMyriad, "5"}}},
      {"1.", true, {{1, 0, 1, N::AsciiDigits}}},
      // After 18 digits the full stop is a decimal point.
      {"123456789012345678．9", true, {{123456789012345678, 0, 20, N::AsciiDigits, "9"}}},
  };
  for (const auto& c : cases) expect_matches(c);
}

TEST(NumberMatcher, HugeValuesSaturate) {
  // The limit is 9223372036854775807. 千京 is 10^19 and saturates, while 九百二十二京 is 9.22 × 10^18,
  // just below the limit, and must stay exact.
  const std::vector<Case> cases = {
      {"9999京", false, {{kMax, 0, 5, N::AsciiMyriad}}},
      {"九千九百九十九京九千九百九十九兆", false, {{kMax, 0, 16, N::KanjiNumerals}}},
      {"千京", false, {{kMax, 0, 2, N::KanjiNumerals}}},
      {"九百二十二京", false, {{9220000000000000000, 0, 6, N::KanjiNumerals}}},
  };
  for (const auto& c : cases) expect_matches(c);
}

TEST(NumberMatcher, FirstNumber) {
  struct FirstCase {
    const char* text;
    bool anchored;
    std::optional<std::int64_t> value;
  };
  // An empty value expects no match. 〇千 tells the two modes apart: the numeral found is 千 at
  // character 1, so the anchored search refuses it.
  for (const auto& c : std::vector<FirstCase>{{"12条3", true, 12},
                                              {"第12条", true, std::nullopt},
                                              {"第12条", false, 12},
                                              {"〇千", true, std::nullopt},
                                              {"〇千", false, 1000},
                                              {"", false, std::nullopt},
                                              {"条", false, std::nullopt}}) {
    const auto m = find_first_number(c.text, false, c.anchored);
    EXPECT_EQ(m ? std::optional<std::int64_t>(m->value) : std::nullopt, c.value) << c.text << " " << c.anchored;
  }
}

TEST(NumberMatcher, WholeNumbers) {
  struct WholeCase {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // Units out of order are refused, so their -1 must not leak out as a value. 零 gives a present 0,
  // which callers must keep apart from no result.
  for (const auto& c : std::vector<WholeCase>{{" ３２ ", 32},
                                              {"　十二\t\n", 12},
                                              {"32条", std::nullopt},
                                              {"第32", std::nullopt},
                                              {"", std::nullopt},
                                              {"　", std::nullopt},
                                              {"１万２億", std::nullopt},
                                              {"1.5", std::nullopt},
                                              {"1 2", std::nullopt},
                                              {"零", 0},
                                              {"2147483648", 2147483648}})
    EXPECT_EQ(parse_whole_number(c.text), c.value) << c.text;
  // 2^31 - 1 is the largest value accepted; one more parses in the table above but is refused
  // here.
  EXPECT_EQ(is_whole_number("2147483647"), 2147483647);
  EXPECT_EQ(is_whole_number("2147483648"), std::nullopt);
  EXPECT_EQ(is_whole_number("前"), std::nullopt);
}

TEST(NumberMatcher, DigitsValue) {
  struct ValueCase {
    const char* text;
    std::int64_t value;
  };
  // Places count from the right: in 1億2345万6789 the digits 6789 fill places 0 to 3, 万 moves to
  // place 4 and 億 to place 8. In １万２億 the 2 already stands at place 8 when 万 asks for place 4,
  // hence -1.
  for (const auto& c : std::vector<ValueCase>{{"1億2345万6789", 123456789},
                                              {"１万２億", -1},
                                              {"零一", 0},
                                              {"〇", 0},
                                              {"1,234", 1234},
                                              {"1万", 10000},
                                              {"万万1", 1},
                                              {"", 0},
                                              {"9999999999999999999999", kMax}})
    EXPECT_EQ(digits_value(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace numerals::number_matcher
