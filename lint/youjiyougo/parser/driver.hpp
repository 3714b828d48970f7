// Running compiled message rules over one line: the rule-start index, the
// per-line loop, match records and message rendering.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lint/youjiyougo/parser/parser.hpp"
#include "lint/youjiyougo/parser/preprocess.hpp"

namespace youjiyougo_parser {

// A compiled message rule: its name, its message parts (an absent part stands
// for the matched text) and its phrase.
struct MessageRule {
  std::string name;
  std::vector<std::optional<std::string>> parts;
  Id parser;
};

// Which rules are tried at which token, from each rule's first set.
struct RuleStartIndex {
  std::vector<std::size_t> unrestricted;  // tried at every position
  std::unordered_map<std::string, std::vector<std::size_t>> by_word;  // by the token's surface
  std::vector<std::size_t> line_head;     // tried at position 0

  static RuleStartIndex build(std::span<const MessageRule> rules, const ParserArena& arena);
};

// The merge pass run before the rules: merge rules, their context and the
// part-of-speech converter.
struct PreprocessParts {
  std::span<const Id> merge_rules;
  ParseContext& context;
  const PosConverter& converter;
  std::span<const FirstSet> starts = {};  // of the merge rules (merge_rule_starts), when known
};

struct LineMatches {
  std::vector<Token> tokens;                   // the tokens the rules ran over
  std::vector<std::vector<CapturePtr>> captures;  // per rule, in the order found
};

vorn_lint_core::Result<LineMatches, ParseError> match_line(std::span<const MessageRule> rules,
                                                           const RuleStartIndex& index, ParseContext& context,
                                                           const std::optional<PreprocessParts>& preprocess_parts,
                                                           Tokens tokens);

struct MatchRecord {
  std::string text;        // the surfaces of the tokens the capture lists
  std::uint64_t start = 0;   // character position of the first of them
  std::uint64_t length = 0;  // characters of text
  bool operator==(const MatchRecord&) const = default;
};

std::optional<MatchRecord> match_record(const Capture& capture, Tokens tokens);

std::string render_message(std::span<const std::optional<std::string>> parts, std::string_view matched);

}  // namespace youjiyougo_parser
