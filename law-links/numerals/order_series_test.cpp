/*
 * Checks the order series by reading texts, writing values and comparing the results with tables
 * of expected forms. The table tests drive the series through the OrderSeries interface: a row
 * holds a factory, the loop builds a fresh order from it, and match_at or to_text does the work.
 * The round trip joins both directions, feeding what one order wrote to a second one. Two further
 * tests use concrete classes directly, for the 64-bit arithmetic and for the state left by a
 * failed reading. Rows share no order object, so none depends on another having run.
 */
#include "law-links/numerals/order_series.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "law-links/numerals/glyph_series.hpp"
#include "law-links/numerals/text_util.hpp"

namespace numerals::order_series {
namespace {

namespace glyph_series = numerals::glyph_series;
using text_util::decode_chars;
using Make = std::function<std::unique_ptr<OrderSeries>()>;

// Gives a factory rather than an order, because an order is held by a unique_ptr and a row holding
// one could not be copied out of the braces that fill a vector. Calling the factory builds a new T
// in its initial form.
template <class T>
Make make() {
  return [] { return std::make_unique<T>(); };
}

// Encodes one code point as text. The tables use it for private-use characters, which have no
// standard appearance and so are given by number.
std::string glyph(char32_t c) {
  std::string s;
  text_util::append_chars(s, std::u32string(1, c));
  return s;
}

TEST(Order, Reading) {
  struct Case {
    const char* name;
    Make order;
    std::string text;
    // Counted in characters, not bytes: ‹第一号ロ› is read at 3, although ロ starts at byte 9 in UTF-8.
    std::size_t pos;
    std::size_t want_len;
    // The expected form counts only for a successful reading, so rows with want_len 0 leave these
    // at their defaults.
    std::uint64_t value = 0;
    std::uint8_t style = 0, width = 0, letter_case = 0;
  };
  // After text and position come length, value, style code, width and case. Affixes count towards
  // the length: ‹(ｍｃｍｘｃｉｖ)› is seven letters and two parentheses, hence 9, with value 1000 + 900 +
  // 90 + 4 = 1994. Glyph rows probe the ends of a range: 0xE4C6 is 10 and 0xE51F lies 89 further
  // on, so it is 99. The bracketed katakana do not follow value order, as wa, wo and n (44, 47,
  // 48) come before wi and we (45, 46).
  const std::vector<Case> cases = {
      {"iroha full paren", make<IrohaKataOrder>(), "（イ）", 0, 3, 1, 1, 0, 0},
      {"closing need not match opening", make<IrohaKataOrder>(), "(ロ］", 0, 3, 2, 0, 0, 0},
      {"dot", make<IrohaKataOrder>(), "ハ.", 0, 2, 3, 6, 0, 0},
      {"full dot", make<IrohaKataOrder>(), "ハ．", 0, 2, 3, 7, 0, 0},
      {"right paren", make<IrohaKataOrder>(), "ニ)", 0, 2, 4, 2, 0, 0},
      {"full right paren", make<IrohaKataOrder>(), "ニ）", 0, 2, 4, 3, 0, 0},
      {"bracket", make<IrohaKataOrder>(), "[ホ]", 0, 3, 5, 4, 0, 0},
      {"closing bracket alone is not read", make<IrohaKataOrder>(), "イ]", 0, 1, 1, 8, 0, 0},
      {"bare then text", make<IrohaKataOrder>(), "イ　次に", 0, 1, 1, 8, 0, 0},
      {"unclosed at end", make<IrohaKataOrder>(), "(イ", 0, 0},
      {"unclosed before symbol", make<IrohaKataOrder>(), "（イロ", 0, 0},
      {"opening alone", make<IrohaKataOrder>(), "（", 0, 0},
      {"not a symbol", make<IrohaKataOrder>(), "a", 0, 0},
      {"hiragana is no symbol", make<IrohaKataOrder>(), "い", 0, 0},
      {"position beyond the text", make<IrohaKataOrder>(), "イ", 1, 0},
      {"empty text", make<IrohaKataOrder>(), "", 0, 0},
      {"later position", make<IrohaKataOrder>(), "第一号ロ", 3, 1, 2, 8, 0, 0},
      {"iroha half-width", make<IrohaKataOrder>(), "ｱ", 0, 1, 36, 8, 1, 0},
      {"iroha wi reads full-width", make<IrohaKataOrder>(), "ヰ", 0, 1, 25, 8, 0, 0},
      {"iroha we", make<IrohaKataOrder>(), "ヱ", 0, 1, 43, 8, 0, 0},
      {"iroha last", make<IrohaKataOrder>(), "ﾝ", 0, 1, 48, 8, 1, 0},
      {"gojuon half i", make<GojuonKataOrder>(), "ｲ", 0, 1, 2, 8, 1, 0},
      {"gojuon half e", make<GojuonKataOrder>(), "ｴ", 0, 1, 4, 8, 1, 0},
      {"gojuon half wo", make<GojuonKataOrder>(), "ｦ", 0, 1, 47, 8, 1, 0},
      {"gojuon wi", make<GojuonKataOrder>(), "ヰ", 0, 1, 45, 8, 0, 0},
      {"gojuon n", make<GojuonKataOrder>(), "（ン）", 0, 3, 48, 1, 0, 0},
      {"roman lower right paren", make<RomanOrder>(), "xiv)", 0, 4, 14, 2, 1, 1},
      {"roman numeral characters", make<RomanOrder>(), "ⅩⅡ", 0, 2, 12, 8, 2, 0},
      {"roman numeral characters lower", make<RomanOrder>(), "ⅹⅰ", 0, 2, 11, 8, 2, 1},
      {"precomposed twelve is no numeral", make<RomanOrder>(), "Ⅻ", 0, 0},
      {"units are single characters", make<RomanOrder>(), "ⅠⅠ", 0, 1, 1, 8, 2, 0},
      {"roman full-width", make<RomanOrder>(), "Ｖ", 0, 1, 5, 8, 0, 0},
      {"mixed width and case", make<RomanOrder>(), "Ｉv", 0, 2, 4, 8, 0, 0},
      {"dotless i upper-cases to I", make<RomanOrder>(), "xı", 0, 2, 11, 8, 1, 1},
      {"four thousands read three", make<RomanOrder>(), "MMMM", 0, 3, 3000, 8, 1, 0},
      {"four ones read three", make<RomanOrder>(), "IIII", 0, 3, 3, 8, 1, 0},
      {"longest numeral in letters", make<RomanOrder>(), "MMMDCCCLXXXVIII", 0, 15, 3888, 8, 1, 0},
      {"longest numeral in numeral characters", make<RomanOrder>(), "ⅯⅯⅯⅮⅭⅭⅭⅬⅩⅩⅩⅧ", 0, 12, 3888, 8, 2, 0},
      {"full-width lower in paren", make<RomanOrder>(), "(ｍｃｍｘｃｉｖ)", 0, 9, 1994, 0, 0, 1},
      {"roman dot", make<RomanOrder>(), "i.", 0, 2, 1, 6, 1, 1},
      {"roman letter later", make<RomanOrder>(), "lv", 1, 1, 5, 8, 1, 1},
      {"no roman letter", make<RomanOrder>(), "B", 0, 0},
      {"katakana after a numeral stops it", make<RomanOrder>(), "xガ", 0, 1, 10, 8, 1, 1},
      {"alphabet full-width lower", make<AlphabetOrder>(), "ｂ", 0, 1, 2, 8, 0, 1},
      {"alphabet ascii upper", make<AlphabetOrder>(), "Z", 0, 1, 26, 8, 1, 0},
      {"alphabet full bracket", make<AlphabetOrder>(), "［ｃ］", 0, 3, 3, 5, 0, 1},
      {"alphabet digit", make<AlphabetOrder>(), "1", 0, 0},
      {"number full-width digit", make<glyph_series::NumberOrder>(), "１", 0, 1, 1, 8, 0, 0},
      {"number in paren", make<glyph_series::NumberOrder>(), "（９）", 0, 3, 9, 1, 0, 0},
      {"number glyph ten", make<glyph_series::NumberOrder>(), glyph(0xE4C6), 0, 1, 10, 8, 0, 0},
      {"number glyph 99", make<glyph_series::NumberOrder>(), glyph(0xE51F), 0, 1, 99, 8, 0, 0},
      {"number past the glyphs", make<glyph_series::NumberOrder>(), glyph(0xE520), 0, 0},
      {"number zero", make<glyph_series::NumberOrder>(), "０", 0, 0},
      {"number ascii digit", make<glyph_series::NumberOrder>(), "1", 0, 0},
      {"kakko number first", make<glyph_series::BracketedNumberOrder>(), glyph(0xE524), 0, 1, 1, 0, 1, 0},
      {"kakko number last", make<glyph_series::BracketedNumberOrder>(), glyph(0xE586), 0, 1, 99, 0, 1, 0},
      {"kakko number past", make<glyph_series::BracketedNumberOrder>(), glyph(0xE587), 0, 0},
      {"kakko reads no affixes", make<glyph_series::BracketedNumberOrder>(), "(" + glyph(0xE524) + ")", 0, 0},
      {"kakko roman first", make<glyph_series::BracketedRomanOrder>(), glyph(0xE468), 0, 1, 1, 0, 1, 0},
      {"kakko roman last", make<glyph_series::BracketedRomanOrder>(), glyph(0xE47B), 0, 1, 20, 0, 1, 0},
      {"kakko roman past", make<glyph_series::BracketedRomanOrder>(), glyph(0xE47C), 0, 0},
      {"kakko alphabet first", make<glyph_series::BracketedAlphabetOrder>(), glyph(0xE67D), 0, 1, 1, 0, 1, 0},
      {"kakko alphabet last", make<glyph_series::BracketedAlphabetOrder>(), glyph(0xE696), 0, 1, 26, 0, 1, 0},
      {"kakko alphabet before", make<glyph_series::BracketedAlphabetOrder>(), glyph(0xE67C), 0, 0},
      {"kakko kata wa", make<glyph_series::BracketedGojuonKataOrder>(), glyph(0xE6C7), 0, 1, 44, 0, 1, 0},
      {"kakko kata wo", make<glyph_series::BracketedGojuonKataOrder>(), glyph(0xE6C8), 0, 1, 47, 0, 1, 0},
      {"kakko kata n", make<glyph_series::BracketedGojuonKataOrder>(), glyph(0xE6C9), 0, 1, 48, 0, 1, 0},
      {"kakko kata unused", make<glyph_series::BracketedGojuonKataOrder>(), glyph(0xE6CA), 0, 0},
      {"kakko kata wi", make<glyph_series::BracketedGojuonKataOrder>(), glyph(0xE6CB), 0, 1, 45, 0, 1, 0},
      {"kakko kata we", make<glyph_series::BracketedGojuonKataOrder>(), glyph(0xE6CC), 0, 1, 46, 0, 1, 0},
      {"kakko beyond the text", make<glyph_series::BracketedGojuonKataOrder>(), glyph(0xE6CC), 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = c.order();
    // A wrong length ends the whole test, since the form checked below would belong to some other
    // reading.
    ASSERT_EQ(o->match_at(decode_chars(c.text), c.pos), c.want_len);
    // What a failed reading leaves behind differs between series; FailedMatchState covers it.
    if (c.want_len == 0) continue;
    EXPECT_EQ(o->value(), c.value);
    EXPECT_EQ(o->style(), c.style);
    EXPECT_EQ(o->width(), c.width);
    EXPECT_EQ(o->letter_case(), c.letter_case);
  }
}

// Puts an order into a chosen value and form and hands it back, so a fresh one can be built, set
// and written in one expression. The answer of set_value is ignored because out-of-series values
// such as 4000 are wanted here and are stored all the same.
std::unique_ptr<OrderSeries> with(std::unique_ptr<OrderSeries> o, std::uint64_t value, std::uint8_t style,
                                  std::uint8_t width, std::uint8_t letter_case) {
  o->set_value(value);
  o->set_style(style);
  o->set_width(width);
  o->set_letter_case(letter_case);
  return o;
}

TEST(Order, Writing) {
  struct Case {
    const char* name;
    Make order;
    std::uint64_t value;
    std::uint8_t style, width, letter_case;
    std::string want;
  };
  // Here the columns are value, style, width, case and text. In the table series a value out of
  // range becomes digits but keeps the affixes of its style: 49 in style 0 is ‹(49)›. The
  // bracketed series differ among themselves: 21 in the roman one, whose glyphs end at 20, gives
  // ‹(xxi)›, and 4000 is too large even for roman letters and gives ‹(4000)›, while 27 in the
  // alphabet gives a plain ‹27›.
  const std::vector<Case> cases = {
      {"roman full-width lower in full paren", make<RomanOrder>(), 4, 1, 0, 1, "（ｉｖ）"},
      {"roman out of range", make<RomanOrder>(), 4000, 8, 1, 0, "4000"},
      {"roman zero in paren", make<RomanOrder>(), 0, 0, 1, 0, "(0)"},
      {"roman ascii", make<RomanOrder>(), 1994, 8, 1, 0, "MCMXCIV"},
      {"roman numeral characters", make<RomanOrder>(), 11, 8, 2, 0, "ⅩⅠ"},
      {"roman numeral characters lower", make<RomanOrder>(), 3888, 6, 2, 1, "ⅿⅿⅿⅾⅽⅽⅽⅼⅹⅹⅹⅷ."},
      {"roman other width writes numeral characters", make<RomanOrder>(), 40, 8, 7, 0, "ⅩⅬ"},
      {"iroha out of range", make<IrohaKataOrder>(), 49, 0, 0, 0, "(49)"},
      {"iroha full paren", make<IrohaKataOrder>(), 1, 1, 0, 0, "（イ）"},
      {"iroha half-width", make<IrohaKataOrder>(), 36, 8, 1, 0, "ｱ"},
      {"iroha wi half-width stays full", make<IrohaKataOrder>(), 25, 8, 1, 0, "ヰ"},
      {"gojuon wi half-width is i", make<GojuonKataOrder>(), 45, 8, 1, 0, "ｲ"},
      {"gojuon right paren", make<GojuonKataOrder>(), 3, 3, 0, 0, "ウ）"},
      {"unknown style writes no affix", make<GojuonKataOrder>(), 1, 9, 0, 0, "ア"},
      {"alphabet out of range", make<AlphabetOrder>(), 27, 8, 1, 0, "27"},
      {"alphabet full-width lower dot", make<AlphabetOrder>(), 2, 6, 0, 1, "ｂ."},
      {"alphabet bracket", make<AlphabetOrder>(), 26, 4, 1, 0, "[Z]"},
      {"number writes no affixes", make<glyph_series::NumberOrder>(), 3, 0, 0, 0, "３"},
      {"number glyph", make<glyph_series::NumberOrder>(), 10, 1, 0, 0, glyph(0xE4C6)},
      {"number out of range", make<glyph_series::NumberOrder>(), 100, 1, 0, 0, "100"},
      {"kakko roman out of range", make<glyph_series::BracketedRomanOrder>(), 21, 0, 1, 0, "(xxi)"},
      {"kakko roman beyond roman", make<glyph_series::BracketedRomanOrder>(), 4000, 0, 1, 0, "(4000)"},
      {"kakko roman glyph", make<glyph_series::BracketedRomanOrder>(), 1, 0, 1, 0, glyph(0xE468)},
      {"kakko number out of range", make<glyph_series::BracketedNumberOrder>(), 100, 0, 1, 0, "(100)"},
      {"kakko alphabet out of range", make<glyph_series::BracketedAlphabetOrder>(), 27, 0, 1, 0, "27"},
      {"kakko kata zero", make<glyph_series::BracketedGojuonKataOrder>(), 0, 0, 1, 0, "0"},
      {"kakko kata wi", make<glyph_series::BracketedGojuonKataOrder>(), 45, 0, 1, 0, glyph(0xE6CB)},
      {"kakko kata n", make<glyph_series::BracketedGojuonKataOrder>(), 48, 0, 1, 0, glyph(0xE6C9)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(with(c.order(), c.value, c.style, c.width, c.letter_case)->to_text(), c.want) << c.name;
  }
}

// Every value of every series, in every form it can be written in, reads back
// as what was written (apart from the glyphs two tables share).
TEST(Order, EveryWrittenFormReadsBack) {
  struct Series {
    const char* name;
    Make order;
    // Only forms that a reading can give back belong here. NumberOrder writes no affixes, so its
    // text reads as Bare (8), and the bracketed series report style 0 and width 1 for their single
    // glyph; listing another form would fail the comparison below.
    std::vector<std::uint8_t> widths, cases, styles;
  };
  const std::vector<std::uint8_t> all_styles = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<Series> series = {
      {"iroha", make<IrohaKataOrder>(), {0, 1}, {0}, all_styles},
      {"gojuon", make<GojuonKataOrder>(), {0, 1}, {0}, all_styles},
      {"alphabet", make<AlphabetOrder>(), {0, 1}, {0, 1}, all_styles},
      {"roman", make<RomanOrder>(), {0, 1, 2}, {0, 1}, all_styles},
      {"number", make<glyph_series::NumberOrder>(), {0}, {0}, {8}},
      {"kakko number", make<glyph_series::BracketedNumberOrder>(), {1}, {0}, {0}},
      {"kakko roman", make<glyph_series::BracketedRomanOrder>(), {1}, {0}, {0}},
      {"kakko alphabet", make<glyph_series::BracketedAlphabetOrder>(), {1}, {0}, {0}},
      {"kakko kata", make<glyph_series::BracketedGojuonKataOrder>(), {1}, {0}, {0}},
  };
  for (const Series& s : series) {
    const std::uint64_t max = s.order()->max_value();
    // Both ends are included; 0 is left out since it is written as digits. Roman numerals make the
    // longest run: 3999 values in 3 widths, 2 cases and 9 styles are 215,946 round trips.
    for (std::uint64_t v = 1; v <= max; ++v) {
      for (const auto w : s.widths) {
        for (const auto lc : s.cases) {
          for (const auto st : s.styles) {
            const std::string text = with(s.order(), v, st, w, lc)->to_text();
            SCOPED_TRACE(std::string(s.name) + " " + text);
            const std::u32string chars = decode_chars(text);
            auto back = s.order();
            // The reading must take the whole text. If ‹イ)› were read as a bare ‹イ›, the length
            // would be 1 against 2 characters.
            ASSERT_EQ(back->match_at(chars, 0), chars.size());
            std::uint64_t want = v;
            std::uint8_t want_width = w;
            // ヰ (25) and ヱ (43) have no half-width character, so they are written full-width and
            // come back with width 0, their value intact.
            if (std::string_view(s.name) == "iroha" && w == 1 && (v == 25 || v == 43)) want_width = 0;
            // This series writes the half-width forms of 45 and 46 as ｲ and ｴ, the same characters
            // as values 2 and 4, so the width survives but the value reads back as the smaller
            // one.
            if (std::string_view(s.name) == "gojuon" && w == 1 && (v == 45 || v == 46)) want = v == 45 ? 2 : 4;
            EXPECT_EQ(back->value(), want);
            EXPECT_EQ(back->style(), st);
            EXPECT_EQ(back->width(), want_width);
            EXPECT_EQ(back->letter_case(), lc);
          }
        }
      }
    }
  }
}

TEST(Order, ArithmeticWraps) {
  IrohaKataOrder o;
  EXPECT_FALSE(o.set_value(0));
  EXPECT_TRUE(o.set_value(48));
  // False, yet the step is taken: the order now holds 49, and going back 48 from there lands on 1.
  EXPECT_FALSE(o.next());
  EXPECT_EQ(o.value(), 49u);
  EXPECT_TRUE(o.back(48));
  EXPECT_EQ(o.value(), 1u);
  // The first step reaches 0 and the second wraps below it to 2^64 - 1, which is invalid for being
  // above 48.
  EXPECT_FALSE(o.prev());
  EXPECT_FALSE(o.prev());
  EXPECT_EQ(o.value(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(o.advance(3));  // wraps round to 2
  EXPECT_EQ(o.value(), 2u);
  RomanOrder r;
  EXPECT_TRUE(r.set_value(3999));
  EXPECT_FALSE(r.next());
}

TEST(Order, FailedMatchState) {
  // The table series start every reading from their initial state.
  RomanOrder r(1, 0, 1);
  // The order was built with style 1, width 0 and lower case, each different from the initial 8, 1
  // and 0 of kRoman, so the checks below can tell a reset from a form left untouched.
  r.set_value(7);
  EXPECT_EQ(r.match_at(decode_chars("z"), 0), 0u);
  EXPECT_EQ(r.value(), 0u);
  EXPECT_EQ(r.style(), 8);
  EXPECT_EQ(r.width(), 1);
  EXPECT_EQ(r.letter_case(), 0);
  // A bracketed series keeps what it held.
  glyph_series::BracketedNumberOrder k(5, 0, 1);
  // Value 7 and style 5 must outlast the failure, in contrast to the roman order above, whose
  // value went back to 0.
  k.set_value(7);
  EXPECT_EQ(k.match_at(decode_chars("z"), 0), 0u);
  EXPECT_EQ(k.value(), 7u);
  EXPECT_EQ(k.style(), 5);
}

}  // namespace
}  // namespace numerals::order_series
