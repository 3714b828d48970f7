// Token preprocessing: merging the tokens a base-definition phrase took into
// one token, and re-labelling every token's part of speech with a short code.
#pragma once

#include <memory>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <unordered_map>
#include <vector>

#include "lint/word-usage/matcher/patterns.hpp"

namespace word_usage::matcher {

// One node of the part-of-speech conversion tree; a node at depth d is
// reached by features[0] … features[d - 1] of a token.
struct PosNode {
  std::optional<std::string> code;
  std::unordered_map<std::string, std::unique_ptr<PosNode>> children;
  std::size_t depth = 0;

  // Adds one conversion; a later insert with the same path replaces the code.
  void insert(const std::vector<std::string>& path, std::string code);
};

class PosConverter;

// What one converter made of the dictionary's words, kept by whoever runs
// it (one run at a time) so that a word met again is converted once. Only
// words the dictionary keeps for the life of the process are looked up by
// their address; at most kConvertedWordsKept are kept, all forgotten when
// that many are.
class ConvertedWords {
 public:
  std::size_t size() const { return words_.size(); }
  void clear() { words_.clear(); }

 private:
  friend class PosConverter;
  std::unordered_map<const lint_core::TokenWord*, Token::Word> words_;
};
inline constexpr std::size_t kConvertedWordsKept = 1024;

class PosConverter {
 public:
  PosConverter() = default;
  PosNode& root() { return root_; }
  const PosNode& root() const { return root_; }
  // The token with features[0] replaced by the code of the deepest node its
  // features reach, or unchanged when that node has none. With `kept`, a
  // dictionary word converted before (by this converter) is taken from it.
  Token convert(Token token, ConvertedWords* kept = nullptr) const;

 private:
  Token convert_word(Token token) const;
  PosNode root_;
};

// The one token the positions of a capture merge into; nothing when the
// capture holds no position.
std::optional<Token> merge_tokens(const Capture& capture, Tokens tokens);
// Whether merge_tokens makes a token of the capture.
bool merges_into_token(const Capture& capture, Tokens tokens);
// Field `field` (a feature index, or kSurfaceFeature) of the token
// merge_tokens makes, read without making it; nothing where it makes none or
// the token has no such field.
std::optional<std::string> merged_field(const Capture& capture, Tokens tokens, std::size_t field);

// Which merge rules may start at a token, from each rule's first set and
// first tests, read once for all the rules: a token's surface is looked up
// once, and each distinct first test is run once per token however many
// rules share it.
class MergeRuleStarts {
 public:
  MergeRuleStarts() = default;
  // Either span may be empty (nothing known of any rule from it); otherwise
  // each holds one entry per rule.
  MergeRuleStarts(std::size_t rules, std::span<const FirstSet> starts, std::span<const FirstTests> first_tests);

  std::size_t rules() const { return rules_; }
  // Sets bit i of `tried` (grown to one bit per rule) for every rule i that
  // may start at `token`, at `position` of its line.
  void starting_at(const Token& token, std::size_t position, std::vector<std::uint64_t>& tried) const;

 private:
  using Bits = std::vector<std::uint64_t>;
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };
  struct Test {
    const TokenTest* test;
    MatchMode mode;
    Bits rules;  // the rules that list it
  };
  void set(Bits& bits, std::size_t rule) const;

  std::size_t rules_ = 0;
  std::size_t words_ = 0;  // 64-bit words per set of rules
  Bits anywhere_;          // first sets that let a rule start at any token
  Bits at_line_head_;      // ... or at the line head
  std::unordered_map<std::string, Bits, TextHash, std::equal_to<>> by_surface_;
  Bits untested_;          // rules with no first tests known
  std::vector<Test> tests_;
};

// Runs every merge rule over the line, merges the accepted matches and
// converts every token. Sets the context's preprocess flag and clears its memo.
// `starts`, when given, holds each merge rule's first set (`merge_rule_starts`):
// a rule is then not tried at a token it cannot start with, which finds the
// same matches.
// `first_tests`, when given, holds each merge rule's first tests
// (`merge_rule_first_tests`): a rule is then not tried at a token that passes
// none of them, which finds the same matches.
// `given`, when given, holds both, read once (made from the same rules):
// `starts` and `first_tests` are then not read.
// `converted`, when given, keeps the converter's words across calls (see
// ConvertedWords; only ever with the same converter).
platform::Result<std::vector<Token>, ParseError> preprocess(std::span<const Id> merge_rules, Tokens tokens,
                                                                 ParseContext& context,
                                                                 const PosConverter& converter,
                                                                 std::span<const FirstSet> starts = {},
                                                                 std::span<const FirstTests> first_tests = {},
                                                                 const MergeRuleStarts* given = nullptr,
                                                                 ConvertedWords* converted = nullptr);

// The first set of each merge rule, in the order of the rules.
std::vector<FirstSet> merge_rule_starts(std::span<const Id> merge_rules, const ParserArena& arena);
// The first tests of each merge rule (run in the exact mode), in the order of
// the rules. They refer to the arena's token tests.
std::vector<FirstTests> merge_rule_first_tests(std::span<const Id> merge_rules, const ParserArena& arena);

}  // namespace word_usage::matcher
