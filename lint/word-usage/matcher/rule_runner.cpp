/*
 * Runs message rules over one line of tokens and turns their captures into records and message
 * text. RuleStartIndex::build sorts the rules beforehand by where they can start, and match_line
 * uses this to try fewer rules at a token, after preprocessing the line if asked to. The index
 * stores rule numbers, so match_line needs the same rules in the same order as build.
 */
#include "lint/word-usage/matcher/rule_runner.hpp"

#include <algorithm>

#include "lint/core/lint.hpp"

namespace word_usage::matcher {

using platform::Failure;

// Returns the index of the text in needles_, adding it on first sight, so the map entry and the
// push_back must stay together. A key from the start of the text selects a bit and a list: key 130
// sets bit 2 of word 130 >> 6 = 2. A clear bit means that by_key_ has no needle for that key.
std::uint32_t StartGuards::needle(const std::string& text) {
  auto [it, inserted] = needle_ids_.try_emplace(text, static_cast<std::uint32_t>(needles_.size()));
  if (inserted) {
    needles_.push_back(Needle{text, {}, {}});
    const std::uint32_t key = key_at(text, 0, text.size() == 1);
    key_bits_[key >> 6] |= std::uint64_t{1} << (key & 63);
    by_key_[key].push_back(it->second);
  }
  return it->second;
}

void StartGuards::add(std::size_t slot, const TokenNeeds& needs) {
  if (needs.any) return;
  // New entries are zero, so slots passed over earlier count as unguarded.
  if (guarded_.size() <= slot) guarded_.resize(slot + 1, 0);
  if (guarded_[slot] == 0) ++guarded_count_;
  guarded_[slot] = 1;
  const auto s = static_cast<std::uint32_t>(slot);
  if (needs.line_head) head_slots_.push_back(s);
  // Texts are never empty here (an empty text is no need).
  for (const std::string& text : needs.contains) needles_[needle(text)].contained.push_back(s);
  for (const std::string& text : needs.exact) needles_[needle(text)].equal.push_back(s);
}

RuleStartIndex RuleStartIndex::build(std::span<const MessageRule> rules, const ParserArena& arena) {
  RuleStartIndex index;
  StartNeedsMemo needs_memo;
  FirstTestsMemo tests_memo;
  for (std::size_t r = 0; r < rules.size(); ++r) {
    FirstSetMemo memo;
    FirstSet fs = first_set_by_id(arena, memo, rules[r].parser);
    // A set with neither words nor the line head offers nothing to file the rule under, so it
    // joins the unrestricted rules.
    if (fs.unrestricted || (fs.words.empty() && !fs.line_head)) {
      // Rules run from the line loop in the exact mode.
      const StartNeeds needs = start_needs_by_id(arena, needs_memo, rules[r].parser, MatchMode::Exact);
      // The slot is the size of unrestricted before the push below. Pushing first would tie the
      // guard to the next rule's slot.
      index.guards.add(index.unrestricted.size(), needs.match);
      index.first_tests.push_back(first_tests_by_id(arena, tests_memo, rules[r].parser, MatchMode::Exact));
      index.unrestricted.push_back(r);
      continue;
    }
    for (const std::string& w : fs.words) index.by_word[w].push_back(r);
    if (fs.line_head) index.line_head.push_back(r);
  }
  return index;
}

platform::Result<LineMatches, ParseError> match_line(std::span<const MessageRule> rules,
                                                           const RuleStartIndex& index, ParseContext& context,
                                                           const std::optional<PreprocessParts>& preprocess_parts,
                                                           Tokens line_tokens) {
  LineMatches out;
  if (preprocess_parts) {
    auto merged = preprocess(preprocess_parts->merge_rules, line_tokens, preprocess_parts->context,
                             preprocess_parts->converter, preprocess_parts->starts, preprocess_parts->first_tests,
                             preprocess_parts->index, preprocess_parts->converted);
    if (!merged.ok()) return Failure(std::move(merged).error());
    out.tokens = std::move(merged).value();
  } else {
    out.tokens.assign(line_tokens.begin(), line_tokens.end());
  }
  const Tokens tokens(out.tokens);
  // Remembered results belong to token positions, so those of an earlier line must not be read for
  // this one.
  context.memo.clear();
  // The first token at which each rule may start again. A match over tokens 2 to 4 ends at 5, so
  // its rule is skipped at 3 and 4, while other rules may still match there.
  std::vector<std::size_t> next_start(rules.size(), 0);
  out.captures.resize(rules.size());
  std::vector<std::size_t> candidates;
  candidates.reserve(64);
  // Of the rules tried everywhere (by place in that list): those tried at
  // every token, and those met at the current token (met[slot] == i + 1).
  std::vector<std::size_t> unguarded;
  for (std::size_t slot = 0; slot < index.unrestricted.size(); ++slot) {
    if (!index.guards.guarded(slot)) unguarded.push_back(slot);
  }
  std::vector<std::size_t> met(index.guards.empty() ? 0 : index.unrestricted.size(), 0);
  std::vector<std::size_t> slots;
  const bool tested = index.first_tests.size() == index.unrestricted.size();
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // A guarded rule answers "not matched" at a token that does not meet its
    // needs: it is tried where they are met.
    slots.assign(unguarded.begin(), unguarded.end());
    if (!index.guards.empty()) {
      index.guards.for_each_met(tokens[i].surface_text(), i == 0, [&](std::size_t slot) {
        // One token can meet several needs of the same rule, and the rule must be tried once.
        // Storing i + 1 lets the initial 0 mean not met yet, with no reset between tokens.
        if (met[slot] == i + 1) return;
        met[slot] = i + 1;
        slots.push_back(slot);
      });
      // Restores rule order after guarded slots were appended; without them the list is already
      // ascending.
      if (slots.size() > unguarded.size()) std::sort(slots.begin(), slots.end());
    }
    candidates.clear();
    for (std::size_t slot : slots) {
      // So does a rule at a token that passes none of its first tests.
      if (tested && !index.first_tests[slot].met_by(tokens[i])) continue;
      candidates.push_back(index.unrestricted[slot]);
    }
    if (!index.by_word.empty()) {
      if (auto it = index.by_word.find(tokens[i].surface_text()); it != index.by_word.end()) {
        candidates.insert(candidates.end(), it->second.begin(), it->second.end());
      }
    }
    if (i == 0) candidates.insert(candidates.end(), index.line_head.begin(), index.line_head.end());
    for (std::size_t r : candidates) {
      if (i < next_start[r]) continue;
      ParseResult res = parse_by_id(context, tokens, rules[r].parser, i);
      if (!res.ok()) return Failure(std::move(res).error());
      if (res->matched) {
        next_start[r] = res->end;
        out.captures[r].push_back(std::move(res->capture));
      }
    }
    // No rule starts before the next position again, and parses only move on.
    context.memo.forget_before(i + 1);
  }
  return out;
}

// Gives nothing when the first position lies past the line, but skips later ones that do. The
// length counts the characters of the joined text, not the distance covered: positions 0 and 2 of
// a, b, c give ac with length 2.
std::optional<MatchRecord> match_record(const Capture& capture, Tokens tokens) {
  const Positions& positions = capture.positions;
  if (capture.kind == Capture::Kind::None || positions.empty() || positions[0] >= tokens.size()) return std::nullopt;
  MatchRecord record;
  record.start = tokens[positions[0]].char_start;
  for (std::size_t k : positions) {
    if (k < tokens.size()) record.text += tokens[k].surface_text();
  }
  record.length = lint_core::char_count(record.text);
  return record;
}

// A part without a value marks where the matched text goes, and it may occur more than once. An
// empty string is an ordinary part and adds nothing.
std::string render_message(std::span<const std::optional<std::string>> parts, std::string_view matched) {
  std::string out;
  for (const std::optional<std::string>& part : parts) {
    if (part) {
      out += *part;
    } else {
      out += matched;
    }
  }
  return out;
}

}  // namespace word_usage::matcher
