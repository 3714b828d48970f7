// Small operations shared by the article-text tokenizer, the annex-reference
// finders and the relative-reference recognisers. They work on the text of
// the paragraph under work with its character-offset table (the byte offset
// of every character, then the text's byte length) and on tokens; positions
// are character positions.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "law-links/engine/config.hpp"
#include "law-links/engine/records.hpp"

namespace law_links::article_text_helpers {

// Entry i: byte offset of character i; one more entry: the byte length.
using OffsetTable = std::span<const std::size_t>;

// The character-offset table of a text (ill-formed bytes count as one
// character each).
std::vector<std::size_t> offset_table(std::string_view text);

// The bytes of the text from character `pos` to its end; empty when `pos` is
// outside the table.
std::string_view rest_from(std::string_view text, OffsetTable offsets, std::size_t pos);

// A copy of the first token covering position p, or none.
std::optional<ArticleTextToken> find_prepared_token(std::size_t p, std::span<const ArticleTextToken> tokens);

// A blank token at `pos` of the given kinds: no records, levels or counts.
ArticleTextToken token_at(std::size_t pos, std::size_t length, std::size_t linked_length, TokenKind token_type,
                          TokenKind process_type);

// The character at i is exactly "第".
bool is_ordinal_mark_at(std::string_view text, OffsetTable offsets, std::size_t i);

// The text from p up to the offset of the first token of the list (list
// order) that starts at or after p; to the end when none does.
std::string_view cut_before_token(std::string_view text, std::size_t p, std::span<const ArticleTextToken> tokens,
                                  OffsetTable offsets);

// Without its first "）" when no "（" stands before it; otherwise a copy.
std::string drop_unopened_paren(std::string_view text);

// When the text after the token starts with one of the words (the first in
// list order that it starts with) and the token's linked length is not
// shorter than its length, both grow by the word's characters.
void extend_by_suffix(std::string_view text, ArticleTextToken& token, const std::vector<std::string>& words,
                      OffsetTable offsets);

// The each-item suffix of a reference (第三条各号, 前条各号, 同項各号): when
// the text after the token starts with 各号 and the token's linked length
// is not shorter than its length, both grow by its two characters; not where
// 各号 begins a part of an article (各号列記以外の部分), a word of its own.
void each_item_suffix(std::string_view text, ArticleTextToken& token, OffsetTable offsets);

// A copy of the first conjunction (list order, not the longest) that the text
// at p starts with; conjunctions with an empty text are passed over.
std::optional<config::ConjunctionWord> find_conjunction(std::string_view text, std::size_t p,
                                                        const std::vector<config::ConjunctionWord>& list,
                                                        OffsetTable offsets);

}  // namespace law_links::article_text_helpers
