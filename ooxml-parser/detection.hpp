// Numbering typed at the start of a paragraph (or shown by its list label).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ooxml-parser/records.hpp"

namespace ooxml_parser {

struct NumberingSeriesState {
  std::optional<std::uint16_t> last_upper_letter;
  std::optional<std::uint16_t> last_lower_letter;
  bool aiueo_started = false;
};

std::optional<NumberingDetection> detect_manual_numbering(std::string_view text, bool list_label,
                                                          NumberingSeriesState& state);

// Numbering values and kana tables.
std::uint16_t numbering_value(NumberingType type, std::string_view text);
char32_t fold_halfwidth_katakana(char32_t c);
std::optional<std::uint16_t> gojuon_index(char32_t c);
std::optional<std::uint16_t> iroha_index(std::string_view text);
std::optional<std::uint16_t> kanji_number_value(std::string_view text);

}  // namespace ooxml_parser
