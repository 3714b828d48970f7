// Configured exclusion words in a paragraph: words that must never become
// part of a reference become "OTHER_TEXT" tokens, which the tokenizer
// consults before its recognisers.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "law-links/engine/article_text_helpers.hpp"
#include "law-links/engine/config.hpp"
#include "law-links/engine/records.hpp"

namespace law_links::exclude_word_parser {

// "OTHER_TEXT" tokens of the exclusion words in the text, in text order: the
// first word (list order) that starts at a position, unless a link of the
// text overlaps it without coinciding with it or lying inside it; the scan
// goes on after the word, or after a conflicting link.
std::vector<ArticleTextToken> parse(const config::TextList* words, std::string_view text, std::span<const Link> links,
                                    article_text_helpers::OffsetTable offsets);

}  // namespace law_links::exclude_word_parser
