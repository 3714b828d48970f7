// The Japanese reference resolver: finds defined terms line by line with the
// Japanese definition patterns, notes party and document words used while no
// definition of them is in force, and at the end of the document finds every
// use of every defined text with one automaton.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lint/reference-resolver/ja_patterns.hpp"
#include "lint/reference-resolver/line_items.hpp"
#include "lint/core/store.hpp"
#include "platform/automaton/automaton.hpp"

namespace reference_resolver::ja {

// Where a token lies, kept so that byte positions of a line map to characters
// without recounting the line.
struct TokenOffset {
  std::uint64_t byte_start = 0;
  std::uint64_t byte_end = 0;
  std::uint64_t char_start = 0;
  std::uint64_t char_len = 0;
  bool splittable = false;  // the surface is 甲乙: 甲 and 乙 may be found inside it
};

// The character offset of byte `position` of a line, or nullopt when the
// position is not a token boundary (nor a letter boundary inside 甲乙).
std::optional<std::uint64_t> char_position(const std::vector<TokenOffset>& offsets, std::uint64_t position);

// The term-like words of a line (当事者, 甲, 本件…, 本 or 当 with a noun),
// with spans shifted by `line_offset` into `block`.
std::vector<UndefinedReferrer> term_like_words(const Line& line, std::uint64_t block, std::uint64_t line_offset);

class JaReferenceResolverLint final : public lint_core::LintRule {
 public:
  JaReferenceResolverLint();

  std::string_view name() const override { return kOutputName; }
  void reset() override;

  bool wants_summaries() const override { return true; }
  // Per line: its definitions (the numbered definition list is paired within
  // its text block) and its term-like words, spans counted from the block's start.
  lint_core::LintResult<std::unique_ptr<lint_core::BlockSummary>> summarize(
      const lint_core::Block& block) override;
  lint_core::LintStatus check_summaries(lint_core::LintContext& context,
                                             std::span<const lint_core::SummarizedBlock> blocks) override;

 private:
  // A match of a defined text in one line, characters counted from the line's start.
  struct Use {
    std::uint32_t pattern = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
  };
  struct LineFindings {
    std::uint64_t line_offset = 0;
    std::vector<Definition> definitions;
    std::vector<UndefinedReferrer> words;
    // The uses of the defined texts of automaton `uses_generation` (0: none yet).
    std::uint64_t uses_generation = 0;
    std::vector<Use> uses;
  };
  struct BlockFindings;
  struct PendingLine {
    const Line* line = nullptr;
    LineFindings* findings = nullptr;
    std::uint64_t block = 0;
    std::vector<LineItem> items;
    // Definitions registered up to and including this line: the ones in force
    // here are those below this count not yet redefined by then.
    std::size_t definitions_seen = 0;
  };
  struct PatternTable {
    std::unordered_map<std::string, std::uint32_t> numbers;
    // Per pattern, ascending: the definitions whose referrer is the pattern
    // text, and those whose referee is.
    std::vector<std::vector<std::size_t>> referrers;
    std::vector<std::vector<std::size_t>> referees;
  };

  void add_pattern(PatternTable& table, const std::string& text, std::size_t definition, std::uint8_t kind);
  // Builds the pattern table of this run's definitions, and the automaton
  // anew when the defined texts differ from the last one's.
  lint_core::LintStatus build_patterns();
  // The definitions of a referee text in force at the lines met so far: lines
  // come in document order, so each definition enters and leaves once.
  struct RefereeSweep {
    std::size_t added = 0;
    std::vector<std::size_t> in_force;
  };
  void resolve_pending_line(PendingLine& line, const std::vector<std::size_t>& redefined_by,
                            std::vector<RefereeSweep>& sweeps);

  std::vector<Definition> definitions_;
  std::vector<UndefinedReferrer> undefined_referrers_;
  std::vector<LineItem> line_items_;
  std::vector<PendingLine> pending_lines_;
  std::optional<platform::automaton::Automaton> automaton_;
  // The texts the automaton finds, by pattern number, and its generation.
  std::vector<std::string> automaton_patterns_;
  std::uint64_t generation_ = 0;
  PatternTable table_;
  // Whether a proper prefix of `word` is a defined referrer text.
  bool starts_with_defined_term(std::string_view word) const;

  std::unordered_map<std::string, std::size_t> referrer_index_;
  // The referee texts of the definitions registered so far in this run.
  std::unordered_set<std::string> referee_texts_;
  std::vector<TokenOffset> token_offsets_;  // scratch of resolve_pending_line
};

}  // namespace reference_resolver::ja
