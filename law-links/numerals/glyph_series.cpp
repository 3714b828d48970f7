/*
 * Reads and writes numbers that are shown by a single character, using offsets into runs of
 * consecutive code points. Both classes read through in_run and write by reversing its offset.
 * NumberOrder supplies only the parsing and formatting steps to its base class, while
 * BracketedGlyphOrder matches and writes by itself from the series it points to.
 */
#include "law-links/numerals/glyph_series.hpp"

#include "platform/text/utf8.hpp"

namespace numerals::glyph_series {

namespace {

using platform::text::append_utf8;
using order_series::detail::append_decimal;

// The value of c in a run of `count` glyphs from `first`, else 0.
std::uint64_t in_run(char32_t c, char32_t first, std::uint64_t count) {
  // The lower bound is tested first because the unsigned subtraction would wrap below it. Values
  // count from 1, which leaves 0 free to mean no match.
  return c >= first && c - first < count ? c - first + 1 : 0;
}

}  // namespace

// ---- numbers ----

std::int32_t NumberOrder::parse_at(std::u32string_view text, std::size_t pos) {
  // There is no bounds check here, so pos must lie inside the text.
  const char32_t c = text[pos];
  std::uint64_t v = in_run(c, 0xFF11, 9);  // １ .. ９
  if (v == 0) {
    v = in_run(c, kNumberTwoDigitFirst, 90);
    // The two-digit run starts at 10: its first glyph gives 1 + 9.
    if (v != 0) v += 9;
  }
  if (v == 0) return -1;
  value_ = v;
  return static_cast<std::int32_t>(pos);
}

void NumberOrder::format_valid(std::string& out) const {
  append_utf8(out, value_ < 10 ? 0xFF10 + static_cast<char32_t>(value_)
                               : kNumberTwoDigitFirst + static_cast<char32_t>(value_ - 10));
}

std::string NumberOrder::to_text() const {
  std::string out;
  format(out);
  return out;
}

// ---- bracketed glyphs ----

std::size_t BracketedGlyphOrder::match_at(std::u32string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const char32_t c = text[pos];
  std::uint64_t v = in_run(c, series_->first, series_->run);
  for (std::size_t k = 0; v == 0 && k < series_->tail.size(); ++k) {
    // Zero slots are unused; without the first test a NUL character would match them. In the
    // katakana series 0xE6CB is slot 0 and gives 44 + 1 + 0 = 45.
    if (series_->tail[k] != 0 && series_->tail[k] == c) v = series_->run + 1 + k;
  }
  if (v == 0) return 0;
  value_ = v;
  style_ = 0;
  width_ = 1;
  letter_case_ = 0;
  return 1;
}

std::string BracketedGlyphOrder::to_text() const {
  std::string out;
  if (is_valid()) {
    append_utf8(out, value_ <= series_->run ? series_->first + static_cast<char32_t>(value_ - 1)
                                            : series_->tail[value_ - series_->run - 1]);
    return out;
  }
  switch (series_->out_of_range) {
    case GlyphSeries::OutOfRange::ParenDigits:
      out.push_back('(');
      append_decimal(out, value_);
      out.push_back(')');
      break;
    case GlyphSeries::OutOfRange::ParenRoman:
      out.push_back('(');
      order_series::roman_numerals::write_roman(out, value_, 1, 1);
      out.push_back(')');
      break;
    case GlyphSeries::OutOfRange::Digits:
      append_decimal(out, value_);
      break;
  }
  return out;
}

}  // namespace numerals::glyph_series
