/*
 * Builds one automaton from the distinct `from` texts and turns its occurrences in each line into
 * matches with character positions in the block. create numbers the patterns and maps each number
 * to a rule; check_line searches, filters by token boundary and looks the rule up through that
 * map. Matches gather in matches_ over the lines of a document until check_document_end hands them
 * to the context's outputs. Byte offsets serve for searching and boundaries, character offsets for
 * the reported spans.
 */
#include "lint/notation-unify/notation_unify.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "platform/log/log.hpp"

namespace notation_unify {

namespace {

using platform::automaton::Automaton;
using platform::automaton::Match;
using platform::automaton::MatchKind;

// Whether `offset` is the byte start or the byte end of some token (tokens
// are in text order, so both lists are sorted).
bool on_boundary(const std::vector<lint_core::Token>& tokens, std::uint64_t offset) {
  // Example with tokens at bytes [0,3) and [3,9): offset 3 is found as a start, 9 only as an end,
  // and 6 as neither, since the first end not below 6 is 9.
  auto starts = std::lower_bound(tokens.begin(), tokens.end(), offset,
                                 [](const lint_core::Token& t, std::uint64_t o) { return t.byte_start < o; });
  if (starts != tokens.end() && starts->byte_start == offset) return true;
  // Ends need their own search: where a space follows a token, or the line stops, its end is no
  // token's start.
  auto ends = std::lower_bound(tokens.begin(), tokens.end(), offset,
                               [](const lint_core::Token& t, std::uint64_t o) { return t.byte_end < o; });
  return ends != tokens.end() && ends->byte_end == offset;
}

}  // namespace

LintResult<std::unique_ptr<NotationUnifyLint>> NotationUnifyLint::create(std::vector<NotationUnifyRule> rules,
                                                                        NotationUnifySearchMode search_mode) {
  // Without an automaton check_line returns at once, and check_document_end still hands over an
  // empty list.
  if (rules.empty()) {
    return std::unique_ptr<NotationUnifyLint>(new NotationUnifyLint({}, std::nullopt, {}, search_mode));
  }
  // The keys and patterns are views into the strings of `rules`, so `rules` must stay untouched
  // until the automaton is built.
  std::unordered_map<std::string_view, std::size_t> ids;
  std::vector<std::string_view> patterns;
  std::vector<std::size_t> pattern_rules;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    auto [it, fresh] = ids.try_emplace(rules[i].from, patterns.size());
    if (fresh) {
      patterns.push_back(rules[i].from);
      pattern_rules.push_back(i);
    } else {
      // A repeated `from` keeps its pattern number but points to the later rule: 甲, 丙, 甲 gives two
      // patterns and pattern_rules {2, 1}.
      pattern_rules[it->second] = i;
    }
  }
  std::string error;
  const MatchKind kind =
      search_mode == NotationUnifySearchMode::Overlapping ? MatchKind::Overlapping : MatchKind::LeftmostLongest;
  std::optional<Automaton> automaton = Automaton::build(patterns, kind, &error);
  if (!automaton) {
    platform::log::error_event("notation_unify", "Failed to build DAAC for notation_unify: " + error);
    return platform::Failure(lint_core::LintError::check_error(std::move(error)));
  }
  return std::unique_ptr<NotationUnifyLint>(
      new NotationUnifyLint(std::move(rules), std::move(automaton), std::move(pattern_rules), search_mode));
}

LintStatus NotationUnifyLint::check_line(LintContext& context, const Line& line) {
  // A line without tokens has no boundaries, so no occurrence in it could count.
  if (!automaton_ || line.tokens.empty()) return {};
  const std::string_view text = line.text;
  const std::size_t h = line.heading_number ? static_cast<std::size_t>(line.heading_number->second) : 0;
  // substr throws when its start lies past the end of the text.
  if (h > text.size()) return {};
  // Occurrence ends never go back in either search mode, so the characters
  // before an end are counted on from the previous end; a start is its end
  // less the occurrence's own characters.
  std::size_t counted_byte = 0;
  // Holds the characters in the first counted_byte bytes of the line. It starts at byte 0, not at
  // h, so the heading's characters count towards positions.
  std::uint64_t counted_chars = 0;
  automaton_->for_each(text.substr(h), [&](const Match& m) {
    const std::size_t start = h + m.start;
    const std::size_t end = h + m.end;
    if (!on_boundary(line.tokens, start) || !on_boundary(line.tokens, end)) return;
    const NotationUnifyRule& rule = rules_[pattern_rules_[m.pattern]];
    counted_chars += lint_core::char_count(text.substr(counted_byte, end - counted_byte));
    counted_byte = end;
    const std::uint64_t char_end = counted_chars;
    const std::uint64_t char_start = char_end - lint_core::char_count(text.substr(start, end - start));
    matches_.push_back(lint_core::NotationUnifyMatch{
        lint_core::Span{context.block_index, context.char_offset + char_start, context.char_offset + char_end},
        rule.from, rule.to, rule.message});
  });
  return {};
}

LintStatus NotationUnifyLint::check_document_end(LintContext& context) {
  lint_core::NotationUnifyOutput output{std::move(matches_)};
  // A moved-from vector has no promised content; clearing it makes the next document start empty.
  matches_.clear();
  context.outputs.insert_or_assign(std::string(name()), std::move(output));
  return {};
}

}  // namespace notation_unify
