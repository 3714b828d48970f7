// The English reference resolver: finds defined terms line by line with the
// keyword and parenthesis patterns, and in the same pass every later use of a
// term, compared by lower-case singular form (Buyers is a use of Buyer).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lint/reference-resolver/en_patterns.hpp"
#include "lint/reference-resolver/resolver_rule.hpp"

namespace reference_resolver::en {

// The lower-case singular form of a lower-case word or phrase, through a
// process-wide cache of 1000 entries.
std::string singular_form(std::string_view word);

class EnReferenceResolverLint final : public ResolverRule {
 public:
  EnReferenceResolverLint();

  void reset() override;

  // Per line: its definitions, spans counted from the text's start, and
  // where the line lies in the text; no tokens are kept (a line's windows
  // are found from the block's line, or from the line tokenized again when
  // the run goes a part at a time).
  lint_core::LintResult<std::unique_ptr<lint_core::BlockSummary>> summarize(
      const lint_core::Block& block) override;
  lint_core::LintStatus check_summaries(lint_core::LintContext& context,
                                             std::span<const lint_core::SummarizedBlock> blocks) override;

 private:
  // A run of tokens whose singular words make a phrase of the document's
  // defined terms: the phrase's number in phrase_keys_ and the run's
  // characters counted from the block's start (characters of one checked
  // text, which the body limit keeps far below 2^32).
  struct Window {
    std::uint32_t phrase = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
  };
  // One line of a summary. Its windows lie in the summary's list, after the
  // previous line's and up to `windows_end`.
  struct LineFindings : SummaryLine {
    std::uint32_t windows_end = 0;
  };
  struct BlockFindings;

  // Brings the singular and phrase tables up to date with `definitions`.
  void update_tables();
  // The phrase (singular words joined by one space) of a referrer text, and its word count.
  const std::pair<std::string, std::size_t>& phrase_of(const std::string& referrer);
  // Appends the windows of one line (its text and tokens, `line_offset`
  // characters into its text) against phrase_keys_ to `windows`, by word
  // count and then by place.
  void find_windows(std::string_view text, const std::vector<lint_core::Token>& tokens, std::uint64_t line_offset,
                    std::vector<Window>& windows);

  ReferenceResolverOutput output_;
  // Definitions already entered into the tables below.
  std::size_t tabled_ = 0;
  // Referrer text -> its phrase and word count (kept from run to run).
  std::unordered_map<std::string, std::pair<std::string, std::size_t>> phrases_of_;
  // Phrase -> the referrer text that has it, as of the line being resolved.
  std::unordered_map<std::string, std::string> phrases_;
  // The phrases of every definition of the document, sorted, and their word
  // counts, ascending; the generation changes with them.
  std::vector<std::string> phrase_keys_;
  std::vector<std::size_t> window_sizes_;
  std::uint64_t generation_ = 0;
  std::string window_;  // scratch of find_windows
};

}  // namespace reference_resolver::en
