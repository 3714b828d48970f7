// Recognisers of the article-text tokenizer that read links already found,
// quotations, numbered notations (第三条第二項, 附則第二条), item labels that
// continue an item reference (the ロ of 第二条第一号イ及びロ), parentheses,
// provisos and plain text; and the finders of references to annexed tables,
// forms and appendices, which run once over a whole paragraph.
//
// Positions and lengths count characters; every slice of the text goes
// through its character-offset table.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "law-links/engine/article_text_helpers.hpp"
#include "law-links/engine/article_text_parser.hpp"
#include "law-links/engine/records.hpp"

namespace law_links::article_text_recognisers {

using article_text_parser::ArticleTextParser;
using article_text_helpers::OffsetTable;

// The first link of the source (list order) that covers the position.
std::optional<ArticleTextToken> link_parsed_text(const ArticleTextParser& state, const LinkedText& source,
                                                 std::size_t pos, OffsetTable offsets);
// A quotation from "「" through its matching "」" (or to the end).
std::optional<ArticleTextToken> quoted_text(const ArticleTextParser& state, const LinkedText& source, std::size_t pos,
                                            OffsetTable offsets);
// "附則" followed by a numbered notation.
std::optional<ArticleTextToken> supplementary(ArticleTextParser& state, const LinkedText& source, std::size_t pos,
                                              OffsetTable offsets, bool alternate, bool other_law);
// A numbered notation starting with "第". The alternate mode re-reads it with
// the own-law or other-law item series.
std::optional<ArticleTextToken> pos_key(ArticleTextParser& state, const LinkedText& source, std::size_t pos,
                                        OffsetTable offsets, bool alternate, bool other_law);
// "（" or "）".
std::optional<ArticleTextToken> paren(const ArticleTextParser& state, const LinkedText& source, std::size_t pos,
                                      OffsetTable offsets);
// A configured suffix word, "の表" or a part of an article (ただし書, 本文,
// 各号列記以外の部分 …; joining no link unless configured as a suffix).
std::optional<ArticleTextToken> proviso(const ArticleTextParser& state, const LinkedText& source, std::size_t pos,
                                        OffsetTable offsets, const std::vector<std::string>& words);
// One plain character.
std::optional<ArticleTextToken> other_text(const ArticleTextParser& state, const LinkedText& source, std::size_t pos,
                                           OffsetTable offsets);
// Bare item labels at the position that continue the item reference of the
// token at `prev_index` of `tokens`.
std::optional<ArticleTextToken> item_continuation(ArticleTextParser& state, const LinkedText& source, std::size_t pos,
                                                  OffsetTable offsets, std::size_t prev_index, bool other_law,
                                                  std::span<const ArticleTextToken> tokens);

// References to appendices, annexed tables and forms in the whole text, as
// position tokens; matches that start inside (or right after) a token of
// `avoid` are skipped. None when nothing was found.
std::optional<std::vector<ArticleTextToken>> find_appendix_tokens(const LinkedText& source,
                                                                  std::span<const ArticleTextToken> avoid);
std::optional<std::vector<ArticleTextToken>> find_annexed_table_tokens(const LinkedText& source,
                                                                       std::span<const ArticleTextToken> avoid);
std::optional<std::vector<ArticleTextToken>> find_form_tokens(const LinkedText& source,
                                                              std::span<const ArticleTextToken> avoid);

}  // namespace law_links::article_text_recognisers
