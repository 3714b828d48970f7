// Rewrites the numerals of a text into one notation, so that texts writing
// the same numbers differently (第３条, 第3条, 第三条) compare equal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "law-links/numerals/number_matcher.hpp"

namespace numerals::number_format {

using number_matcher::NumberNotation;

// Every numeral that the matcher finds (fractions included) replaced by its
// written form in `mode`; the text between numerals is copied.
std::string format_numbers(std::string_view text, NumberNotation mode);
// Spaces (U+0020, U+3000) removed, then the numerals written in ASCII digits.
std::string format_numbers_compact(std::string_view text);
// Appends the written form of one numeral: nothing for a negative value.
// `Zero`, which is no written form, writes as `AsciiDigits`.
void format_number(std::string& out, std::int64_t value, NumberNotation mode,
                   std::optional<std::string_view> fraction = std::nullopt);

// One character: ASCII or full-width digits to kanji digits, ASCII or kanji
// digits to full-width digits, full-width or kanji digits to ASCII digits.
// With `comma`, an ASCII "," becomes "，". Other characters pass unchanged.
char32_t to_kanji_digit(char32_t c, bool comma);
char32_t to_full_width_digit(char32_t c, bool comma);
char32_t to_ascii_digit(char32_t c);

}  // namespace numerals::number_format
