// The rules a caller hands in with a lint request for the rule families that
// take them: notations to replace and exceptions to the one-word notation
// rule. Kept below the linter assembly so the families that read them need
// not include it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace linter {

// A notation the notation-unification rule asks to replace.
struct NotationUnifyRule {
  std::string from;
  std::string to;
  std::string message;
  friend bool operator==(const NotationUnifyRule&, const NotationUnifyRule&) = default;
};

// An exception handed to the one-word notation rule, which alone interprets it.
struct IgnoreTextRule {
  std::pair<std::uint64_t, std::uint64_t> from;
  std::pair<std::uint64_t, std::uint64_t> to;
  std::string text;
  friend bool operator==(const IgnoreTextRule&, const IgnoreTextRule&) = default;
};

}  // namespace linter
