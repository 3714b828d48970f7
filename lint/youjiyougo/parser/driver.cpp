/*
 * Finds where compiled message rules match in one line of tokens. The start index sorts rules by
 * the tokens they can begin with, and match_line walks the line once, trying at each position the
 * rules the index offers there. Captures hold positions into the returned tokens, which differ
 * from the input when the merge pass ran. match_record and render_message then turn a capture into
 * text, span and message.
 */
#include "lint/youjiyougo/parser/driver.hpp"

#include "lint/vorn-lint-core/lint.hpp"

namespace youjiyougo_parser {

using vorn_lint_core::Err;

RuleStartIndex RuleStartIndex::build(std::span<const MessageRule> rules, const ParserArena& arena) {
  RuleStartIndex index;
  for (std::size_t r = 0; r < rules.size(); ++r) {
    // A new memo per rule: sets worked out while a recursive phrase still stood at its default are
    // not reused for the next rule.
    FirstSetMemo memo;
    FirstSet fs = first_set_by_id(arena, memo, rules[r].parser);
    // A set that names no word and no line head gives nothing to look up, so the rule is tried
    // everywhere rather than lost.
    if (fs.unrestricted || (fs.words.empty() && !fs.line_head)) {
      index.unrestricted.push_back(r);
      continue;
    }
    for (const std::string& w : fs.words) index.by_word[w].push_back(r);
    if (fs.line_head) index.line_head.push_back(r);
  }
  return index;
}

vorn_lint_core::Result<LineMatches, ParseError> match_line(std::span<const MessageRule> rules,
                                                           const RuleStartIndex& index, ParseContext& context,
                                                           const std::optional<PreprocessParts>& preprocess_parts,
                                                           Tokens line_tokens) {
  LineMatches out;
  if (preprocess_parts) {
    auto merged = preprocess(preprocess_parts->merge_rules, line_tokens, preprocess_parts->context,
                             preprocess_parts->converter, preprocess_parts->starts);
    if (!merged.ok()) return Err(std::move(merged).error());
    out.tokens = std::move(merged).value();
  } else {
    out.tokens.assign(line_tokens.begin(), line_tokens.end());
  }
  const Tokens tokens(out.tokens);
  // Memo keys hold a position but not the tokens, so entries left from another line would give
  // wrong answers here.
  context.memo.clear();
  std::vector<std::size_t> next_start(rules.size(), 0);
  out.captures.resize(rules.size());
  std::vector<std::size_t> candidates;
  candidates.reserve(64);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    candidates.assign(index.unrestricted.begin(), index.unrestricted.end());
    if (!index.by_word.empty()) {
      if (auto it = index.by_word.find(std::string(tokens[i].surface_text())); it != index.by_word.end()) {
        candidates.insert(candidates.end(), it->second.begin(), it->second.end());
      }
    }
    if (i == 0) candidates.insert(candidates.end(), index.line_head.begin(), index.line_head.end());
    for (std::size_t r : candidates) {
      // Matches of one rule do not overlap: after 「「」」 matches tokens 0 to 3, the rule resumes at
      // 4 and the inner pair is not reported. Other rules are unaffected.
      if (i < next_start[r]) continue;
      ParseResult res = parse_by_id(context, tokens, rules[r].parser, i);
      // One failing rule ends the line, and the matches already found are dropped with it.
      if (!res.ok()) return Err(std::move(res).error());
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

// Gives no record for an empty capture or one whose first position is past the end of the line.
// Later positions past the end are skipped. The text joins just the listed tokens, so with gaps
// between them the length is less than the stretch they cover.
std::optional<MatchRecord> match_record(const Capture& capture, Tokens tokens) {
  const std::vector<std::size_t>& positions = capture.positions;
  if (capture.kind == Capture::Kind::None || positions.empty() || positions[0] >= tokens.size()) return std::nullopt;
  MatchRecord record;
  record.start = tokens[positions[0]].char_start;
  for (std::size_t k : positions) {
    if (k < tokens.size()) record.text += tokens[k].surface_text();
  }
  record.length = vorn_lint_core::lint::char_count(record.text);
  return record;
}

// For 並, the parts "「", absent, "」は仮名で書きます。" give "「並」は仮名で書きます。".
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

}  // namespace youjiyougo_parser
