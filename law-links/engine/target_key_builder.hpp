// Target keys of reference tokens: the position key one token names
// (‹第三条第二項›, ‹同条›, ‹別表第一›), completed from the key of the paragraph
// being linked; free-text keys resolved to the document's annex keys; and
// the token-type test of link tokens.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "law-links/engine/position.hpp"
#include "law-links/engine/records.hpp"
#include "law-links/numerals/position_key.hpp"

namespace law_links::target_key_builder {

using numerals::position_key::PositionKey;

// Article 1, paragraph 1, item 1 of no law: the base of a heading token
// whose paragraph has no heading.
inline constexpr std::string_view kDefaultKeyText = "h::::2:1.0.0.0-1.0-1.0.0-0-0-0-0";

// The annex code of a part of the law ("S10" annexed table, "T10" form,
// "U10" appendix); empty for the other parts.
std::string_view annex_code(LawPart soz);

// The target key of one position token in the paragraph of `context`: none
// for a token without a use kind; a heading token completed from the
// paragraph's heading key (or the default key); an article token completed
// from the paragraph's own key (none when it has none); any other token as
// it stands.
std::optional<PositionKey> build_target_key(const ArticleTextToken& token, const position::PositionContext& context);

// The token's detail completed from `base`: article keys get "L30" and, when
// they name an article and an item without a paragraph, paragraph 1; heading
// keys the code of their level; annex kinds their annex code.
PositionKey key_from_detail(const ArticleTextToken& token, const PositionKey& base);
// The token's detail alone (no base, no paragraph fix-up); none without one.
std::optional<PositionKey> key_from_token(const ArticleTextToken& token);
// A key with a 1 at the token's level (article or heading), completed from
// the base when one is given.
PositionKey key_from_level(const ArticleTextToken& token, const PositionKey* base);

// "L20" becomes "L30"; every other code stays.
void to_l30(PositionKey& key);

// Free-text keys of the link's `position_key_from` and `position_key_to` replaced by the
// document's annex key of that name, when there is one.
void resolve_free_text_keys_of(Link& link, std::span<const PositionKey> free_text_keys);

// With `flag` set: token n is an article position right after an annexed
// table position (‹別表第一第三条›).
bool is_annex_article_ref(std::span<const ArticleTextToken> tokens, std::size_t n, const std::vector<Link>& links,
                          bool flag);

// The token's type is one that makes links: "FUSOKU", "POS_KEY",
// "RELATE_POS_KEY_CURR", "RELATE_POS_KEY_PREV", "RELATE_POS_KEY_NEXT",
// "RELATE_POS_KEY_DOU_JOU".
bool is_link_token_type(const ArticleTextToken& token);

}  // namespace law_links::target_key_builder
