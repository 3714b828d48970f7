// The rule "notation_unify": places where a line writes one of the configured
// notations that should be written otherwise. All `from` texts are searched
// in one pass of an automaton; an occurrence counts only when it starts and
// ends on token boundaries, and never inside a leading heading number.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "lint/shared/user_rules.hpp"
#include "lint/core/lint.hpp"
#include "lint/core/outputs.hpp"
#include "lint/core/store.hpp"
#include "platform/automaton/automaton.hpp"

namespace notation_unify {

using linter::NotationUnifyRule;
using lint_core::Line;
using lint_core::LintContext;
using lint_core::LintResult;
using lint_core::LintStatus;

enum class NotationUnifySearchMode : std::uint8_t {
  // Every occurrence, overlapping ones included, by end and at one end longest first.
  Overlapping,
  // From the left, the longest occurrence at the leftmost place; never overlapping.
  LeftmostLongest,
};

class NotationUnifyLint final : public lint_core::LintRule {
 public:
  // CheckError with the automaton's error text (logged at ERROR first) when
  // the `from` texts cannot be searched, e.g. an empty one.
  static LintResult<std::unique_ptr<NotationUnifyLint>> create(std::vector<NotationUnifyRule> rules,
                                                              NotationUnifySearchMode search_mode);

  std::string_view name() const override { return "notation_unify"; }
  void reset() override { matches_.clear(); }
  bool wants_line() const override { return true; }
  bool wants_document_end() const override { return true; }
  LintStatus check_line(LintContext& context, const Line& line) override;
  LintStatus check_document_end(LintContext& context) override;

  NotationUnifySearchMode search_mode() const { return search_mode_; }
  bool has_automaton() const { return automaton_.has_value(); }

 private:
  NotationUnifyLint(std::vector<NotationUnifyRule> rules, std::optional<platform::automaton::Automaton> automaton,
                    std::vector<std::size_t> pattern_rules, NotationUnifySearchMode search_mode)
      : rules_(std::move(rules)),
        automaton_(std::move(automaton)),
        pattern_rules_(std::move(pattern_rules)),
        search_mode_(search_mode) {}

  std::vector<NotationUnifyRule> rules_;
  std::optional<platform::automaton::Automaton> automaton_;
  // Pattern id -> index of the rule reported for it (the last rule with that `from`).
  std::vector<std::size_t> pattern_rules_;
  NotationUnifySearchMode search_mode_;
  std::vector<lint_core::NotationUnifyMatch> matches_;
};

}  // namespace notation_unify
