// The article-text tokenizer: at a character position of a paragraph it tries
// a fixed chain of recognisers (prepared exclusion and annex tokens, links
// already found, quotations, numbered and relative references, parentheses,
// range and conjunction words, provisos, plain text) and gives the token of
// the first one that applies.
#pragma once

#include <cstddef>
#include <optional>

#include "law-links/engine/jbn_text_parser.hpp"
#include "law-links/engine/jbn_text_tokenizer_util.hpp"
#include "law-links/engine/records.hpp"

namespace law_links::jbn_text_tokenizer {

using jbn_text_parser::JbnTextParser;
using jbn_text_tokenizer_util::OffsetTable;

// One pass of the chain at the position; none only for an empty text.
std::optional<JbnTextToken> next_token(JbnTextParser& state, const LinkedText& source, std::size_t pos,
                                       OffsetTable offsets);
// As next_token, with a run of plain-text tokens merged into one.
std::optional<JbnTextToken> next_token_merged(JbnTextParser& state, const LinkedText& source, std::size_t pos,
                                              OffsetTable offsets);

}  // namespace law_links::jbn_text_tokenizer
