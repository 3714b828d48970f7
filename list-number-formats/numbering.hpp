// Numbering and style definitions of a Word document, list counters, and the
// texts of list numbers in every number format.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include "list-number-formats/indent.hpp"
#include "platform/result/result.hpp"

namespace list_number_formats::numbering {

enum class NumberFormat : std::uint8_t {
  None, Decimal, DecimalZero, DecimalFullWidth, DecimalHalfWidth, DecimalEnclosedCircle,
  UpperRoman, LowerRoman, UpperLetter, LowerLetter, Ordinal, CardinalText, OrdinalText, Hex,
  Chicago, IdeographDigital, JapaneseCounting, JapaneseDigitalTenThousand, JapaneseLegal, Aiueo,
  AiueoFullWidth, Iroha, IrohaFullWidth, Bullet, Other,
};

// The format named by a w:numFmt value (exact, case-sensitive); Other for any other.
NumberFormat number_format_from_name(std::string_view name);

struct LevelDefinition {
  std::optional<std::string> level_text;
  std::optional<std::string> suffix;
  std::optional<std::uint32_t> start;
  std::optional<Indent> indent;
  NumberFormat format = NumberFormat::Decimal;
};

struct AbstractNumbering {
  std::unordered_map<std::uint32_t, LevelDefinition> levels;
};

struct NumberingInstance {
  std::string abstract_num_id;
  // An entry without a value: the level is overridden but its start could not be read.
  std::unordered_map<std::uint32_t, std::optional<std::uint32_t>> start_overrides;
};

template <class T>
using ParseOutcome = platform::Result<T, std::string>;  // the definitions, or the error text

class NumberingDefinitions {
 public:
  // Reads a numbering part; the error text starts "numbering.xml の解析に失敗しました: ".
  static ParseOutcome<NumberingDefinitions> parse(std::string_view text);

  const LevelDefinition* level(std::string_view num_id, std::uint32_t level) const;
  std::optional<Indent> level_indent(std::string_view num_id, std::uint32_t level) const;
  std::optional<std::uint32_t> start_value(std::string_view num_id, std::uint32_t level) const;
  bool has_start_override(std::string_view num_id, std::uint32_t level) const;
  std::optional<std::string_view> abstract_id(std::string_view num_id) const;

  std::unordered_map<std::string, AbstractNumbering> abstract_nums;
  std::unordered_map<std::string, NumberingInstance> instances;

 private:
  const NumberingInstance* instance(std::string_view num_id) const;
};

struct ParagraphStyle {
  std::optional<std::string> based_on;
  std::optional<std::string> num_id;
  std::optional<std::uint32_t> level;
  std::optional<Indent> indent;
};

class StyleDefinitions {
 public:
  // Reads a styles part; the error text starts "styles.xml の解析に失敗しました: ".
  static ParseOutcome<StyleDefinitions> parse(std::string_view text);

  // The numbering instance and level a paragraph style gives, with inheritance.
  std::optional<std::pair<std::string, std::uint32_t>> numbering_of_style(
      std::string_view style_id) const;
  // The indentation a paragraph style gives, merged along its inheritance chain.
  std::optional<Indent> indent_of_style(std::string_view style_id) const;

  std::unordered_map<std::string, ParagraphStyle> styles;

 private:
  const ParagraphStyle* find(std::string_view id) const;
};

// Per-document list counters: instance id -> level -> counter (0 = not counted).
class ListCounters {
 public:
  std::uint32_t value(std::string_view num_id, std::uint32_t level) const;
  void set(std::string_view num_id, std::uint32_t level, std::uint32_t value);
  // Counts one more paragraph at the level, restarting the instance's deeper levels.
  void advance(std::string_view num_id, std::uint32_t level, std::optional<std::uint32_t> start);

 private:
  std::unordered_map<std::string, std::map<std::uint32_t, std::uint32_t>> counters_;
};

// The list number text Word shows for a paragraph at (num_id, level), cut
// after kMaxLabelChars characters.
std::string render_list_text(const NumberingDefinitions& defs, std::string_view num_id,
                             std::uint32_t level, const ListCounters& counters);

// A whole list label is at most this many characters (Unicode code points):
// a level text whose placeholders and literal text would make it longer is
// cut there, so a reply stays a small multiple of its request.
inline constexpr std::size_t kMaxLabelChars = 1000;

// Texts longer than this many characters (roman numerals and footnote symbols of huge
// values) are written in decimal instead.
inline constexpr std::size_t kMaxFormattedChars = 1000;

// One counter value in one number format (Bullet has no text of its own).
std::string format_number(NumberFormat format, std::uint32_t value);

std::string english_cardinal(std::uint32_t value);
std::string english_ordinal_word(std::string_view word);
std::string roman_numeral(std::uint32_t value, bool upper);
std::string letter_series(std::uint32_t value, bool upper);

}  // namespace list_number_formats::numbering
