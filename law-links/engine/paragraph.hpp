// The request's text as paragraphs, and its numbering style.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "law-links/engine/records.hpp"

namespace law_links {

// The article, paragraph and item numbering style of a text.
enum class NumberingStyle : std::uint8_t { Other = 0, Horizontal = 1, NoneVertical = 2, NoneHorizontal = 3 };

// Exactly "horizontal", "none-vertical" or "none-horizontal"; anything else
// (letter case counts) is Other.
NumberingStyle numbering_style_from_text(std::string_view text);

// One text paragraph per non-empty segment between line feeds, in order, with
// no key, no links and offset 0; a carriage return before a line feed stays.
std::vector<LinkParagraph> split_text_paragraphs(std::string text);

}  // namespace law_links
