// The prh rule: a client's proofreading rules (expected notations and the
// patterns that find their variants), checked line by line on the
// linear-time regular-expression engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lint/prh-lint/rules.hpp"
#include "lint/core/lint.hpp"
#include "lint/core/store.hpp"
#include "platform/regex/re2_dialect.hpp"

namespace prh_lint {

inline constexpr std::string_view kName = "PrhLint";

// One finding.
struct PrhLintResult {
  std::string name{kName};
  std::string expected;  // the correction, capture groups filled in
  std::string word;      // the matched text
  std::optional<std::string> message;
  lint_core::Span span;
  lint_core::Level level = lint_core::Level::Warning;
  friend bool operator==(const PrhLintResult&, const PrhLintResult&) = default;
};

// What the rule leaves under "PrhLint" in a run's outputs.
using PrhLintOutput = std::vector<PrhLintResult>;

// Why a rule set cannot be compiled.
struct CompileError {
  std::optional<std::size_t> rule;  // 1-based rule number, when one rule is at fault
  std::string pattern;              // that rule's pattern as written
  std::string message;
  // `rule 3, pattern "/(?<=a)b/": look-around is not supported at offset 1`
  std::string to_string() const;
};

// The regular-expression source of one pattern: the text between the slashes
// of "/.../", else the text matched literally.
std::string pattern_source(std::string_view pattern);
// The highest capture group `expected` refers to ("$1" .. "$N", below
// `group_count`) as the correction fills them in, or 0 for none.
std::size_t highest_group_used(std::string_view expected, std::size_t group_count);
// The source generated from an `expected` text: Latin letters match in any
// case and width, everything else literally.
std::string expected_pattern(std::string_view expected);

class PrhLint final : public lint_core::LintRule {
 public:
  // Compiles the rules; fails when a pattern is not one the engine runs with
  // its exact meaning, the set is beyond the engine's limits, or matching a
  // pattern with the groups its rule uses would take more memory than
  // platform::regex::kMatchMemoryBudget.
  static platform::Result<std::unique_ptr<PrhLint>, CompileError> create(ProofreadRules rules);

  // A rule of the same compiled patterns with no results of its own, for
  // another engine checking at the same time (the patterns are immutable and
  // shared).
  std::unique_ptr<PrhLint> another() const {
    return std::unique_ptr<PrhLint>(new PrhLint(pattern_set_, sources_, items_, groups_wanted_));
  }

  std::string_view name() const override { return kName; }
  void reset() override { results_.clear(); }
  bool wants_line() const override { return true; }
  bool wants_document_end() const override { return true; }
  lint_core::LintStatus check_line(lint_core::LintContext& context,
                                        const lint_core::Line& line) override;
  lint_core::LintStatus check_document_end(lint_core::LintContext& context) override;

  const PrhLintOutput& results() const { return results_; }
  std::size_t source_count() const { return items_.size(); }
  const std::string& source(std::size_t index) const { return sources_.at(index); }
  const ProofreadItem& item(std::size_t index) const { return items_.at(index)->item; }

 private:
  // A rule shared by all of its sources, with its `regexpMustEmpty` read once.
  struct Rule {
    ProofreadItem item;
    enum class MustEmpty { None, Group, Malformed } must_empty = MustEmpty::None;
    std::uint64_t must_empty_group = 0;
  };

  PrhLint(std::shared_ptr<const platform::regex::RegexSet> set, std::vector<std::string> sources,
          std::vector<std::shared_ptr<const Rule>> items, std::vector<std::size_t> groups_wanted)
      : pattern_set_(std::move(set)),
        sources_(std::move(sources)),
        items_(std::move(items)),
        groups_wanted_(std::move(groups_wanted)) {}

  PrhLintOutput results_;
  // Tells which sources match a line; the single expression of each source is
  // compiled by the set on its first use and kept. Shared by the copies
  // another() makes.
  std::shared_ptr<const platform::regex::RegexSet> pattern_set_;
  std::vector<std::string> sources_;
  std::vector<std::shared_ptr<const Rule>> items_;  // by source index
  // By source index: the groups a match asks the engine for (group 0 and
  // those the rule's `expected` and `regexpMustEmpty` use), since matching
  // costs memory for every group asked for.
  std::vector<std::size_t> groups_wanted_;
};

}  // namespace prh_lint
