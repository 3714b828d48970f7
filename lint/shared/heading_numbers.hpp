// Leading heading numbers of contract and statute lines (第3条, 1.2, (1), ①,
// (ア), Article 5, ...): a fixed table of 41 patterns, lower number wins.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace re2 {
class RE2;
}  // namespace re2

namespace heading_numbers {

inline constexpr std::size_t kHeadingPatternCount = 41;

// The 41 pattern texts in the rules' regular-expression dialect ("\s" is
// Unicode white space, "\uXXXX" a code point; platform/regex/re2_dialect.hpp
// compiles them), numbered by priority.
const std::array<std::string, kHeadingPatternCount>& heading_patterns();

class HeadingMatcher {
 public:
  HeadingMatcher();
  ~HeadingMatcher();
  HeadingMatcher(const HeadingMatcher&) = delete;
  HeadingMatcher& operator=(const HeadingMatcher&) = delete;

  // Pattern i compiled on its own (compiled on first request), as RE2 runs
  // it. Throws
  // std::out_of_range when i >= 41.
  const re2::RE2& expression(std::size_t i) const;

  // Numbers of the patterns that match `text`, ascending.
  std::vector<int> matching_patterns(std::string_view text) const;

  // The lowest-numbered pattern matching `text` and the byte range of its
  // capture group 1; nullopt when no pattern matches.
  struct Heading {
    std::size_t pattern;
    std::size_t start;
    std::size_t end;
  };
  std::optional<Heading> find(std::string_view text) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process-wide matcher, built on first use.
const HeadingMatcher& heading_matcher();

// Byte range of the heading number at the start of `line`, if any.
std::optional<std::pair<std::size_t, std::size_t>> find_heading_number(std::string_view line);

}  // namespace heading_numbers
