// Findings, the parsed-text model, the framework's errors, and the helpers
// rules use to turn byte positions inside a line into character spans.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/result/result.hpp"
#include "lint/core/tokenizer.hpp"
#include "platform/json/reader.hpp"

namespace lint_core {

enum class Level : std::uint8_t { Error = 0, Warning = 1, Info = 2 };
std::string_view level_name(Level level);  // "Error", "Warning", "Info"

// The language of a rule store, a rule's registration or a check argument.
enum class Language : std::uint8_t { Ja = 0, En = 1 };
std::string_view language_name(Language language);  // "Ja", "En"
// "None", or "Some(Ja)" / "Some(En)".
std::string optional_language_text(const std::optional<Language>& language);

// A text's language mask: bit 0 Japanese, bit 1 English.
inline constexpr std::uint8_t kMaskJapanese = 1;
inline constexpr std::uint8_t kMaskEnglish = 2;
inline constexpr std::uint8_t kMaskBoth = 3;
// The mask bit of a store language.
inline constexpr std::uint8_t language_bit(Language language) {
  return language == Language::Ja ? kMaskJapanese : kMaskEnglish;
}

// Where a finding lies: character offsets within the block text (the block's
// lines joined by one line break each).
struct Span {
  std::uint64_t block = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};

// A byte range inside one line, as rules compute it from matches.
struct ByteRange {
  std::uint64_t block = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// One finding.
struct Lint {
  std::string name;
  Span span;
  Level level = Level::Error;
  std::string message;
  std::string word;

  // Appends copies of `source` (spans relative to one line) to `destination`,
  // with the span moved into `block` and shifted by the line's character offset.
  static void extend_rebased(const std::vector<Lint>& source, std::vector<Lint>& destination,
                             std::uint64_t block, std::uint64_t char_offset);
  // The same, taking the findings of `source` over instead of copying them.
  static void extend_rebased(std::vector<Lint>&& source, std::vector<Lint>& destination, std::uint64_t block,
                             std::uint64_t char_offset);

  friend bool operator==(const Lint&, const Lint&) = default;
};

// Estimated heap bytes held by a list of findings: the list and the texts
// each finding owns (what a cache of findings accounts for an entry).
std::size_t estimated_bytes(const std::vector<Lint>& lints);

// One line of a checked text. A line too long to check whole is checked as
// several pieces (see parse::kLongestWholeLine), each a Line of its own.
struct Line {
  // Byte range of the leading heading number (Japanese stores only).
  std::optional<std::pair<std::uint64_t, std::uint64_t>> heading_number;
  // The line without its break (no LF, no CR before the LF), or one piece of it.
  std::string text;
  // The byte of the checked text where `text` starts.
  std::uint64_t text_start = 0;
  LineTokens tokens;
  // Characters of the block text between the end of `text` and the start of
  // the next line: 1 (the line break) after a whole line or a line's last
  // piece, 0 after a piece the next one continues, and more after a piece
  // followed by a stretch left unchecked (that stretch's characters).
  std::uint64_t chars_after = 1;
};

std::uint64_t char_count(std::string_view text);
// The character offset in its block of the line after `line`, which starts at `offset`.
inline std::uint64_t next_line_offset(const Line& line, std::uint64_t offset) {
  return offset + char_count(line.text) + line.chars_after;
}

// One checked text. Immutable once built; shared between documents and caches.
struct Block {
  std::vector<Line> lines;
  // Characters of the block text before the first line: 0 for a whole text,
  // more for a later part of a long text checked a part at a time.
  std::uint64_t char_start = 0;
  std::uint8_t language = 0;  // language mask
  // The heap bytes the block holds (its lines, their texts and tokens), as
  // the allocator measured them when it was built (estimated where the
  // allocator does not count).
  std::size_t bytes = 0;
};

// The parsed input: one block per checked text, in input order.
struct Document {
  std::vector<std::shared_ptr<const Block>> blocks;
};

// Owned output form of a parsed document (what a store hands back when it keeps documents).
struct OutputToken {
  std::string surface;
  std::vector<std::string> features;
  friend bool operator==(const OutputToken&, const OutputToken&) = default;
};
struct OutputLine {
  std::vector<OutputToken> tokens;
  friend bool operator==(const OutputLine&, const OutputLine&) = default;
};
struct OutputBlock {
  std::vector<OutputLine> lines;
  friend bool operator==(const OutputBlock&, const OutputBlock&) = default;
};
struct OutputDocument {
  std::vector<OutputBlock> blocks;
  friend bool operator==(const OutputDocument&, const OutputDocument&) = default;
};
OutputDocument to_output(const Document& document);

// The failure of one rule check.
struct CheckError {
  std::string message;
  // `CheckError("...")`
  std::string to_string() const;
  friend bool operator==(const CheckError&, const CheckError&) = default;
};

// Failure of a lint run or of building a rule.
class LintError {
 public:
  enum class Kind : std::uint8_t { LanguageNotFound, TokenizationFailed, CheckError, JsonConversionError, Cancelled };

  static LintError language_not_found(Language language);
  static LintError tokenization_failed(TokenizerError error);
  static LintError check_error(std::string message);
  // Takes a JSON reader error (rule construction from embedded JSON lists).
  static LintError from_json_error(platform::json::Error error);
  static LintError cancelled();

  Kind kind() const { return kind_; }
  bool is_cancelled() const { return kind_ == Kind::Cancelled; }
  // Payload accessors; valid only for the matching kind.
  Language language() const { return language_; }
  const TokenizerError& tokenizer_error() const { return std::get<TokenizerError>(*detail_); }
  const lint_core::CheckError& check() const { return std::get<lint_core::CheckError>(*detail_); }
  const platform::json::Error& json_error() const { return std::get<platform::json::Error>(*detail_); }

  // Debug text form, e.g. `TokenizationFailed(TokenizeError("..."))`, `Cancelled`.
  std::string to_string() const;

 private:
  using Detail = std::variant<TokenizerError, lint_core::CheckError, platform::json::Error>;
  explicit LintError(Kind kind) : kind_(kind) {}
  // Small on purpose: every rule hook returns a status that may hold one, so
  // the payload lives on the heap and a success costs a few bytes.
  Kind kind_;
  Language language_ = Language::Ja;
  std::shared_ptr<const Detail> detail_;
};

template <class T>
using LintResult = platform::Result<T, LintError>;
using LintStatus = platform::Result<void, LintError>;

namespace parse {
struct TextIdentity;
}

// Turns a byte range inside `line_text` into a character span of its block.
// Both offsets must lie on character boundaries within the text; a violation
// is a programming error and throws std::out_of_range.
Span char_span(std::string_view line_text, ByteRange range, std::uint64_t char_offset);

// Number of characters (Unicode scalar values) of UTF-8 text.
std::uint64_t char_count(std::string_view text);

// The language mask of one text (1 Japanese, 2 English, 3 both), cached process-wide.
std::uint8_t detect_language(std::string_view text);
// The same with the text's identity already computed.
std::uint8_t detect_language(std::string_view text, const parse::TextIdentity& identity);

}  // namespace lint_core
