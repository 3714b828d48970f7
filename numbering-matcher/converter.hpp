// Number-format converters: number texts (ASCII, full-width and kanji
// numerals, roman numerals, letters, iroha and aiueo katakana) to values and
// values back to text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "numbering-matcher/types.hpp"

namespace numbering_matcher::converter {

// ASCII, full-width or kanji number; with ignore_dots every "." is dropped first.
std::optional<std::int32_t> parse_number(std::string_view text, bool ignore_dots);
NumType detect_num_type(std::string_view text);
std::optional<std::string> format_number(std::int32_t value, NumType num_type);
std::optional<std::string> kanji_from_value(std::uint32_t value);
std::optional<std::int32_t> parse_kanji(std::string_view text);
std::optional<std::int32_t> parse_fullwidth(std::string_view text);
std::string to_fullwidth_digits(std::string_view text);
std::optional<std::int32_t> parse_item_label(std::string_view text);
std::optional<std::int32_t> parse_roman(std::string_view text);
std::optional<std::int32_t> iroha_index(std::string_view text);
std::optional<std::int32_t> aiueo_index(std::string_view text);

// Whole-text tests: a full-width number without a leading zero, and a run of
// kanji numerals 一 to 九, 十, 百, 千.
bool is_fullwidth_number(std::string_view text);
bool is_kanji_number(std::string_view text);

}  // namespace numbering_matcher::converter
