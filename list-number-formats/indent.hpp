// Paragraph indentation as written in a w:ind element.
#pragma once

#include <cstdint>
#include <optional>

namespace list_number_formats {

enum class SpecialIndentKind : std::uint8_t { FirstLine = 0, Hanging = 1 };

struct SpecialIndent {
  SpecialIndentKind kind = SpecialIndentKind::FirstLine;
  std::optional<std::int32_t> value;  // twentieths of a point
  std::optional<std::int32_t> chars;  // hundredths of a character
  bool operator==(const SpecialIndent&) const = default;
};

struct Indent {
  std::optional<std::int32_t> start;
  std::optional<std::int32_t> start_chars;
  std::optional<std::int32_t> end;
  std::optional<std::int32_t> end_chars;
  std::optional<SpecialIndent> special;

  bool operator==(const Indent&) const = default;
  bool empty() const {
    return !start && !start_chars && !end && !end_chars && !special;
  }
  // Each distance `nearer` has replaces ours; its special, when present, replaces ours whole.
  void merge(const Indent& nearer) {
    if (nearer.start) start = nearer.start;
    if (nearer.start_chars) start_chars = nearer.start_chars;
    if (nearer.end) end = nearer.end;
    if (nearer.end_chars) end_chars = nearer.end_chars;
    if (nearer.special) special = nearer.special;
  }
};

}  // namespace list_number_formats
