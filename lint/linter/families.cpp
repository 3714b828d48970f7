/*
 * Holds one constant table that ties a rule's output name, configuration flag and language to the
 * factory that constructs the rule. The linter's create function walks rule_registrations() in row
 * order, skips rows whose flag is false, and calls the factory of each remaining row with the
 * configuration. The new rule object is then handed to the engine under the row's language. A
 * factory returns either an owned LintRule or a failure, and the first failure ends the creation
 * of the whole linter. Rules whose construction can report an error pass through as_rule, while
 * the others are wrapped directly.
 */
#include "lint/linter/families.hpp"

#include <array>
#include <memory>

#include "lint/notation-unify/notation_unify.hpp"
#include "lint/reference-resolver/en_resolver.hpp"
#include "lint/reference-resolver/ja_resolver.hpp"
#include "lint/voice-lint/voice.hpp"
#include "lint/word-lint/bracketed_placeholders.hpp"
#include "lint/word-lint/consistent_notation.hpp"
#include "lint/word-lint/missed_corrections.hpp"
#include "lint/word-lint/placeholder_marks.hpp"
#include "lint/word-usage/linter/linter.hpp"

namespace linter {

namespace {

using lint_core::Language;

// Hands a fallible constructor's rule object over as a plain rule.
template <class Rule>
RuleResult as_rule(lint_core::LintResult<std::unique_ptr<Rule>> built) {
  // The error is handed on unchanged, so the caller of create receives the rule's own construction
  // error.
  if (!built) return platform::Failure(std::move(built).error());
  // Naming the base pointer type gives RuleResult its exact value type. Ownership moves out of the
  // result, which is not used afterwards.
  return std::unique_ptr<lint_core::LintRule>(std::move(built).value());
}

// Serves both the Japanese and the English row. Each call makes a new object, because the engine
// takes ownership of every rule added to it.
RuleResult build_placeholder_marks(const LinterConfig&) {
  return as_rule(word_lint::placeholder_marks::PlaceholderMarkLint::create());
}

// This constructor has no error to report, so there is no result to unwrap. The rule's "ngword_en"
// findings end up in the same placeholders field as those of "ng_word".
RuleResult build_bracketed_placeholders(const LinterConfig&) {
  return std::unique_ptr<lint_core::LintRule>(
      std::make_unique<word_lint::bracketed_placeholders::BracketedPlaceholderLint>());
}

// The argument is the only difference from the English factory: false here, true there. Both rows
// use the name "oversight", so gather_run merges their findings into missed_corrections.
RuleResult build_missed_corrections_ja(const LinterConfig&) {
  return as_rule(word_lint::missed_corrections::MissedCorrectionLint::create(false));
}

RuleResult build_missed_corrections_en(const LinterConfig&) {
  return as_rule(word_lint::missed_corrections::MissedCorrectionLint::create(true));
}

// The only factory here that passes ignore_text_rule on.
RuleResult build_consistent_notation(const LinterConfig& config) {
  return as_rule(word_lint::consistent_notation::ConsistentNotationLint::create(config.ignore_text_rule));
}

// Japanese and English have separate resolver classes but share one output name, so gather_run
// joins their definitions and undefined referrers.
RuleResult build_reference_resolver_ja(const LinterConfig&) {
  return std::unique_ptr<lint_core::LintRule>(std::make_unique<reference_resolver::ja::JaReferenceResolverLint>());
}

RuleResult build_reference_resolver_en(const LinterConfig&) {
  return std::unique_ptr<lint_core::LintRule>(std::make_unique<reference_resolver::en::EnReferenceResolverLint>());
}

RuleResult build_word_usage(const LinterConfig&) { return as_rule(word_usage::linter::WordUsageLint::create()); }

// Japanese text is searched for every occurrence, English text for the
// longest at each leftmost place.
RuleResult build_notation_unify_ja(const LinterConfig& config) {
  return as_rule(notation_unify::NotationUnifyLint::create(config.notation_unify_rules_ja,
                                                           notation_unify::NotationUnifySearchMode::Overlapping));
}

RuleResult build_notation_unify_en(const LinterConfig& config) {
  // With rule texts "ab" and "abc" and the input "abc", this mode yields only "abc", while the
  // Japanese mode yields both.
  return as_rule(notation_unify::NotationUnifyLint::create(config.notation_unify_rules_en,
                                                           notation_unify::NotationUnifySearchMode::LeftmostLongest));
}

// The aggressive setting only tunes the rule. It has no effect unless the passive_voice flag
// enables the row as well.
RuleResult build_passive_voice(const LinterConfig& config) {
  return std::unique_ptr<lint_core::LintRule>(
      std::make_unique<voice_lint::PassiveVoiceLint>(config.passive_voice_aggressive));
}

RuleResult build_active_voice(const LinterConfig&) {
  return std::unique_ptr<lint_core::LintRule>(std::make_unique<voice_lint::ActiveVoiceLint>());
}

// To add a rule family, write a factory here (e.g. one that calls
// `PlaceholderMarkLint::create` and wraps the object) and put it into its row(s); link the
// family's library into linter in CMakeLists.txt.
const std::array<RuleRegistration, 13> kRegistrations = {{
    {"ng_word", &LinterConfig::placeholders, Language::Ja, &build_placeholder_marks},
    {"ng_word", &LinterConfig::placeholders, Language::En, &build_placeholder_marks},  // an object of its own
    {"ngword_en", &LinterConfig::placeholders, Language::En, &build_bracketed_placeholders},
    {"oversight", &LinterConfig::missed_corrections_ja, Language::Ja, &build_missed_corrections_ja},
    {"unamiously", &LinterConfig::consistent_notation, Language::Ja, &build_consistent_notation},
    {"reference_resolver", &LinterConfig::reference_resolver_ja, Language::Ja, &build_reference_resolver_ja},
    {"oversight", &LinterConfig::missed_corrections_en, Language::En, &build_missed_corrections_en},
    {"reference_resolver", &LinterConfig::reference_resolver_en, Language::En, &build_reference_resolver_en},
    {"youjiyougo", &LinterConfig::word_usage, Language::Ja, &build_word_usage},
    {"notation_unify", &LinterConfig::notation_unify_ja, Language::Ja, &build_notation_unify_ja},
    {"notation_unify", &LinterConfig::notation_unify_en, Language::En, &build_notation_unify_en},
    {"passive_voice", &LinterConfig::passive_voice, Language::Ja, &build_passive_voice},
    {"active_voice", &LinterConfig::active_voice, Language::Ja, &build_active_voice},
}};

}  // namespace

// The span views an array with static storage, so callers may keep it without copying the rows.
std::span<const RuleRegistration> rule_registrations() { return kRegistrations; }

}  // namespace linter
