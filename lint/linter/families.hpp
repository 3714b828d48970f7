// The one place where rule families are registered with a linter: the rows
// are gone through in order by vorn_lint::create.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "lint/core/lint.hpp"
#include "lint/core/store.hpp"
#include "lint/linter/config.hpp"

namespace vorn_lint {

using RuleResult = vorn_lint_core::LintResult<std::unique_ptr<vorn_lint_core::LintRule>>;
// Builds one rule object from the configuration (copying the lists it needs).
using RuleFactory = RuleResult (*)(const LinterConfig& config);

struct RuleRegistration {
  std::string_view rule_name;  // the rule's name, which is also its output name
  bool LinterConfig::*flag;    // the configuration flag that enables the row
  vorn_lint_core::Language store;
  // Null while the family is not part of the build: an enabled row without a
  // factory registers nothing, and the family's output stays absent.
  RuleFactory build;
};

// The registration rows in their fixed order.
std::span<const RuleRegistration> rule_registrations();

}  // namespace vorn_lint
