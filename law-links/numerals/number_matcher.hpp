// Finds the numerals of a Japanese text: ASCII, full-width and kanji digits,
// kanji numerals with the units 十 百 千 and the myriad units 万 億 兆 京,
// grouped digits and decimals, each with its value, its span in characters
// and bytes and the code of its notation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace numerals::number_matcher {

// The notation of a numeral; the formatter takes the same codes as its
// output forms.
enum class NumberNotation : std::uint8_t {
  AsciiDigits = 0,     // 123
  AsciiGrouped = 1,    // 1,234
  AsciiMyriad = 2,     // 1万2345
  AsciiUnits = 3,      // 3千5百
  FullWidthDigits = 4,   // １２３
  FullWidthGrouped = 5,  // １．２３４ (read), １，２３４ (written)
  FullWidthMyriad = 6,   // １万２３４５
  FullWidthUnits = 7,    // ３千５百
  KanjiNumerals = 8,         // 千二百三十四
  KanjiDigits = 9,     // 二〇一九
  KanjiGrouped = 10,   // 一．二三四 (read), 一，二三四 (written)
  KanjiMyriad = 11,    // 一万二三四五
  KanjiUnits = 12,     // 三千 (formatter only)
  Zero = 13,           // 零 standing alone
};

struct NumberMatch {
  // Fraction digits as ASCII digits, only when asked for and present.
  std::optional<std::string> fraction;
  // Value of the integer part; -1 when the myriad units are out of order.
  // Values beyond the signed 64-bit range saturate at its maximum.
  std::int64_t value = 0;
  std::size_t char_start = 0;
  std::size_t byte_start = 0;
  std::size_t char_len = 0;  // decimal point and fraction included
  std::size_t byte_len = 0;
  NumberNotation kind = NumberNotation::AsciiDigits;

  bool operator==(const NumberMatch&) const = default;
};

// Every numeral of the text in text order; none when the text is empty,
// white space only or holds no numeral.
std::optional<std::vector<NumberMatch>> find_numbers(std::string_view text, bool with_fraction);
// The first numeral of the same scan. Anchored, only a numeral starting at
// character 0 is found.
std::optional<NumberMatch> find_first_number(std::string_view text, bool with_fraction, bool anchored);
// The value of a text (white space around it trimmed) that is exactly one
// numeral with a value that is not negative.
std::optional<std::int64_t> parse_whole_number(std::string_view text);
// parse_whole_number, when the value is below 2^31.
std::optional<std::int32_t> is_whole_number(std::string_view text);
// Value of a digit numeral read place by place from its last character, the
// myriad units setting the place; -1 when a myriad unit comes after a larger
// place. Other characters are skipped.
std::int64_t digits_value(std::string_view numeral);

// Character classes shared with the formatter.
enum class DigitType : std::uint8_t { None, Ascii, FullWidth, Kanji };
DigitType digit_type(char32_t c);
// 0..9 for a digit of any type, -1 otherwise.
int digit_value(char32_t c);
// 10, 100, 1000 for 十 百 千, else 0.
unsigned small_unit_value(char32_t c);
// 4, 8, 12, 16 for 万 億 兆 京, else 0.
unsigned myriad_unit_exponent(char32_t c);
// Unicode white space (tab to carriage return, space, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_unicode_white_space(char32_t c);

}  // namespace numerals::number_matcher
