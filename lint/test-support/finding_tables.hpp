// Tables of lines and what a rule is to find in them: the words and spans of
// its findings, and long hostile lines made of one repeated unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "lint/core/lint.hpp"

namespace finding_tables {

struct Found {
  std::string word;
  std::uint64_t start;
  std::uint64_t end;
  friend bool operator==(const Found&, const Found&) = default;
};

inline void PrintTo(const Found& f, std::ostream* os) { *os << f.word << " [" << f.start << "," << f.end << ")"; }

// A line and the words a rule is to find in it.
struct LineCase {
  std::string line;
  std::vector<Found> expected;
};

inline std::vector<Found> words_of(const std::vector<lint_core::Lint>& lints) {
  std::vector<Found> out;
  out.reserve(lints.size());
  for (const lint_core::Lint& lint : lints) out.push_back({lint.word, lint.span.start, lint.span.end});
  return out;
}

// A hostile line: `unit` repeated, and how many findings each unit makes.
struct RepeatCase {
  const char* what;
  std::string unit;
  std::size_t per_unit;
};

// `unit` repeated to a line of at least 1 MiB; whole units only.
inline std::string repeated_line(const std::string& unit) {
  std::string line;
  while (line.size() < (std::size_t{1} << 20)) line += unit;
  return line;
}

}  // namespace finding_tables
