/*
 * Checks the written form of numbers in each notation, first for single values, then with
 * fractions, then inside whole texts, and last for the single-character converters. The text cases
 * also run the matcher, so their results depend on how it reads separators, points and units as
 * well as on the formatter. A change in the matcher can therefore fail tests here.
 */
#include "law-links/numerals/number_format.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace numerals::number_format {
namespace {

using N = NumberNotation;

// The leading "<" shows that the formatter appends instead of overwriting, and the closing ">"
// makes an empty result visible as "<>".
std::string one(std::int64_t value, N mode, std::optional<std::string_view> fraction = std::nullopt) {
  std::string out = "<";
  format_number(out, value, mode, fraction);
  return out + ">";
}

TEST(NumberFormat, EveryModeOfOneValue) {
  struct Case {
    N mode;
    const char* want;
  };
  // With eight significant digits the short form cannot apply, so the Units modes give the same
  // text as the Myriad modes. Zero falls back to plain ASCII digits.
  for (const auto& c : std::vector<Case>{
           {N::AsciiDigits, "<12345678>"},
           {N::AsciiGrouped, "<12,345,678>"},
           {N::AsciiMyriad, "<1234万5678>"},
           {N::AsciiUnits, "<1234万5678>"},
           {N::FullWidthDigits, "<１２３４５６７８>"},
           {N::FullWidthGrouped, "<１２，３４５，６７８>"},
           {N::FullWidthMyriad, "<１２３４万５６７８>"},
           {N::FullWidthUnits, "<１２３４万５６７８>"},
           {N::KanjiNumerals, "<千二百三十四万五千六百七十八>"},
           {N::KanjiDigits, "<一二三四五六七八>"},
           {N::KanjiGrouped, "<一二，三四五，六七八>"},
           {N::KanjiMyriad, "<一二三四万五六七八>"},
           {N::KanjiUnits, "<一二三四万五六七八>"},
           {N::Zero, "<12345678>"},
       })
    EXPECT_EQ(one(12345678, c.mode), c.want) << static_cast<int>(c.mode);
}

TEST(NumberFormat, ValuesAndForms) {
  struct Case {
    std::int64_t value;
    N mode;
    const char* want;
  };
  // The short-form rows probe both sides of its condition: 3000 and 500 qualify, while 40, 300000
  // and 3001 do not. The largest 64-bit value covers the highest unit reachable, 京, and a group
  // with a leading zero, 0368, written as 368億.
  for (const auto& c : std::vector<Case>{
           {0, N::AsciiDigits, "<0>"},
           {0, N::AsciiGrouped, "<0>"},
           {0, N::AsciiMyriad, "<0>"},
           {0, N::FullWidthUnits, "<０>"},
           {0, N::KanjiMyriad, "<〇>"},
           {0, N::KanjiNumerals, "<零>"},
           {123, N::AsciiGrouped, "<123>"},
           {1234, N::AsciiGrouped, "<1,234>"},
           {123456, N::AsciiGrouped, "<123,456>"},
           {-1, N::AsciiDigits, "<>"},
           {-1, N::KanjiNumerals, "<>"},
           // myriad forms
           {105000000, N::AsciiMyriad, "<1億500万>"},
           {100000001, N::AsciiMyriad, "<1億1>"},
           {10000, N::FullWidthMyriad, "<１万>"},
           // the short form of one digit followed by zeros
           {3000, N::AsciiUnits, "<3千>"},
           {3000, N::AsciiMyriad, "<3000>"},
           {3000000, N::AsciiUnits, "<3百万>"},
           {200000000000, N::AsciiUnits, "<2千億>"},
           {1000, N::KanjiUnits, "<一千>"},
           {500, N::FullWidthUnits, "<５百>"},
           {40, N::AsciiUnits, "<40>"},
           {300000, N::AsciiUnits, "<30万>"},
           {3, N::AsciiUnits, "<3>"},
           {3001, N::AsciiUnits, "<3001>"},
           // kanji numerals
           {1, N::KanjiNumerals, "<一>"},
           {10, N::KanjiNumerals, "<十>"},
           {1001, N::KanjiNumerals, "<千一>"},
           {11000, N::KanjiNumerals, "<一万千>"},
           {2010, N::KanjiNumerals, "<二千十>"},
           {110, N::KanjiNumerals, "<百十>"},
           {10000, N::KanjiNumerals, "<一万>"},
           {100000001, N::KanjiNumerals, "<一億一>"},
           {std::numeric_limits<std::int64_t>::max(), N::KanjiNumerals,
            "<九百二十二京三千三百七十二兆三百六十八億五千四百七十七万五千八百七>"},
           {std::numeric_limits<std::int64_t>::max(), N::AsciiMyriad, "<922京3372兆368億5477万5807>"},
       })
    EXPECT_EQ(one(c.value, c.mode), c.want) << c.value << " " << static_cast<int>(c.mode);
}

TEST(NumberFormat, Fractions) {
  EXPECT_EQ(one(1, N::AsciiDigits, "25"), "<1.25>");
  EXPECT_EQ(one(1, N::AsciiUnits, "5"), "<1.5>");
  // Before a fraction, zero is 〇; standing alone in this notation it is 零.
  EXPECT_EQ(one(0, N::KanjiNumerals, "5"), "<〇．五>");
  EXPECT_EQ(one(0, N::FullWidthMyriad, "5"), "<０．５>");
  EXPECT_EQ(one(3000, N::KanjiUnits, "5"), "<三千．五>");
  // Grouping stops at the point, and the leading zero of the fraction is kept.
  EXPECT_EQ(one(1234, N::FullWidthGrouped, "05"), "<１，２３４．０５>");
  EXPECT_EQ(one(-1, N::AsciiDigits, "5"), "<>");
}

TEST(NumberFormat, Texts) {
  struct Case {
    const char* text;
    N mode;
    const char* want;
  };
  // The full-width point is also a separator for the matcher, and the digit run takes it before a
  // fraction is tried, so "１．５" reads as 15. The ASCII point is no separator, so "1.5" keeps its
  // fraction.
  for (const auto& c : std::vector<Case>{
           {"第3条", N::FullWidthDigits, "第３条"},
           {"十二", N::AsciiDigits, "12"},
           {"１．５", N::AsciiDigits, "15"},
           {"1.5x", N::FullWidthDigits, "１．５x"},
           {"1.5", N::AsciiDigits, "1.5"},
           {"1.25", N::KanjiNumerals, "一．二五"},
           {"1,000", N::AsciiUnits, "1千"},
           {"0", N::KanjiNumerals, "零"},
           {"0.5", N::KanjiNumerals, "〇．五"},
           {"第三条第二項", N::AsciiDigits, "第3条第2項"},
           {"第一条の二", N::FullWidthDigits, "第１条の２"},
           {"零", N::FullWidthDigits, "０"},
           {"条文", N::KanjiNumerals, "条文"},
           {"", N::KanjiNumerals, ""},
       })
    EXPECT_EQ(format_numbers(c.text, c.mode), c.want) << c.text;
  // Units that rise from left to right give the value -1: read from the right, ２ before 億 already
  // fills place 8, above the 4 of 万. The whole numeral is one match and is dropped in each mode.
  for (unsigned m = 0; m <= 12; ++m)
    EXPECT_EQ(format_numbers("x１万２億y", static_cast<N>(m)), "xy") << m;
}

TEST(NumberFormat, Compact) {
  EXPECT_EQ(format_numbers_compact("第 ３ 条"), "第3条");
  // Both kinds of space are removed, also next to a kanji numeral, before 十二 is read as 12.
  EXPECT_EQ(format_numbers_compact("第　十二　条 第 1 項"), "第12条第1項");
  EXPECT_EQ(format_numbers_compact("　"), "");
  EXPECT_EQ(format_numbers_compact(""), "");
  // A tab is not among the removed characters.
  EXPECT_EQ(format_numbers_compact("a\tb"), "a\tb");
}

TEST(NumberFormat, DigitConverters) {
  EXPECT_EQ(to_kanji_digit(U'3', false), U'三');
  EXPECT_EQ(to_kanji_digit(U'０', false), U'〇');
  // A kanji digit is already in the target form and passes unchanged.
  EXPECT_EQ(to_kanji_digit(U'九', false), U'九');
  EXPECT_EQ(to_kanji_digit(U',', true), U'，');
  EXPECT_EQ(to_kanji_digit(U',', false), U',');
  EXPECT_EQ(to_full_width_digit(U'7', false), U'７');
  EXPECT_EQ(to_full_width_digit(U'七', false), U'７');
  EXPECT_EQ(to_full_width_digit(U',', true), U'，');
  EXPECT_EQ(to_full_width_digit(U'x', true), U'x');
  EXPECT_EQ(to_ascii_digit(U'７'), U'7');
  EXPECT_EQ(to_ascii_digit(U'〇'), U'0');
  // The comma conversion has no way back: a full-width comma stays as it is.
  EXPECT_EQ(to_ascii_digit(U'，'), U'，');
}

}  // namespace
}  // namespace numerals::number_format
