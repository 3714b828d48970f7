#include "lint/vorn-lint/families.hpp"

#include <array>

namespace vorn_lint {

namespace {

using vorn_lint_core::Language;

// To add a rule family, write a factory here (e.g. one that calls
// `NgWordLint::new` and wraps the object) and put it into its row(s); link the
// family's library into vorn_lint in CMakeLists.txt.
const std::array<RuleRegistration, 13> kRegistrations = {{
    {"ng_word", &LinterConfig::ng_word, Language::Ja, nullptr},                          // NgWordLint
    {"ng_word", &LinterConfig::ng_word, Language::En, nullptr},                          // NgWordLint (own object)
    {"ngword_en", &LinterConfig::ng_word, Language::En, nullptr},                        // NgWordEnLint
    {"oversight", &LinterConfig::oversight_ja, Language::Ja, nullptr},                   // OversightLint(Ja)
    {"unamiously", &LinterConfig::unamiously, Language::Ja, nullptr},                    // UnamiousLint(ignore_text_rule)
    {"reference_resolver", &LinterConfig::reference_resolver_ja, Language::Ja, nullptr},  // JaReferenceResolverLint
    {"oversight", &LinterConfig::oversight_en, Language::En, nullptr},                   // OversightLint(En)
    {"reference_resolver", &LinterConfig::reference_resolver_en, Language::En, nullptr},  // EnReferenceResolverLint
    {"youjiyougo", &LinterConfig::youjiyougo, Language::Ja, nullptr},                    // YoujiyougoLint
    {"notation_unify", &LinterConfig::notation_unify_ja, Language::Ja, nullptr},         // NotationUnifyLint(rules_ja, Ja)
    {"notation_unify", &LinterConfig::notation_unify_en, Language::En, nullptr},         // NotationUnifyLint(rules_en, En)
    {"passive_voice", &LinterConfig::passive_voice, Language::Ja, nullptr},              // PassiveVoiceLint{aggressive}
    {"active_voice", &LinterConfig::active_voice, Language::Ja, nullptr},                // ActiveVoiceLint
}};

}  // namespace

std::span<const RuleRegistration> rule_registrations() { return kRegistrations; }

}  // namespace vorn_lint
