// Which rule families a linter runs.
#pragma once

#include <string>
#include <vector>

#include "lint/shared/user_rules.hpp"

namespace linter {

// Every field is set by the caller; there are no defaults of its own.
struct LinterConfig {
  bool output_document;
  bool placeholders;
  bool consistent_notation;
  std::vector<IgnoreTextRule> ignore_text_rule;
  bool missed_corrections_ja;
  bool missed_corrections_en;
  bool reference_resolver_ja;
  bool reference_resolver_en;
  bool word_usage;
  bool notation_unify_ja;
  bool notation_unify_en;
  std::vector<NotationUnifyRule> notation_unify_rules_ja;
  std::vector<NotationUnifyRule> notation_unify_rules_en;
  bool passive_voice;
  bool passive_voice_aggressive;
  bool active_voice;
};

// Debug text forms, e.g. `LinterConfig { output_document: false, ... }`.
std::string debug_text(const LinterConfig& config);
std::string debug_text(const IgnoreTextRule& rule);
std::string debug_text(const NotationUnifyRule& rule);

}  // namespace linter
