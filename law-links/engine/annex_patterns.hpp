// The patterns of references to annexes: appendices (付録, 別記, 付図 …),
// annexed tables (別表 …) and forms (様式, 書式 …). Each is written as a
// template in which "@" stands for a numeral; the compiled expression has it
// replaced by a numeral group. Compiled once per process and shared.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/regex/re2_dialect.hpp"

namespace law_links::annex_patterns {

extern const std::string_view kAppendixTemplate;
extern const std::string_view kAnnexedTableTemplate;
extern const std::string_view kFormTemplate;

// The template with every "@" replaced by the numeral group
// "([〇一二三四五六七八九十百千０１２３４５６７８９0123456789])+".
std::string expand_numeral_placeholder(std::string_view template_text);

// The compiled patterns (alternatives tried in the order written; match
// offsets are bytes of the searched text).
const platform::regex::Regex& appendix_pattern();
const platform::regex::Regex& annexed_table_pattern();
const platform::regex::Regex& form_pattern();

// The text of the pattern's match that starts at the text's first
// character, or none. The same match the leftmost search finds when that
// one starts at 0, without searching the rest of the text.
std::optional<std::string_view> match_at_start(const platform::regex::Regex& pattern, std::string_view text);

}  // namespace law_links::annex_patterns
