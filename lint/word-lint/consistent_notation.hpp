// The rule "unamiously": Japanese words that the checked texts write in more
// than one way. Tokens with the same reading, part of speech, first sub-class
// and conjugation are one word; a word seen with two or more surfaces is
// reported with every surface and its occurrences. Nouns (and prefixes
// attached to nouns) are not compared.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lint/shared/user_rules.hpp"
#include "lint/core/lint.hpp"
#include "lint/core/outputs.hpp"
#include "lint/core/store.hpp"
#include "platform/json/decode.hpp"

namespace word_lint::consistent_notation {

using lint_core::LintContext;
using lint_core::LintResult;
using lint_core::LintStatus;
using lint_core::Span;
using lint_core::Token;
using linter::IgnoreTextRule;

// What makes two tokens the same word. A key built from a token has every
// field set; keys read from the rule list may leave fields absent, and an
// absent field equals only an absent field.
struct WordKey {
  std::optional<std::string> reading;
  std::optional<std::string> pos;
  std::optional<std::string> pos1;
  std::optional<std::string> conjugated_type;
  std::optional<std::string> conjugated_form;

  // Columns 7, 0, 1, 4 and 5 of a features list of at least eight entries.
  static WordKey from_features(const std::vector<std::string>& features);

  friend bool operator==(const WordKey&, const WordKey&) = default;
};

struct WordKeyHash {
  std::size_t operator()(const WordKey& key) const noexcept;
};

// Maps the key of one analysis onto another so that both form one group.
struct WordKeyMapping {
  WordKey from;
  WordKey to;
  friend bool operator==(const WordKeyMapping&, const WordKeyMapping&) = default;
};

constexpr auto json_record(std::type_identity<WordKey>) {
  using namespace platform::json;
  return record("UnamiousKey", field<&WordKey::reading>("reading", Presence::Optional),
                field<&WordKey::pos>("pos", Presence::Optional),
                field<&WordKey::pos1>("pos1", Presence::Optional),
                field<&WordKey::conjugated_type>("conjugated_type", Presence::Optional),
                field<&WordKey::conjugated_form>("conjugated_form", Presence::Optional));
}

constexpr auto json_record(std::type_identity<WordKeyMapping>) {
  using namespace platform::json;
  return record("UnamiousRule", field<&WordKeyMapping::from>("from", Presence::Required),
                field<&WordKeyMapping::to>("to", Presence::Required));
}

class ConsistentNotationLint final : public lint_core::LintRule {
 public:
  // Built from the built-in rule list; JsonConversionError when it is unreadable.
  static LintResult<std::unique_ptr<ConsistentNotationLint>> create(std::vector<IgnoreTextRule> ignore_text_rules);
  // The same from a rule list given as JSON text (an array of {from, to}).
  static LintResult<std::unique_ptr<ConsistentNotationLint>> from_rule_text(
      std::string_view rule_json, std::vector<IgnoreTextRule> ignore_text_rules);

  // Interned keys, surfaces and words past this count are forgotten before a run
  // (with the kept summaries that refer to them).
  static constexpr std::size_t kInternedLimit = std::size_t{1} << 20;

  std::string_view name() const override { return "unamiously"; }
  void reset() override;
  bool wants_summaries() const override { return true; }
  bool summaries_in_parts() const override { return true; }
  bool keeps_summaries() override;
  // The interned keys, surfaces and words with their indexes.
  std::size_t kept_bytes() const override;
  void forget() override;
  // A block's words: each occurrence as its word's number and its start,
  // characters counted from its text's start.
  LintResult<std::unique_ptr<lint_core::BlockSummary>> summarize(const lint_core::Block& block) override;
  LintStatus check_summaries(LintContext& context, std::span<const lint_core::SummarizedBlock> blocks) override;

  const std::vector<WordKeyMapping>& rules() const { return rules_; }
  // Whether an ignore rule covers `surface` at [start, end) of `block`.
  bool is_ignored(std::uint64_t block, std::uint64_t start, std::uint64_t end, std::string_view surface) const;
  // Features lists keyed so far in this run (the cache is emptied by reset).
  std::size_t cached_feature_lists() const { return feature_cache_.size(); }
  // Empties the features cache only; a run gives the same groups without it.
  void drop_feature_cache() { feature_cache_.clear(); }

 private:
  ConsistentNotationLint(std::vector<WordKeyMapping> rules, std::vector<IgnoreTextRule> ignore_text_rules)
      : rules_(std::move(rules)), ignore_text_rules_(std::move(ignore_text_rules)) {}

  std::uint32_t key_index(const Token::Features& features);
  std::uint32_t surface_index(std::string_view surface);
  // The number of a word: a key with one of its surfaces.
  std::uint32_t pair_index(std::uint32_t key, std::uint32_t surface);
  // Whether an ignore rule reaches into block `block`.
  bool may_ignore_in(std::uint64_t block) const;

  struct SurfaceHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };

  // A dictionary's features list's identity: its address and length.
  struct FeaturesIdentity {
    const void* address;
    std::size_t length;
    friend bool operator==(const FeaturesIdentity&, const FeaturesIdentity&) = default;
  };
  struct FeaturesIdentityHash {
    std::size_t operator()(const FeaturesIdentity& id) const noexcept {
      auto a = reinterpret_cast<std::uintptr_t>(id.address);
      return static_cast<std::size_t>((a >> 4) * 0x9e3779b97f4a7c15ULL ^ id.length);
    }
  };

  std::vector<WordKeyMapping> rules_;
  std::vector<IgnoreTextRule> ignore_text_rules_;
  // Keys and surfaces by number, kept from run to run: summaries hold numbers.
  std::vector<WordKey> keys_;
  std::unordered_map<WordKey, std::uint32_t, WordKeyHash> key_indices_;
  std::vector<std::string> surfaces_;
  std::unordered_map<std::string, std::uint32_t, SurfaceHash, std::equal_to<>> surface_indices_;
  // Words (a key with one of its surfaces, and the surface's characters) by
  // number, kept likewise; indexed by key number times 2^32 plus surface number.
  struct WordPair {
    std::uint32_t key = 0;
    std::uint32_t surface = 0;
    std::uint32_t chars = 0;
  };
  std::vector<WordPair> pairs_;
  std::unordered_map<std::uint64_t, std::uint32_t> pair_indices_;
  std::unordered_map<FeaturesIdentity, std::uint32_t, FeaturesIdentityHash> feature_cache_;
  // Scratch of check_summaries, by key number: the first surface met in the
  // run (kNone before) and whether another one followed.
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::vector<std::uint32_t> first_surface_;
  std::vector<std::uint8_t> inconsistent_;
};

}  // namespace word_lint::consistent_notation
