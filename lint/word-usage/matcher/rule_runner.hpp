// Running compiled message rules over one line: the rule-start index, the
// per-line loop, match records and message rendering.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lint/word-usage/matcher/patterns.hpp"
#include "lint/word-usage/matcher/preprocess.hpp"

namespace word_usage::matcher {

// A compiled message rule: its name, its message parts (an absent part stands
// for the matched text) and its phrase.
struct MessageRule {
  std::string name;
  std::vector<std::optional<std::string>> parts;
  Id parser;
};

// Of the rules whose first set lets them start anywhere, those that can
// match only at a token whose surface equals or contains one of a few texts,
// or only at the line head (their `StartNeeds`), with every such text in one
// table: a token's surface is searched once for all of them.
class StartGuards {
 public:
  // Rule `slot` (its place in the list of rules tried everywhere) is tried
  // only where `needs` are met; needs met by every token are not kept.
  void add(std::size_t slot, const TokenNeeds& needs);
  bool empty() const { return guarded_count_ == 0; }
  std::size_t guarded_count() const { return guarded_count_; }
  bool guarded(std::size_t slot) const { return slot < guarded_.size() && guarded_[slot] != 0; }
  // Calls f(slot) for every guarded slot whose needs the token meets (a slot
  // may come more than once).
  template <class F>
  void for_each_met(std::string_view surface, bool at_line_head, F&& f) const;

 private:
  struct Needle {
    std::string text;
    std::vector<std::uint32_t> contained;  // slots met where the surface contains the text
    std::vector<std::uint32_t> equal;      // slots met where the surface is the text
  };
  std::uint32_t needle(const std::string& text);
  static std::uint32_t key_at(std::string_view surface, std::size_t at, bool single) {
    const auto b0 = static_cast<unsigned char>(surface[at]);
    if (single) return b0;
    return 256u + (static_cast<std::uint32_t>(b0) << 8 | static_cast<unsigned char>(surface[at + 1]));
  }

  std::vector<std::uint8_t> guarded_;  // per slot
  std::size_t guarded_count_ = 0;
  std::vector<std::uint32_t> head_slots_;
  std::vector<Needle> needles_;
  std::unordered_map<std::string, std::uint32_t> needle_ids_;
  // Needles by their first byte (one-byte needles) or first two bytes, and
  // which of those keys occur at all (bit k of the key k).
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> by_key_;
  std::vector<std::uint64_t> key_bits_ = std::vector<std::uint64_t>((256 + 65536) / 64, 0);
};

// Which rules are tried at which token, from each rule's first set.
struct RuleStartIndex {
  std::vector<std::size_t> unrestricted;  // tried at every position
  // By the token's surface (looked up by a view of it).
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, std::vector<std::size_t>, TextHash, std::equal_to<>> by_word;
  std::vector<std::size_t> line_head;     // tried at position 0
  // Of `unrestricted` (by place in that list), the rules skipped at a token
  // that cannot start a match of them.
  StartGuards guards;
  // Of `unrestricted` (by place in that list), each rule's first tests (run
  // in the exact mode): a rule is skipped at a token that passes none. Empty:
  // none known.
  std::vector<FirstTests> first_tests;

  static RuleStartIndex build(std::span<const MessageRule> rules, const ParserArena& arena);
};

template <class F>
void StartGuards::for_each_met(std::string_view surface, bool at_line_head, F&& f) const {
  if (at_line_head) {
    for (std::uint32_t slot : head_slots_) f(slot);
  }
  for (std::size_t at = 0; at < surface.size(); ++at) {
    for (bool single : {true, false}) {
      if (!single && at + 1 >= surface.size()) break;
      const std::uint32_t key = key_at(surface, at, single);
      if ((key_bits_[key >> 6] >> (key & 63) & 1) == 0) continue;
      const auto it = by_key_.find(key);
      for (std::uint32_t n : it->second) {
        const Needle& needle = needles_[n];
        if (surface.compare(at, needle.text.size(), needle.text) != 0) continue;
        for (std::uint32_t slot : needle.contained) f(slot);
        if (at == 0 && needle.text.size() == surface.size()) {
          for (std::uint32_t slot : needle.equal) f(slot);
        }
      }
    }
  }
}

// The merge pass run before the rules: merge rules, their context and the
// part-of-speech converter.
struct PreprocessParts {
  std::span<const Id> merge_rules;
  ParseContext& context;
  const PosConverter& converter;
  std::span<const FirstSet> starts = {};  // of the merge rules (merge_rule_starts), when known
  std::span<const FirstTests> first_tests = {};  // of the merge rules (merge_rule_first_tests), when known
  const MergeRuleStarts* index = nullptr;        // both read once, when made
  ConvertedWords* converted = nullptr;           // the converter's words kept across lines, when given
};

struct LineMatches {
  std::vector<Token> tokens;                   // the tokens the rules ran over
  std::vector<std::vector<CapturePtr>> captures;  // per rule, in the order found
};

platform::Result<LineMatches, ParseError> match_line(std::span<const MessageRule> rules,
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

}  // namespace word_usage::matcher
