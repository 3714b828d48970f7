// Order series: the ordered labels of item subdivisions in Japanese statutes
// (iroha and gojūon katakana, Latin letters, roman numerals, numbers), read
// and written with their affixes (‹（イ）›, ‹1)›, ‹a.›, ‹［ア］›).
//
// An order object holds one position in its series (`value`, 1 = the first
// symbol) and the written form it was read in or is to be written in: the
// affix style, the width (0 full-width, 1 half-width / ASCII, 2 the Unicode
// roman-numeral characters) and the letter case (0 upper, 1 lower).
//
// Texts are read as decoded characters (text_util::decode_chars), so a
// position is a character index and reading costs nothing per position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace numerals::order_series {

// The affixes around a symbol.
enum class OrderStyle : std::uint8_t {
  Paren = 0,          // (イ)
  FullWidthParen = 1,       // （イ）
  RightParen = 2,     // イ)
  FullWidthRightParen = 3,  // イ）
  Bracket = 4,        // [イ]
  FullWidthBracket = 5,     // ［イ］
  Dot = 6,            // イ.
  FullWidthDot = 7,         // イ．
  Bare = 8,           // イ
};
constexpr std::uint8_t style_code(OrderStyle s) { return static_cast<std::uint8_t>(s); }

// What a series supports, its last value and the form a reading starts from.
struct SeriesTraits {
  bool width;
  bool style;
  bool letter_case;
  std::uint64_t max_value;
  std::uint8_t initial_style;
  std::uint8_t initial_width;
  std::uint8_t initial_case;
};

// Common operations of every series. Arithmetic wraps on 64 bits; the value is
// stored even when it is out of the series, and the answer says whether it is
// valid (1 <= value <= max_value()).
class OrderSeries {
 public:
  virtual ~OrderSeries() = default;

  bool supports_width() const { return traits_->width; }
  void set_width(std::uint8_t w) { width_ = w; }
  std::uint8_t width() const { return width_; }
  bool supports_style() const { return traits_->style; }
  void set_style(std::uint8_t s) { style_ = s; }
  std::uint8_t style() const { return style_; }
  bool supports_letter_case() const { return traits_->letter_case; }
  std::uint8_t letter_case() const { return letter_case_; }
  void set_letter_case(std::uint8_t c) { letter_case_ = c; }

  bool set_value(std::uint64_t v) {
    value_ = v;
    return is_valid();
  }
  std::uint64_t value() const { return value_; }
  // The written form of the current value; a value out of the series is
  // written as decimal digits.
  virtual std::string to_text() const = 0;
  bool next() { return advance(1); }
  bool advance(std::uint64_t n) { return set_value(value_ + n); }
  bool prev() { return back(1); }
  bool back(std::uint64_t n) { return set_value(value_ - n); }
  // Reads a symbol starting at character `pos`: the characters read (affixes
  // included), 0 when there is none. On success the order holds the value and
  // form read; after a failure it is only fit to be read again.
  virtual std::size_t match_at(std::u32string_view text, std::size_t pos) = 0;

  std::uint64_t max_value() const { return traits_->max_value; }
  bool is_valid() const { return value_ >= 1 && value_ <= max_value(); }

 protected:
  OrderSeries(const SeriesTraits& traits, std::uint8_t style, std::uint8_t width, std::uint8_t letter_case)
      : traits_(&traits), style_(style), width_(width), letter_case_(letter_case) {}
  OrderSeries(const OrderSeries&) = default;
  OrderSeries& operator=(const OrderSeries&) = default;
  // Value 0 and the series' initial form.
  void reset() {
    value_ = 0;
    style_ = traits_->initial_style;
    width_ = traits_->initial_width;
    letter_case_ = traits_->initial_case;
  }

  const SeriesTraits* traits_;
  std::uint64_t value_ = 0;
  std::uint8_t style_;
  std::uint8_t width_;
  std::uint8_t letter_case_;
};

