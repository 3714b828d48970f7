// The voice rules: "passive_voice" reports passive verb phrases (a verb
// followed by れる / られる) with their active form; "active_voice" reports
// noun + する phrases whose sentence marks an object with を, with their
// passive form. Both leave Info findings in a VoiceLintOutput under their
// name, and no entry when they find nothing.
#pragma once

#include <string_view>

#include "lint/core/lint.hpp"
#include "lint/core/store.hpp"

namespace voice_lint {

using lint_core::Line;
using lint_core::LintContext;
using lint_core::LintStatus;

class PassiveVoiceLint final : public lint_core::LintRule {
 public:
  // `aggressive`: report every passive phrase built on an independent verb,
  // not only those in a sentence that names the agent (により, による, によって).
  explicit PassiveVoiceLint(bool aggressive) : aggressive_(aggressive) {}

  std::string_view name() const override { return "passive_voice"; }
  bool wants_line() const override { return true; }
  LintStatus check_line(LintContext& context, const Line& line) override;

  bool aggressive() const { return aggressive_; }

 private:
  bool aggressive_;
};

class ActiveVoiceLint final : public lint_core::LintRule {
 public:
  std::string_view name() const override { return "active_voice"; }
  bool wants_line() const override { return true; }
  LintStatus check_line(LintContext& context, const Line& line) override;
};

}  // namespace voice_lint
