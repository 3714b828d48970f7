// The private-use characters of the law typesetting character set that show a
// number, or a bracketed number, roman numeral, letter or katakana, in one
// glyph, and the order series written with them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "law-links/numerals/order_series.hpp"

namespace numerals::glyph_series {

using order_series::SeriesTraits;

// Numbers 10 … 99 in one glyph each: 0xE4C6 … 0xE51F.
inline constexpr char32_t kNumberTwoDigitFirst = 0xE4C6;

inline constexpr SeriesTraits kNumber{false, true, false, 99, 8, 0, 0};

// Numbers 1 … 99: １ … ９ (full-width digits), then the two-digit glyphs. Read
// with the affixes of the table series; written as the bare symbol whatever
// its style.
class NumberOrder final : public order_series::TableSeries<kNumber> {
 public:
  using TableSeries::TableSeries;
  std::string to_text() const override;

 protected:
  std::int32_t parse_at(std::u32string_view text, std::size_t pos) override;
  void format_valid(std::string& out) const override;
};

// A series of bracketed glyphs: value v (1 … run) is first + (v - 1), the
// values after the run take the glyphs of `tail` in order.
struct GlyphSeries {
  SeriesTraits traits;
  char32_t first;
  std::uint64_t run;
  std::array<char32_t, 4> tail;
  // How a value out of the series is written.
  enum class OutOfRange : std::uint8_t {
    ParenDigits,  // "(" digits ")"
    ParenRoman,   // "(" lower-case roman numeral (digits beyond 3999) ")"
    Digits,       // the digits alone
  } out_of_range;
};

// Fields: supports width, style, case; last value; initial style, width, case.
inline constexpr GlyphSeries kBracketedNumber{  // (1) … (99): 0xE524 … 0xE586
    {false, false, false, 99, 0, 1, 0}, 0xE524, 99, {}, GlyphSeries::OutOfRange::ParenDigits};
inline constexpr GlyphSeries kBracketedRoman{  // (i) … (xx): 0xE468 … 0xE47B
    {false, false, false, 20, 0, 1, 0}, 0xE468, 20, {}, GlyphSeries::OutOfRange::ParenRoman};
inline constexpr GlyphSeries kBracketedAlphabet{  // (a) … (z): 0xE67D … 0xE696
    {false, false, false, 26, 0, 1, 0}, 0xE67D, 26, {}, GlyphSeries::OutOfRange::Digits};
// (ア) … (ワ): 0xE69C … 0xE6C7, then (ヰ) 0xE6CB, (ヱ) 0xE6CC, (ヲ) 0xE6C8,
// (ン) 0xE6C9; 0xE6CA is not used.
inline constexpr GlyphSeries kBracketedGojuonKata{
    {false, false, false, 48, 0, 1, 0}, 0xE69C, 44, {0xE6CB, 0xE6CC, 0xE6C8, 0xE6C9},
    GlyphSeries::OutOfRange::Digits};

// A bracketed series: one glyph each, no affixes read or written. A match
// sets style 0, width 1, case 0; a failed match leaves the order unchanged.
class BracketedGlyphOrder : public order_series::OrderSeries {
 public:
  std::size_t match_at(std::u32string_view text, std::size_t pos) override;
  std::string to_text() const override;

 protected:
  BracketedGlyphOrder(const GlyphSeries& series, std::uint8_t style, std::uint8_t width, std::uint8_t letter_case)
      : OrderSeries(series.traits, style, width, letter_case), series_(&series) {}

 private:
  const GlyphSeries* series_;
};

template <const GlyphSeries& Series>
class BracketedGlyphSeries final : public BracketedGlyphOrder {
 public:
  BracketedGlyphSeries()
      : BracketedGlyphSeries(Series.traits.initial_style, Series.traits.initial_width, Series.traits.initial_case) {}
  BracketedGlyphSeries(std::uint8_t style, std::uint8_t width, std::uint8_t letter_case)
      : BracketedGlyphOrder(Series, style, width, letter_case) {}
};

using BracketedNumberOrder = BracketedGlyphSeries<kBracketedNumber>;
using BracketedRomanOrder = BracketedGlyphSeries<kBracketedRoman>;
using BracketedAlphabetOrder = BracketedGlyphSeries<kBracketedAlphabet>;
using BracketedGojuonKataOrder = BracketedGlyphSeries<kBracketedGojuonKata>;

}  // namespace numerals::glyph_series
