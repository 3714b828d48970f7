// The one place where rule families are registered with a linter: the rows
// are gone through in order by linter::create.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "lint/core/lint.hpp"
#include "lint/core/store.hpp"
#include "lint/linter/config.hpp"

namespace linter {

using RuleResult = lint_core::LintResult<std::unique_ptr<lint_core::LintRule>>;
// Builds one rule object from the configuration (copying the lists it needs).
using RuleFactory = RuleResult (*)(const LinterConfig& config);

struct RuleRegistration {
  std::string_view rule_name;  // the rule's name, which is also its output name
  bool LinterConfig::*flag;    // the configuration flag that enables the row
  lint_core::Language store;
  // Null while the family is not part of the build: an enabled row without a
  // factory registers nothing, and the family's output stays absent.
  RuleFactory build;
};

// The registration rows in their fixed order.
std::span<const RuleRegistration> rule_registrations();

}  // namespace linter
