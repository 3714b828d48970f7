// The rule "ngword_en": bracketed placeholders an English contract template
// leaves to be filled in ([DATE], {PARTY NAME}, <SELLER>). A bracketed text is
// reported when its brackets pair and its content is written in capitals (●
// standing for a blank) or, read in capitals, is one of the built-in terms.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "lint/core/lint.hpp"
#include "lint/core/outputs.hpp"
#include "lint/core/store.hpp"
#include "lint/word-lint/placeholder_marks.hpp"

namespace word_lint::bracketed_placeholders {

using lint_core::Line;
using lint_core::Lint;
using lint_core::LintContext;
using lint_core::LintResult;
using lint_core::LintStatus;

// Opening bracket, content (lazy: a match ends at the first closing bracket
// of any kind), closing bracket.
inline constexpr std::string_view kBracketPattern = R"(([\[\{<])([\w\-\s●]*?)([\]\}>]))";
// Content written in capitals, ● and white space only (empty included).
inline constexpr std::string_view kAllCapsPattern = R"(^[A-Z●\s]*$)";

class BracketedPlaceholderLint final : public lint_core::LintRule {
 public:
  // Built from the built-in term classes.
  BracketedPlaceholderLint();
  // From term classes given as JSON text (an object of string arrays); text
  // that cannot be read so leaves the term set empty, and only the capitals
  // test reports.
  explicit BracketedPlaceholderLint(std::string_view term_classes_json);

  std::string_view name() const override { return "ngword_en"; }
  bool wants_summaries() const override { return true; }
  bool summaries_in_parts() const override { return true; }
  // A block's findings, spans counted from its text's start.
  LintResult<std::unique_ptr<lint_core::BlockSummary>> summarize(const lint_core::Block& block) override;
  LintStatus check_summaries(LintContext& context, std::span<const lint_core::SummarizedBlock> blocks) override;

  bool is_term(std::string_view text) const { return terms_.find(text) != terms_.end(); }
  std::size_t term_count() const { return terms_.size(); }

  // The findings of one line, spans in `block` counted from `char_offset`.
  void find(std::string_view text, std::uint64_t block, std::uint64_t char_offset, std::vector<Lint>& out) const;
  // The same as the summaries keep them, counted from the line's start.
  void find_words(std::string_view text, std::vector<placeholder_marks::MarkedWord>& out) const;

 private:
  struct TermHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };

  std::unordered_set<std::string, TermHash, std::equal_to<>> terms_;
};

// Splits at Unicode white space, drops empty pieces, joins with one space.
std::string normalize_spaces(std::string_view text);

}  // namespace word_lint::bracketed_placeholders
