// Token preprocessing: merging the tokens a base-definition phrase took into
// one token, and re-labelling every token's part of speech with a short code.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lint/youjiyougo/parser/parser.hpp"

namespace youjiyougo_parser {

// One node of the part-of-speech conversion tree; a node at depth d is
// reached by features[0] … features[d - 1] of a token.
struct PosNode {
  std::optional<std::string> code;
  std::unordered_map<std::string, std::unique_ptr<PosNode>> children;
  std::size_t depth = 0;

  // Adds one conversion; a later insert with the same path replaces the code.
  void insert(const std::vector<std::string>& path, std::string code);
};

class PosConverter {
 public:
  PosConverter() = default;
  PosNode& root() { return root_; }
  const PosNode& root() const { return root_; }
  // The token with features[0] replaced by the code of the deepest node its
  // features reach, or unchanged when that node has none.
  Token convert(Token token) const;

 private:
  PosNode root_;
};

// The one token the positions of a capture merge into; nothing when the
// capture holds no position.
std::optional<Token> merge_tokens(const Capture& capture, Tokens tokens);

// Runs every merge rule over the line, merges the accepted matches and
// converts every token. Sets the context's preprocess flag and clears its memo.
// `starts`, when given, holds each merge rule's first set (`merge_rule_starts`):
// a rule is then not tried at a token it cannot start with, which finds the
// same matches.
// `first_tests`, when given, holds each merge rule's first tests
// (`merge_rule_first_tests`): a rule is then not tried at a token that passes
// none of them, which finds the same matches.
vorn_lint_core::Result<std::vector<Token>, ParseError> preprocess(std::span<const Id> merge_rules, Tokens tokens,
                                                                 ParseContext& context,
                                                                 const PosConverter& converter,
                                                                 std::span<const FirstSet> starts = {},
                                                                 std::span<const FirstTests> first_tests = {});

// The first set of each merge rule, in the order of the rules.
std::vector<FirstSet> merge_rule_starts(std::span<const Id> merge_rules, const ParserArena& arena);
// The first tests of each merge rule (run in the exact mode), in the order of
// the rules. They refer to the arena's token tests.
std::vector<FirstTests> merge_rule_first_tests(std::span<const Id> merge_rules, const ParserArena& arena);

}  // namespace youjiyougo_parser
