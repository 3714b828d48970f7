// The output records that rules leave under their names in a store run's
// output map, and that the check driver gathers into one check result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lint/core/lint.hpp"

namespace lint_core {

// The placeholders a template left unfilled (outputs "ng_word" and "ngword_en").
struct PlaceholderOutput {
  std::vector<Lint> lints;
  friend bool operator==(const PlaceholderOutput&, const PlaceholderOutput&) = default;
};

// The findings of the word-usage rules (output "youjiyougo").
struct WordUsageOutput {
  std::vector<Lint> lints;
  friend bool operator==(const WordUsageOutput&, const WordUsageOutput&) = default;
};

// "passive_voice" and "active_voice".
struct VoiceLintOutput {
  std::vector<Lint> lints;
  friend bool operator==(const VoiceLintOutput&, const VoiceLintOutput&) = default;
};

struct InconsistentItem {
  std::string text;
  std::vector<Span> spans;
  std::uint64_t count = 0;
  friend bool operator==(const InconsistentItem&, const InconsistentItem&) = default;
};

struct Inconsistency {
  std::string key;
  std::vector<InconsistentItem> items;
  friend bool operator==(const Inconsistency&, const Inconsistency&) = default;
};

// "unamiously" and "oversight". The field name is spelled so on purpose: it is
// part of the reply format.
struct InconsistencyOutput {
  std::vector<Inconsistency> inconsisitencies;
  friend bool operator==(const InconsistencyOutput&, const InconsistencyOutput&) = default;
};

struct Referrer {
  std::string text;
  Span span;
  friend bool operator==(const Referrer&, const Referrer&) = default;
};

struct Referee {
  std::string text;
  Span span;
  friend bool operator==(const Referee&, const Referee&) = default;
};

struct UndefinedReferrer {
  std::string text;
  Span span;
  friend bool operator==(const UndefinedReferrer&, const UndefinedReferrer&) = default;
};

struct Definition {
  Referrer referrer;
  Referee referee;
  std::vector<Span> referrer_occurrence;
  std::vector<Span> referee_occurrence;
  friend bool operator==(const Definition&, const Definition&) = default;
};

// "reference_resolver".
struct ReferenceResolverOutput {
  std::vector<Definition> definitions;
  std::vector<UndefinedReferrer> undefined_referrers;
  friend bool operator==(const ReferenceResolverOutput&, const ReferenceResolverOutput&) = default;
};

struct NotationUnifyMatch {
  Span span;
  std::string from;
  std::string to;
  std::string message;
  friend bool operator==(const NotationUnifyMatch&, const NotationUnifyMatch&) = default;
};

// "notation_unify".
struct NotationUnifyOutput {
  std::vector<NotationUnifyMatch> matches;
  friend bool operator==(const NotationUnifyOutput&, const NotationUnifyOutput&) = default;
};

}  // namespace lint_core
