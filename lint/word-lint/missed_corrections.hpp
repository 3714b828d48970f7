// The rule "oversight": words that the checked texts write in more than one of
// the equivalent ways a built-in dictionary lists ($ and ＄, 締切 and 締切り,
// by-product and byproduct, colour and color). A mixture usually means a
// correction was applied in some places and missed in others, so every
// dictionary entry of which two or more variants occur is reported with the
// count and the spans of each variant.
//
// Two matchers: the line matcher scans each line (the heading number left
// out) and counts a match only where it starts and ends on token boundaries;
// the token matcher scans each token and counts a word that begins the token
// when the token is at most 3 bytes longer (colour in "colours", cancell in
// "cancelled"). The Japanese object has a line matcher only; the English one
// matches lower-cased text, spellings by token and hyphenations by line.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "lint/core/lint.hpp"
#include "lint/core/outputs.hpp"
#include "lint/core/store.hpp"
#include "platform/automaton/automaton.hpp"
#include "platform/json/decode.hpp"

namespace word_lint::missed_corrections {

using lint_core::Line;
using lint_core::LintContext;
using lint_core::LintResult;
using lint_core::LintStatus;
using lint_core::Span;
using lint_core::Token;

// One dictionary entry: a key and the variants of one word.
struct VariantEntry {
  std::string key;
  std::vector<std::string> words;
};

// {"key": ..., "words": [...]} or the array [key, words].
constexpr auto json_record(std::type_identity<VariantEntry>) {
  using namespace platform::json;
  return record("OversightPair", field<&VariantEntry::key>("key", Presence::Required),
                field<&VariantEntry::words>("words", Presence::Required));
}

struct WordOccurrences {
  std::uint64_t count = 0;
  std::vector<Span> spans;
};

// One occurrence of a dictionary word in a block: the word's number among
// the distinct words of all the dictionary's entries (VariantMatcher::Owner::
// number), characters counted from its text's start, and its length in
// characters. A long text holds many: twelve bytes each. A start fits 32 bits
// (a checked text is far below 4 GiB: the body limit), a length 16 (a word
// found in one line, and a line is checked in pieces of at most
// parse::kLongestWholeLine bytes).
struct VariantHit {
  std::uint32_t word = 0;
  std::uint32_t start = 0;
  std::uint16_t length = 0;
  // What the occurrence is used as: the form of a verb, or anything else.
  // Variants are compared within one use only (取り扱い、 as a verb is no
  // variant of the noun 取扱い).
  std::uint8_t use = 0;
};

// Values of VariantHit::use.
inline constexpr std::uint8_t kOtherUse = 0;
inline constexpr std::uint8_t kVerbUse = 1;

// Byte ranges of the runs of English text in a line: stretches of ASCII
// (and the punctuation English text uses) that hold at least two words of
// two or more letters. Text inside them is not judged by the Japanese
// width and variant pairs.
std::vector<std::pair<std::size_t, std::size_t>> english_runs(std::string_view text);

// One compiled dictionary.
class VariantMatcher {
 public:
  // A longer word of the same entry that contains the owner's word at
  // byte `offset`.
  struct Container {
    std::uint32_t word = 0;  // index into the entry's words
    std::uint32_t offset = 0;
  };
  // Where a pattern stands in the dictionary.
  struct Owner {
    std::uint32_t pair = 0;
    std::uint32_t word = 0;
    std::uint32_t slot = 0;  // index into the entry's occurrences
    // The slot's number among the slots of all entries, in entry order.
    std::uint32_t number = 0;
    std::vector<Container> containers;
  };
  struct Entry {
    VariantEntry pair;
    // Word index of each distinct word, in the order of first appearance.
    std::vector<std::uint32_t> distinct;
    std::vector<WordOccurrences> occurrences;
  };

  // Builds the automaton over the distinct words; a builder failure is logged
  // and returned as CheckError with the builder's text.
  static LintResult<VariantMatcher> build(std::vector<VariantEntry> pairs, platform::automaton::MatchKind kind);

  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }
  const platform::automaton::Automaton* automaton() const { return automaton_ ? &*automaton_ : nullptr; }
  const std::vector<Owner>& owners(std::uint32_t pattern) const { return word_owners_[pattern]; }
  std::string_view pattern(std::uint32_t id) const { return patterns_[id]; }

  // Whether the entry has a slot for `owner`'s word.
  bool has_slot(const Owner& owner) const;
  // Counts the hits of `blocks` (a summary's hit list each) that belong to
  // entries of which two or more words occur among them, in block order:
  // the only counts collect reports.
  void count_reported(std::span<const lint_core::SummarizedBlock> blocks,
                      std::span<const VariantHit> (*hits)(const lint_core::BlockSummary&));
  void reset();
  // Appends an inconsistency for every entry with two or more counted words.
  void collect(std::vector<lint_core::Inconsistency>& out) const;

 private:
  std::vector<Entry> entries_;
  // Per slot number, the entry and the slot within it.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> slots_;
  std::vector<std::string> patterns_;  // by pattern value
  std::vector<std::vector<Owner>> word_owners_;
  std::optional<platform::automaton::Automaton> automaton_;
};

class MissedCorrectionLint final : public lint_core::LintRule {
 public:
  // The Japanese (false) or the English (true) rule object over the built-in
  // dictionaries.
  static LintResult<std::unique_ptr<MissedCorrectionLint>> create(bool english);
  // The same over dictionaries given as JSON arrays of entries: the line
  // dictionary and the token dictionary (English only).
  static LintResult<std::unique_ptr<MissedCorrectionLint>> from_dictionaries(bool english, std::string_view line_json,
                                                                             std::string_view token_json);

  std::string_view name() const override { return "oversight"; }
  void reset() override;
  bool wants_summaries() const override { return true; }
  bool summaries_in_parts() const override { return true; }
  // A block's line and token hits, characters counted from its text's start.
  LintResult<std::unique_ptr<lint_core::BlockSummary>> summarize(const lint_core::Block& block) override;
  LintStatus check_summaries(LintContext& context, std::span<const lint_core::SummarizedBlock> blocks) override;

  const VariantMatcher& token_matcher() const { return token_matcher_; }
  const VariantMatcher& line_matcher() const { return line_matcher_; }

 private:
  MissedCorrectionLint(VariantMatcher token_matcher, VariantMatcher line_matcher, bool english)
      : token_matcher_(std::move(token_matcher)), line_matcher_(std::move(line_matcher)), english_(english) {}

  LintStatus find_in_line(const Line& line, std::uint64_t char_offset, std::vector<VariantHit>& hits);
  LintStatus find_in_token(const Token& token, std::uint64_t char_offset, std::vector<VariantHit>& hits);

  VariantMatcher token_matcher_;
  VariantMatcher line_matcher_;
  std::string line_buffer_;
  std::string token_buffer_;
  bool english_ = false;
};

}  // namespace word_lint::missed_corrections
