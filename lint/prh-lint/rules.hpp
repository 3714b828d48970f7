// The records of a prh rule file and their JSON form.
//
//   {"rules": [{"expected": "PDF", "pattern": "/pdf/", "patterns": [...],
//               "regexpMustEmpty": "$1", "options": {"wordBoundary": true},
//               "message": "..."}]}
//
// Every key of an item may be left out; null counts as absent only for
// `pattern`, `regexpMustEmpty` and `message` (`prh` is a second name of
// `message`). Unknown keys are ignored at every level.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/json/decode.hpp"

namespace prh_lint {

struct ProofreadItemOptions {
  bool word_boundary = false;
};

struct ProofreadItem {
  std::string expected;
  std::optional<std::string> pattern;
  std::vector<std::string> patterns;
  std::optional<std::string> regexp_must_empty;
  ProofreadItemOptions options;
  std::optional<std::string> message;
};

struct ProofreadRules {
  std::vector<ProofreadItem> rules;
};

constexpr auto json_record(std::type_identity<ProofreadItemOptions>) {
  using platform::json::field;
  using enum platform::json::Presence;
  return platform::json::object_record("ProofreadItemOptions",
                                       field<&ProofreadItemOptions::word_boundary>("wordBoundary", Required));
}

constexpr auto json_record(std::type_identity<ProofreadItem>) {
  using platform::json::field;
  using enum platform::json::Presence;
  using R = ProofreadItem;
  return platform::json::object_record("ProofreadItem",  //
                                       field<&R::expected>("expected", Default),
                                       field<&R::pattern>("pattern", Optional),
                                       field<&R::patterns>("patterns", Default),
                                       field<&R::regexp_must_empty>("regexpMustEmpty", Optional),
                                       field<&R::options>("options", Default),
                                       platform::json::aliased(field<&R::message>("message", Optional), "prh"));
}

constexpr auto json_record(std::type_identity<ProofreadRules>) {
  using platform::json::field;
  using enum platform::json::Presence;
  return platform::json::object_record("ProofreadRules", field<&ProofreadRules::rules>("rules", Required));
}

// The rules of a whole rule file (one JSON value, then only white space), or
// nullopt when the text is not such a document.
std::optional<ProofreadRules> decode_rules(std::string_view text);

}  // namespace prh_lint
