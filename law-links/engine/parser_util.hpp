// Small tests and filters over paragraphs and their links.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "law-links/engine/records.hpp"
#include "law-links/numerals/position_key.hpp"

namespace law_links::parser_util {

// Cuts a law's link whose defining note names places of the text
// (Link::word_length, Link::citation_from) around those places: the tail
// shows the references after the note without the note's end; without them
// the tail goes, and the head shows as its word alone. A list cut already
// stays as it is.
void cut_notes_around_places(std::vector<Link>& links);

// A deleted provision: the text holds "削除" and ends with "〕".
bool is_deleted_shell(std::string_view text);
// A key of the supplementary provisions: part-of-law letter "s" or "k".
bool is_supplementary_key(const numerals::position_key::PositionKey& key);
// The same for a key text; false for the empty text.
bool is_supplementary_key(std::string_view key_text);
// A text paragraph whose key names a free-text position (detail kind "3").
bool is_free_text_paragraph(const LinkParagraph& p, const numerals::position_key::PositionKey* key);
// Removes the links judged to be another word.
void drop_other_word_links(LinkParagraph& p);
// The final filter: links marked for deletion; references to the whole law
// under parse (`law_code` given, same law and municipality, key part "A"); and,
// in the supplementary provisions, every link of a law's name. Those
// provisions speak of laws as they stood when a text was made or amended
// (commencement, transition, amendments of other texts), so no title (with
// its law number or not, of a law repealed or amended), law number or
// abbreviation is linked there; an abbreviation that the text itself
// defined for named places (以下附則において「甲」という) shows where its
// definition is in force, the supplementary provisions included.
void filter_links(LinkParagraph& p, const numerals::position_key::PositionKey* key,
                  const std::optional<std::string>& law_code, std::string_view own_municipality_code);
// The final filter removes this link (as filter_links; `supplementary`: the
// paragraph is in the supplementary provisions).
bool removed_by_filter(const Link& l, bool supplementary, const std::optional<std::string>& law_code,
                       std::string_view own_municipality_code);
// Any link of the paragraph (its text, or any cell of a table) is one that a
// following table inherits.
bool has_inherited_table_link(const LinkParagraph& p);
// The first link of a text paragraph that a following table inherits.
const Link* first_inherited_table_link(const LinkParagraph& p);

}  // namespace law_links::parser_util
