// The article-text tokenizer: at a character position of a paragraph it tries
// a fixed chain of recognisers (prepared exclusion and annex tokens, links
// already found, quotations, numbered and relative references, parentheses,
// range and conjunction words, provisos, plain text) and gives the token of
// the first one that applies.
#pragma once

#include <cstddef>
#include <optional>

#include "law-links/engine/article_text_helpers.hpp"
#include "law-links/engine/article_text_parser.hpp"
#include "law-links/engine/records.hpp"

namespace law_links::article_text_tokenizer {

using article_text_parser::ArticleTextParser;
using article_text_helpers::OffsetTable;

// One pass of the chain at the position; none only for an empty text.
std::optional<ArticleTextToken> next_token(ArticleTextParser& state, const LinkedText& source, std::size_t pos,
                                           OffsetTable offsets);
// As next_token, with a run of plain-text tokens merged into one.
std::optional<ArticleTextToken> next_token_merged(ArticleTextParser& state, const LinkedText& source, std::size_t pos,
                                                  OffsetTable offsets);

}  // namespace law_links::article_text_tokenizer
