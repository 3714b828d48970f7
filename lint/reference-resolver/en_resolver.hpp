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
#include "lint/reference-resolver/types.hpp"
#include "lint/vorn-lint-core/store.hpp"

namespace reference_resolver::en {

// The lower-case singular form of a lower-case word or phrase, through a
// process-wide cache of 1000 entries.
std::string singular_form(std::string_view word);

class EnReferenceResolverLint final : public vorn_lint_core::LintRule {
 public:
  EnReferenceResolverLint();

  std::string_view name() const override { return kOutputName; }
  void reset() override;

  bool wants_line() const override { return true; }
  bool wants_document_end() const override { return true; }

  vorn_lint_core::LintStatus check_line(vorn_lint_core::LintContext& context,
                                        const vorn_lint_core::Line& line) override;
  vorn_lint_core::LintStatus check_document_end(vorn_lint_core::LintContext& context) override;

 private:
  // Brings the singular and phrase tables up to date with `definitions`.
  void update_tables();

  ReferenceResolverOutput output_;
  std::vector<LineItem> line_items_;
  std::unordered_map<std::string, std::size_t> referrer_index_;
  // Definitions already entered into the tables below.
  std::size_t tabled_ = 0;
  // Referrer text -> its lower-case singular form.
  std::unordered_map<std::string, std::string> singulars_;
  // Singular words joined by one space -> the referrer text that has them.
  std::unordered_map<std::string, std::string> phrases_;
  // The word counts of the phrases, ascending.
  std::vector<std::size_t> window_sizes_;
  std::vector<Definition> candidates_;  // scratch of check_line
  std::string window_;                  // scratch of check_line
};

}  // namespace reference_resolver::en
