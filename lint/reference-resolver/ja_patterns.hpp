// The Japanese definition patterns. Each appends the definitions it finds in
// one line, in text order, with spans relative to the line's block; none can
// fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lint/reference-resolver/line_items.hpp"
#include "lint/core/lint.hpp"
#include "platform/regex/re2_dialect.hpp"

namespace reference_resolver::ja {

using lint_core::Line;
using lint_core::Token;

// A term of a numbered definition list, or the text that defines it.
struct TermText {
  std::string text;
  Span span;
  friend bool operator==(const TermText&, const TermText&) = default;
};

// A text followed by （以下「term」という。）: the quoted terms stand for the
// segment before the parenthesis (with それぞれ, one segment each, from the last).
namespace hereinafter {
void find_definitions(const Line& line, std::uint64_t block, std::uint64_t line_offset, std::vector<Definition>& out);
}  // namespace hereinafter

// The referrer an end-anchored tail pattern found in the text before a term:
// its group 1, `base` bytes into the line, with the start moved past leading
// conjunctions and particles (to the first token starting inside it that is
// neither; a token without features stops too; unchanged when every such token
// is one). Nothing when that leaves no text.
std::optional<ByteSpan> referrer_of_tail(const platform::regex::Groups& tail, std::size_t base,
                                         const std::vector<Token>& tokens);

// Calls `found(match, segment)` for each match of `pattern` in `text` (a text
// of its own, `base` bytes into the line) whose text before it ends in a
// segment: what the end-anchored `tail_pattern` finds there, trimmed as
// referrer_of_tail. Matches without one are passed over.
template <class Found>
void for_each_after_segment(const platform::regex::Regex& pattern, const platform::regex::Regex& tail_pattern,
                            std::string_view text, std::size_t base, const std::vector<Token>& tokens, Found&& found) {
  platform::regex::Groups tail;
  pattern.for_each(text, [&](const platform::regex::Groups& match) {
    if (!tail_pattern.find(text.substr(0, match.whole().start), 0, tail)) return;
    if (const std::optional<ByteSpan> segment = referrer_of_tail(tail, base, tokens)) found(match, *segment);
  });
}

// Appends a definition for each match of `pattern` in the line whose group 2
// took part: group 1 is the referrer, group 2 the referee.
void add_two_group_definitions(const platform::regex::Regex& pattern, const Line& line, std::uint64_t block,
                               std::uint64_t line_offset, std::vector<Definition>& out);

// A term followed by （text をいう。）.
namespace meaning_in_parentheses {
void find_definitions(const Line& line, std::uint64_t block, std::uint64_t line_offset, std::vector<Definition>& out);
}  // namespace meaning_in_parentheses

// 「term」とは、text をいう。
namespace term_means {
void find_definitions(const Line& line, std::uint64_t block, std::uint64_t line_offset, std::vector<Definition>& out);
}  // namespace term_means

// The numbered definition article: a lead sentence, then items
// "number term text をいう" on one line, or the term and its text on two.
namespace definition_list {
bool is_list_lead(const Line& line);
void find_definitions(const Line& line, std::uint64_t block, std::uint64_t line_offset, std::vector<Definition>& out);
std::optional<TermText> find_term(const Line& line, std::uint64_t block, std::uint64_t line_offset);
std::optional<TermText> find_definition_text(const Line& line, std::uint64_t block, std::uint64_t line_offset);
}  // namespace definition_list

// Parties named by letters: 売主を甲、買主を乙とし.
namespace party_letters {
void find_definitions(const Line& line, std::uint64_t block, std::uint64_t line_offset, std::vector<Definition>& out);
}  // namespace party_letters

}  // namespace reference_resolver::ja
