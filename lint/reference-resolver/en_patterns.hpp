// The English definition patterns. Each appends the terms it finds in one
// line, in text order, as definitions without referee text; none can fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lint/reference-resolver/line_items.hpp"
#include "lint/core/lint.hpp"

namespace reference_resolver::en {

using lint_core::Line;

// The byte ranges of the words of `text` separated by Unicode white space.
std::vector<ByteSpan> split_white_space(std::string_view text);

// `text` with every apostrophe that is not a quote mark (inside a word, as in
// party's, or closing a possessive, as in days' notice, when no quote opened
// by an apostrophe is pending) replaced by a backquote, byte offsets kept. The
// copy is made in `buffer` only when the text holds such an apostrophe.
std::string_view mask_apostrophes(std::string_view text, std::string& buffer);

// Quoted terms inside parentheses or square brackets: (the "Buyer" or "Purchaser").
namespace quoted_in_parentheses {
void find_definitions(const Line& line, std::uint64_t block, std::uint64_t line_offset, std::vector<Definition>& out);
}  // namespace quoted_in_parentheses

// Terms defined by a phrase: "X" means, X is defined, hereinafter called X,
// collectively X, known as X; a term that is only a function word is skipped.
namespace defining_phrase {
void find_definitions(const Line& line, std::uint64_t block, std::uint64_t line_offset, std::vector<Definition>& out);
// Whether `word` (compared in ASCII lower case) is one of the built-in function words.
bool is_function_word(std::string_view word);
}  // namespace defining_phrase

}  // namespace reference_resolver::en
