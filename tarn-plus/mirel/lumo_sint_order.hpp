// The private-use characters of the law typesetting character set that show a
// number, or a bracketed number, roman numeral, letter or katakana, in one
// glyph, and the order series written with them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tarn-plus/mirel/pavo_order.hpp"

namespace mirel::lumo::sys::sint {

// Glyph ranges. Each bracketed series maps value v to first + (v - 1), except
// the last four values of the bracketed katakana (below).
inline constexpr char32_t kNumberTwoDigitFirst = 0xE4C6;  // 10 .. 99: 0xE4C6 .. 0xE51F
inline constexpr char32_t kKakkoNumberFirst = 0xE524;     // (1) .. (99): 0xE524 .. 0xE586
inline constexpr char32_t kKakkoRomanFirst = 0xE468;      // (i) .. (xx): 0xE468 .. 0xE47B
inline constexpr char32_t kKakkoAlphabetFirst = 0xE67D;   // (a) .. (z): 0xE67D .. 0xE696
inline constexpr char32_t kKakkoKataFirst = 0xE69C;       // (ア) .. (ワ), 1 .. 44: 0xE69C .. 0xE6C7
// (ヰ) 45, (ヱ) 46, (ヲ) 47, (ン) 48; 0xE6CA is not used.
inline constexpr char32_t kKakkoKataWi = 0xE6CB;
inline constexpr char32_t kKakkoKataWe = 0xE6CC;
inline constexpr char32_t kKakkoKataWo = 0xE6C8;
inline constexpr char32_t kKakkoKataN = 0xE6C9;

// Numbers 1 … 99: １ … ９ (full-width digits), then one private-use glyph per
// two-digit number. Read with the affixes of the table series; written as the
// bare symbol whatever its style.
class NumberOrder final : public util::pavo_order::CharTableOrder {
 public:
  NumberOrder() : NumberOrder(8, 0, 0) {}
  NumberOrder(std::uint8_t style, std::uint8_t width, std::uint8_t letter_case)
      : CharTableOrder(style, width, letter_case, 8, 0, 0) {}
  bool supports_width() const override { return false; }
  bool supports_style() const override { return true; }
  bool supports_letter_case() const override { return false; }
  std::uint64_t max_value() const override { return 99; }
  std::string to_text() const override;

 protected:
  std::int32_t parse_at(std::u32string_view text, std::size_t pos) override;
  void format_valid(std::string& out) const override;
};

// The bracketed series: one glyph each, no affixes read or written. A match
// sets style 0, width 1, case 0; a failed match leaves the order unchanged.
class KakkoGlyphOrder : public util::pavo_order::PavoAbstractOrder {
 public:
  bool supports_width() const override { return false; }
  bool supports_style() const override { return false; }
  bool supports_letter_case() const override { return false; }
  std::size_t match_at(std::u32string_view text, std::size_t pos) override;
  std::string to_text() const override;

 protected:
  using PavoAbstractOrder::PavoAbstractOrder;
  // The value of a glyph of the series, 0 for any other character.
  virtual std::uint64_t glyph_value(char32_t c) const = 0;
  virtual char32_t glyph(std::uint64_t value) const = 0;
  // The written form of a value out of the series.
  virtual void write_out_of_range(std::string& out) const = 0;
};

// (1) … (99). Out of the series: "(" digits ")".
class KakkoNumberOrder final : public KakkoGlyphOrder {
 public:
  KakkoNumberOrder() : KakkoNumberOrder(0, 1, 0) {}
  KakkoNumberOrder(std::uint8_t style, std::uint8_t width, std::uint8_t letter_case)
      : KakkoGlyphOrder(style, width, letter_case) {}
  std::uint64_t max_value() const override { return 99; }

 protected:
  std::uint64_t glyph_value(char32_t c) const override;
  char32_t glyph(std::uint64_t value) const override;
  void write_out_of_range(std::string& out) const override;
};

// (i) … (xx). Out of the series: "(" lower-case roman numeral (or digits
// beyond 3999) ")".
class KakkoRomanOrder final : public KakkoGlyphOrder {
 public:
  KakkoRomanOrder() : KakkoRomanOrder(0, 1, 0) {}
  KakkoRomanOrder(std::uint8_t style, std::uint8_t width, std::uint8_t letter_case)
      : KakkoGlyphOrder(style, width, letter_case) {}
  std::uint64_t max_value() const override { return 20; }

 protected:
  std::uint64_t glyph_value(char32_t c) const override;
  char32_t glyph(std::uint64_t value) const override;
  void write_out_of_range(std::string& out) const override;
};

// (a) … (z). Out of the series: the digits alone.
class KakkoAlphabetOrder final : public KakkoGlyphOrder {
 public:
  KakkoAlphabetOrder() : KakkoAlphabetOrder(0, 1, 0) {}
  KakkoAlphabetOrder(std::uint8_t style, std::uint8_t width, std::uint8_t letter_case)
      : KakkoGlyphOrder(style, width, letter_case) {}
  std::uint64_t max_value() const override { return 26; }

 protected:
  std::uint64_t glyph_value(char32_t c) const override;
  char32_t glyph(std::uint64_t value) const override;
  void write_out_of_range(std::string& out) const override;
};

// (ア) … (ン) in gojūon order, 48 values. Out of the series: the digits alone.
class KakkoGojuonKataOrder final : public KakkoGlyphOrder {
 public:
  KakkoGojuonKataOrder() : KakkoGojuonKataOrder(0, 1, 0) {}
  KakkoGojuonKataOrder(std::uint8_t style, std::uint8_t width, std::uint8_t letter_case)
      : KakkoGlyphOrder(style, width, letter_case) {}
  std::uint64_t max_value() const override { return 48; }

 protected:
  std::uint64_t glyph_value(char32_t c) const override;
  char32_t glyph(std::uint64_t value) const override;
  void write_out_of_range(std::string& out) const override;
};

}  // namespace mirel::lumo::sys::sint
