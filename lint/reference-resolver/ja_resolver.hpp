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
#include "lint/reference-resolver/resolver_rule.hpp"
#include "platform/automaton/automaton.hpp"

namespace reference_resolver::ja {

// The places of one line where a use of a defined text may start or end:
// the start and the end of each token, and the place between 甲 and 乙
// inside a token 甲乙. Marked by character (0 to the line's characters) as
// bits `first` + place of `bits`, which grows as far as the marks need (the
// bits past its end are clear).
void mark_use_boundaries(const Line& line, std::vector<std::uint8_t>& bits, std::uint64_t first);

// The character offsets of the marked byte positions of one line's text,
// counted from a cursor that moves with the positions asked (a line's
// matches come nearly in order).
class UseBoundaries {
 public:
  UseBoundaries(std::string_view text, std::span<const std::uint8_t> bits, std::uint64_t first)
      : text_(text), bits_(bits), first_(first) {}
  // The character offset of byte `position`, or nullopt when it is not marked.
  std::optional<std::uint64_t> char_position(std::uint64_t position);

 private:
  std::string_view text_;
  std::span<const std::uint8_t> bits_;
  std::uint64_t first_;
  std::uint64_t byte_ = 0;
  std::uint64_t chars_ = 0;
};

// The term-like words of a line (当事者, 甲, 本件…, 本 or 当 with a noun),
// with spans shifted by `line_offset` into `block`.
std::vector<UndefinedReferrer> term_like_words(const Line& line, std::uint64_t block, std::uint64_t line_offset);

class JaReferenceResolverLint final : public ResolverRule {
 public:
  JaReferenceResolverLint();

  void reset() override;

  // Per line: its definitions (the numbered definition list is paired within
  // its text, also across the parts of a long one) and its term-like words
  // (their places in the text, which holds their texts), spans counted from
  // the text's start, with the places in its line where a use may start or
  // end; no tokens are kept.
  lint_core::LintResult<std::unique_ptr<lint_core::BlockSummary>> summarize(
      const lint_core::Block& block) override;
  lint_core::LintStatus check_summaries(lint_core::LintContext& context,
                                             std::span<const lint_core::SummarizedBlock> blocks) override;

 private:
  // A match of a defined text in one line, characters counted from the line's start.
  // (Characters of one checked text, which the body limit keeps far below 2^32.)
  struct Use {
    std::uint32_t pattern = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
  };
  // A term-like word: its span, and its bytes in the text (its tokens follow
  // one another directly, so the word is a piece of its line).
  struct Word {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t text_start = 0;
    std::uint32_t text_size = 0;
    std::string_view text_in(std::string_view text) const { return text.substr(text_start, text_size); }
  };
  // One line of a summary. Its term-like words and uses lie in the summary's
  // lists, after the previous line's and up to these ends.
  struct LineFindings : SummaryLine {
    std::uint32_t words_end = 0;
    std::uint32_t uses_end = 0;
  };
  struct BlockFindings;
  // The state of the numbered definition list at the end of the last block
  // summarised, taken up by the next part of the same text.
  struct ListState {
    bool in_list = false;
    std::optional<TermText> pending_term;  // found in the last line of `findings`
    BlockFindings* findings = nullptr;
  };
  // Drops the term-like words of the last of `lines` that lie inside `site`
  // (where a definition list's term stands); returns the count of words left.
  static std::uint32_t drop_words_inside(std::span<LineFindings> lines, std::span<Word> words, const Span& site);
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
  // Finds the uses in one line when its block's uses are out of date
  // (appended to `found`, which then holds the block's), and settles its
  // items; `seen` definitions are registered by the end of the line.
  void resolve_line(std::uint64_t block, const BlockFindings& findings, LineFindings& line, std::string_view text,
                    std::uint64_t first_bit, std::size_t uses_begin, bool search, std::vector<Use>& found,
                    std::size_t seen, const std::vector<std::size_t>& redefined_by,
                    std::vector<RefereeSweep>& sweeps);

  std::vector<Definition> definitions_;
  std::vector<UndefinedReferrer> undefined_referrers_;
  ListState list_state_;
  std::optional<platform::automaton::Automaton> automaton_;
  // The texts the automaton finds, by pattern number, and its generation.
  std::vector<std::string> automaton_patterns_;
  std::uint64_t generation_ = 0;
  PatternTable table_;
  // Whether a proper prefix of `word` is a defined referrer text.
  bool starts_with_defined_term(std::string_view word) const;

  // The referee texts of the definitions registered so far in this run.
  std::unordered_set<std::string, TextHash, std::equal_to<>> referee_texts_;
  TextSieve referee_sieve_;
};

}  // namespace reference_resolver::ja