// The series that are read and written one symbol at a time from a character
// table, with the affixes of OrderStyle around it.
class CharTableOrder : public OrderSeries {
 public:
  // Opening bracket (if any), the symbol, then a closing bracket, ")", "）",
  // "." or "．". With an opening, any of the six closings is taken (it need
  // not match the opening); without one, the symbol alone is read as Bare.
  std::size_t match_at(std::u32string_view text, std::size_t pos) override;
  // The opening of the style, the symbol, the closing of the style.
  std::string to_text() const override;

  using OrderSeries::reset;
  // Appends the symbol of the value in the order's width and case, or its
  // decimal digits when the value is out of the series.
  void format(std::string& out) const;

 protected:
  explicit CharTableOrder(const SeriesTraits& t)
      : CharTableOrder(t, t.initial_style, t.initial_width, t.initial_case) {}
  CharTableOrder(const SeriesTraits& t, std::uint8_t style, std::uint8_t width, std::uint8_t letter_case)
      : OrderSeries(t, style, width, letter_case) {}

  // Reads the symbol at `pos` into value (and width / case where the series
  // has them): the index of its last character, or -1.
  virtual std::int32_t parse_at(std::u32string_view text, std::size_t pos) = 0;
  // Appends the symbol of a valid value.
  virtual void format_valid(std::string& out) const = 0;
};

// A table series with fixed traits: built in its initial form or in a
// chosen one.
template <const SeriesTraits& Traits>
class TableSeries : public CharTableOrder {
 public:
  TableSeries() : CharTableOrder(Traits) {}
  TableSeries(std::uint8_t style, std::uint8_t width, std::uint8_t letter_case)
      : CharTableOrder(Traits, style, width, letter_case) {}
};

// Fields: supports width, style, case; last value; initial style, width, case.
inline constexpr SeriesTraits kIrohaKata{true, true, false, 48, 0, 0, 0};
inline constexpr SeriesTraits kGojuonKata{true, true, false, 48, 0, 0, 0};
inline constexpr SeriesTraits kAlphabet{true, true, true, 26, 0, 1, 0};
inline constexpr SeriesTraits kRoman{true, true, true, 3999, 8, 1, 0};

// イ ロ ハ … ン (48), full-width or half-width katakana.
class IrohaKataOrder final : public TableSeries<kIrohaKata> {
 public:
  using TableSeries::TableSeries;

 protected:
  std::int32_t parse_at(std::u32string_view text, std::size_t pos) override;
  void format_valid(std::string& out) const override;
};

// ア イ ウ … ン (48), full-width or half-width katakana.
class GojuonKataOrder final : public TableSeries<kGojuonKata> {
 public:
  using TableSeries::TableSeries;

 protected:
  std::int32_t parse_at(std::u32string_view text, std::size_t pos) override;
  void format_valid(std::string& out) const override;
};

// A … Z (26), ASCII or full-width, either case.
class AlphabetOrder final : public TableSeries<kAlphabet> {
 public:
  using TableSeries::TableSeries;

 protected:
  std::int32_t parse_at(std::u32string_view text, std::size_t pos) override;
  void format_valid(std::string& out) const override;
};

// Roman numerals 1 … 3999 in ASCII letters, full-width letters or the
// roman-numeral characters Ⅰ … Ⅿ, either case. Letters are read from a window
// of 15 characters converted to half-width and upper case, so one numeral
// may mix widths and cases (‹Ｉv› is 4); the first character gives the
// recorded width and case. In roman-numeral characters the units are the
// single characters Ⅰ … Ⅸ (‹ⅩⅡ› is 12; the precomposed Ⅻ is no numeral).
class RomanOrder final : public TableSeries<kRoman> {
 public:
  using TableSeries::TableSeries;

 protected:
  std::int32_t parse_at(std::u32string_view text, std::size_t pos) override;
  void format_valid(std::string& out) const override;
};

namespace detail {
void append_decimal(std::string& out, std::uint64_t v);
}  // namespace detail

namespace roman_numerals {
// Appends value (1..3999) as a roman numeral: width 0 full-width letters,
// width 1 ASCII letters, any other width the roman-numeral characters;
// letter_case 0 upper, else lower. 1994 is MCMXCIV.
void write_roman(std::string& out, std::uint64_t value, std::uint8_t width, std::uint8_t letter_case);
}  // namespace roman_numerals

}  // namespace numerals::order_series
