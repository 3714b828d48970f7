/*
 * Checks find_dates token by token, then the conversion of a found date into the era date numbers
 * that open and close a range. Most tests are tables of texts with their wanted results, and the
 * text of a failing row is put into the message by SCOPED_TRACE. Character positions are stated in
 * the rows, while byte positions in the large table are checked by cutting the span out of the
 * text and comparing it with the token's own parts. The smaller tests pin exact byte offsets,
 * fractions and the order of the era table.
 */
#include "law-links/numerals/date_matcher.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace numerals::date_matcher {
namespace {

using N = NumberNotation;

// One expected token: a numeral when precision is 0.
struct Want {
  // The rows below fill these members by position, so a change in their order changes what each
  // row means.
  std::int64_t value;
  std::size_t char_start, char_len;
  std::uint8_t precision = 0;
  std::int32_t era_digit = 0;
  // As in DateToken, -1 marks an absent month or day, while 0 is the year of a numeral.
  std::int64_t year = 0, month = -1, day = -1;
  std::string era_text = {}, year_text = {}, month_text = {}, day_text = {};
  // Last in the struct, so a row with another notation has to spell out its month and day texts,
  // even as "".
  N kind = N::FullWidthDigits;
};

// Leaves precision, era and year at 0, month and day at -1 and all texts empty, which is what a
// token that is no date must hold.
Want numeral(std::int64_t value, std::size_t start, std::size_t len, N kind = N::FullWidthDigits) {
  Want w{value, start, len};
  w.kind = kind;
  return w;
}

TEST(FindDates, Tokens) {
  struct Case {
    std::string text;
    std::vector<Want> want;  // empty: no tokens at all
  };
  // The year 123456789012345678 fits in 64 bits but its product with 10000 does not, so that row
  // wants a saturated value beside an exact year.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // For the first row the value is 5 × 1000000 + 3 × 10000 + 12 × 100 + 1 = 5031201. A part out of
  // range ends the date before it and comes back as a numeral: 13 before 月 leaves 2019年 as a year
  // alone, followed by the numeral 13. A tab breaks a date where a space does not, and 元年 without
  // an era name gives no token.
  const std::vector<Case> cases = {
      {"令和３年１２月１日", {{5031201, 0, 9, 3, 5, 3, 12, 1, "令和", "３年", "１２月", "１日"}}},
      {"令和 ３ 年 １２ 月", {{5031200, 0, 11, 2, 5, 3, 12, -1, "令和 ", "３ 年", "１２ 月"}}},
      {"令和\t３年", {{30000, 3, 2, 1, 0, 3, -1, -1, "", "３年"}}},
      {"令和３年\t１２月", {{5030000, 0, 4, 1, 5, 3, -1, -1, "令和", "３年"}, numeral(12, 5, 2)}},
      {"平成元年４月", {{4010400, 0, 6, 2, 4, 1, 4, -1, "平成", "元年", "４月", "", N::KanjiNumerals}}},
      {"令和　元年", {{5010000, 0, 5, 1, 5, 1, -1, -1, "令和　", "元年", "", "", N::KanjiNumerals}}},
      {"元年", {}},
      {"元年３月", {numeral(3, 2, 1)}},
      {"2019年13月", {{20190000, 0, 5, 1, 0, 2019, -1, -1, "", "2019年", "", "", N::AsciiDigits},
                      numeral(13, 5, 2, N::AsciiDigits)}},
      {"３年", {{30000, 0, 2, 1, 0, 3, -1, -1, "", "３年"}}},
      {"昭和65年", {{3650000, 0, 5, 1, 3, 65, -1, -1, "昭和", "65年", "", "", N::AsciiDigits}}},
      {"H31年4月30日", {{4310430, 0, 9, 3, 4, 31, 4, 30, "H", "31年", "4月", "30日", N::AsciiDigits}}},
      {"令3年", {{5030000, 0, 3, 1, 5, 3, -1, -1, "令", "3年", "", "", N::AsciiDigits}}},
      {"令和３年１月３２日", {{5030100, 0, 6, 2, 5, 3, 1, -1, "令和", "３年", "１月"}, numeral(32, 6, 2)}},
      {"令和３年0月", {{5030000, 0, 4, 1, 5, 3, -1, -1, "令和", "３年"}, numeral(0, 4, 1, N::AsciiDigits)}},
      {"第３条の２", {numeral(3, 1, 1), numeral(2, 4, 1)}},
      {"規定による", {}},
      {"", {}},
      {"年３月", {numeral(3, 1, 1)}},
      {"令和３年３年", {{5030000, 0, 4, 1, 5, 3, -1, -1, "令和", "３年"}, {30000, 4, 2, 1, 0, 3, -1, -1, "", "３年"}}},
      {"平成三年及び令和二年五月に",
       {{4030000, 0, 4, 1, 4, 3, -1, -1, "平成", "三年", "", "", N::KanjiDigits},
        {5020500, 6, 6, 2, 5, 2, 5, -1, "令和", "二年", "五月", "", N::KanjiDigits}}},
      {"123456789012345678年",
       {{kMax, 0, 19, 1, 0, 123456789012345678, -1, -1, "", "123456789012345678年", "", "", N::AsciiDigits}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = find_dates(c.text);
    // No tokens must mean an empty optional, not an empty list; the continue also keeps the code
    // below from reading it.
    if (c.want.empty()) {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    ASSERT_TRUE(got.has_value());
    // Equal sizes are needed before the loop indexes both lists; a failed ASSERT leaves the whole
    // test, so later rows are not run.
    ASSERT_EQ(got->size(), c.want.size());
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      const DateToken& g = (*got)[i];
      const Want& w = c.want[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(g.value, w.value);
      EXPECT_EQ(g.char_start, w.char_start);
      EXPECT_EQ(g.char_len, w.char_len);
      EXPECT_EQ(g.precision, w.precision);
      EXPECT_EQ(g.era_digit, w.era_digit);
      EXPECT_EQ(g.year, w.year);
      EXPECT_EQ(g.month, w.month);
      EXPECT_EQ(g.day, w.day);
      EXPECT_EQ(g.era_text, w.era_text);
      EXPECT_EQ(g.year_text, w.year_text);
      EXPECT_EQ(g.month_text, w.month_text);
      EXPECT_EQ(g.day_text, w.day_text);
      EXPECT_EQ(g.kind, w.kind);
      // The byte span holds exactly the token's characters.
      const std::string_view text = c.text;
      // Has to come before substr, which throws for a start beyond the end and silently shortens a
      // span that is too long.
      ASSERT_LE(g.byte_start + g.byte_len, text.size());
      const std::string_view bytes = text.substr(g.byte_start, g.byte_len);
      if (g.precision > 0) {
        // The part after the year is copied from the text itself, so this compares the era and
        // year texts with the front of the span.
        EXPECT_EQ(bytes, g.era_text + g.year_text +
                             std::string(text.substr(g.byte_start + g.era_text.size() + g.year_text.size(),
                                                     bytes.size() - g.era_text.size() - g.year_text.size())));
        // The span must end with the last part the date has: the day, else the month, else the
        // year. Blanks or text after that part do not belong to it.
        EXPECT_TRUE(bytes.ends_with(g.day_text.empty() ? (g.month_text.empty() ? g.year_text : g.month_text)
                                                       : g.day_text));
      }
    }
  }
}

TEST(FindDates, FractionsAreReadOnlyOutsideDates) {
  // The first pass reads 1.5 as 1 and 5; the numerals after the date are
  // read again with their fractions.
  const auto got = find_dates("令和３年において1.5倍");
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].precision, 1);
  EXPECT_EQ((*got)[1].value, 1);
  EXPECT_EQ((*got)[1].fraction, std::optional<std::string>("5"));
  // Eight characters stand before the numeral, each three bytes long in UTF-8, hence byte 24.
  EXPECT_EQ((*got)[1].char_start, 8u);
  EXPECT_EQ((*got)[1].byte_start, 24u);
}

TEST(FindDates, BytePositionsAfterAsciiText) {
  const auto got = find_dates("ab2019年5月1日から");
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 1u);
  // Both offsets are 2 because a and b take one byte each; the token's own length still differs,
  // with 15 bytes for 10 characters.
  EXPECT_EQ((*got)[0].char_start, 2u);
  EXPECT_EQ((*got)[0].byte_start, 2u);
  EXPECT_EQ((*got)[0].byte_len, std::string_view("2019年5月1日").size());
  EXPECT_EQ((*got)[0].value, 20190501);
}

TEST(DateToken, EraDateAsStartAndEnd) {
  struct Case {
    std::string text;
    std::int64_t start, end;
  };
  // A western year is counted from the era's first year: 1990 is 1990 - 1989 + 1 = 2 of 平成. The
  // day of the change decides only when it is given, so 1868年 and 1868年10月 belong to 明治 but
  // 1868年10月22日 gives -1. Without an era name ３年 is the western year 3, long before 明治.
  const std::vector<Case> cases = {
      {"平成３年", 4030000, 4039999},
      {"1990年4月", 4020400, 4020499},
      {"令和３年１２月１日", 5031201, 5031201},
      {"３年", -1, -1},
      {"1867年", -1, -1},
      {"1868年", 1010000, 1019999},
      {"1868年10月", 1011000, 1011099},
      {"1868年10月22日", -1, -1},
      {"1868年10月23日", 1011023, 1011023},
      {"1989年1月7日", 3640107, 3640107},
      {"1989年1月8日", 4010108, 4010108},
      {"2019年4月30日", 4310430, 4310430},
      {"2019年5月1日", 5010501, 5010501},
      {"2118年", 51000000, 51009999},  // era year 100: the era digit moves up a place
      {"2119年", -1, -1},
      {"明治45年7月29日", 1450729, 1450729},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = find_dates(c.text);
    ASSERT_TRUE(got.has_value());
    // A numeral would give -1 as well, so the rows that want -1 prove something only if the token
    // is a date.
    ASSERT_EQ(got->front().precision > 0, true);
    EXPECT_EQ(got->front().to_era_date_number(true), c.start);
    EXPECT_EQ(got->front().to_era_date_number(false), c.end);
  }
  DateToken number;
  number.precision = 0;
  EXPECT_EQ(number.to_era_date_number(true), -1);
}

TEST(DateToken, EraTableNewestFirst) {
  const auto& eras = era_table();
  ASSERT_EQ(eras.size(), 5u);
  EXPECT_EQ(eras.front().name, "令和");
  EXPECT_EQ(eras.front().era_digit, 5);
  // The order counts in this comparison: 令 is also the beginning of 令和, so the longer form has to
  // be tried first.
  EXPECT_EQ(eras.front().aliases, (std::vector<std::string>{"令和", "令", "R"}));
  EXPECT_EQ(eras.front().start_year, 2019);
  EXPECT_EQ(eras.front().start_month, 5);
  EXPECT_EQ(eras.front().start_day, 1);
  EXPECT_EQ(eras.back().name, "明治");
  EXPECT_EQ(eras.back().era_digit, 1);
}

}  // namespace
}  // namespace numerals::date_matcher
