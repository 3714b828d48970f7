// Turns the tokens of one paragraph (or table cell) into links: each new
// token either starts a link, extends one (its length, its target keys and
// its tokens) or changes nothing. Targets are position-key texts; a link
// whose target cannot be found is kept with its delete flag set.
//
// `column` is the cell's column number for a table cell and -1 for a text
// paragraph; only column 1 with a default law link has an effect. Token and
// link indexes handed in must lie inside their lists; a slip throws
// std::out_of_range. `offsets`, when given, is the character-offset table of
// `text` (it spares a scan of the text for every same-position reference).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "law-links/engine/article_text_helpers.hpp"
#include "law-links/engine/position.hpp"
#include "law-links/engine/records.hpp"
#include "law-links/numerals/position_key.hpp"

namespace law_links::link_builder {

using numerals::position_key::PositionKey;
using article_text_helpers::OffsetTable;

// Handles token n of `tokens` (the paragraph's tokens so far). A new link's
// index is `first_index` (the links of the paragraph no longer in `links`)
// plus its place in `links`.
void build_link(std::string_view text, const position::PositionContext& context,
                std::span<const ArticleTextToken> tokens, std::size_t n, std::vector<Link>& links, std::int64_t column,
                const Link* default_link, OffsetTable offsets = {}, std::size_t first_index = 0);
// Joins the last two links into one range when から or 乃至 stands between
// them.
void merge_range(std::span<const ArticleTextToken> tokens, std::vector<Link>& links);
// Builds the last link again from its tokens (after the parser replaced one).
void rebuild_last_link(std::string_view text, const position::PositionContext& context,
                       std::span<const ArticleTextToken> tokens, std::vector<Link>& links, std::int64_t column,
                       const Link* default_link, OffsetTable offsets = {}, std::size_t first_index = 0);
// Resolves free-text targets of the links into the law under parse (or
// without a law) against the document's free-text keys.
void resolve_free_text_keys(std::vector<Link>& links, std::span<const PositionKey> free_text_keys,
                            const std::optional<std::string>& law_code);

// A new link for the token, or one copied from `base`.
Link new_link(const ArticleTextToken& token, const Link* base);
// The first link holding a token with that index.
std::optional<std::size_t> link_with_token(const std::vector<Link>& links, std::uint64_t token_index);
// The key of the current paragraph's kind, or the default key.
PositionKey context_key(const position::PositionContext& context, PositionKind kind);
// Both tokens carry conjunctions of the same attribute but other groups.
bool differs_in_conj_group(const ArticleTextToken& a, const ArticleTextToken& b);
// Appends a copy of the token to the link's tokens.
void push_token(Link& link, const ArticleTextToken& token);

}  // namespace law_links::link_builder

namespace law_links::article_text_parser_helpers {
// Token n-1, or none for n = 0.
const ArticleTextToken* prev_token(std::span<const ArticleTextToken> tokens, std::size_t n);
}  // namespace law_links::article_text_parser_helpers
