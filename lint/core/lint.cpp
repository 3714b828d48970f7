/*
 * Implements the helpers around findings and errors: names for levels and languages, moving
 * findings from line positions to block positions, copying a parsed document into its output form,
 * and building and printing errors. Rules give byte ranges within a line, and char_span turns them
 * into character spans. Findings stored relative to a line get their block and offset later
 * through extend_rebased, so the same findings can be placed at another position.
 */
#include "lint/core/lint.hpp"

#include <algorithm>
#include <stdexcept>

#include "platform/text/utf8.hpp"

namespace lint_core {

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "Error";
    case Level::Warning: return "Warning";
    case Level::Info: return "Info";
  }
  // Reached only by a value outside the enumerators.
  return "Error";
}

std::string_view language_name(Language language) {
  return language == Language::Ja ? "Ja" : "En";
}

std::string optional_language_text(const std::optional<Language>& language) {
  if (!language) return "None";
  std::string out = "Some(";
  out.append(language_name(*language));
  out.push_back(')');
  return out;
}

namespace {

// Room for `more` findings; it grows by half at least, so that a document's
// lines appended one by one move the findings already held a bounded number
// of times.
void make_room(std::vector<Lint>& destination, std::size_t more) {
  // With 100 findings in a full vector of capacity 100, adding one reserves 150, not 101.
  // Reserving the exact need each time would move every held finding on each append.
  const std::size_t needed = destination.size() + more;
  if (needed > destination.capacity()) destination.reserve(std::max(needed, destination.capacity() * 3 / 2));
}

}  // namespace

std::size_t estimated_bytes(const std::vector<Lint>& lints) {
  std::size_t bytes = sizeof(lints) + lints.capacity() * sizeof(Lint);
  for (const Lint& lint : lints) {
    for (const std::string* text : {&lint.name, &lint.message, &lint.word}) {
      // The string objects themselves are already inside sizeof(Lint), so only what each holds
      // beyond that is added.
      bytes += estimated_bytes(*text) - sizeof(std::string);
    }
  }
  return bytes;
}

void Lint::extend_rebased(const std::vector<Lint>& source, std::vector<Lint>& destination,
                          std::uint64_t block, std::uint64_t char_offset) {
  make_room(destination, source.size());
  for (const Lint& lint : source) {
    Lint& copy = destination.emplace_back(lint);
    // The block number in the source span is ignored. A span of 3 to 5 placed in block 2 at offset
    // 10 becomes 13 to 15 in block 2.
    copy.span = Span{block, lint.span.start + char_offset, lint.span.end + char_offset};
  }
}

void Lint::extend_rebased(std::vector<Lint>&& source, std::vector<Lint>& destination, std::uint64_t block,
                          std::uint64_t char_offset) {
  make_room(destination, source.size());
  for (Lint& lint : source) {
    const Span span{block, lint.span.start + char_offset, lint.span.end + char_offset};
    destination.emplace_back(std::move(lint)).span = span;
  }
  // Drops the moved-from findings, so the caller gets back an empty list rather than entries with
  // unspecified texts.
  source.clear();
}

// Surfaces are copied into strings of their own, and only tokens are carried over: heading ranges,
// offsets and language masks stay behind. A long line split into pieces gives one output line per
// piece.
OutputDocument to_output(const Document& document) {
  OutputDocument out;
  out.blocks.reserve(document.blocks.size());
  for (const auto& block : document.blocks) {
    OutputBlock& ob = out.blocks.emplace_back();
    ob.lines.reserve(block->lines.size());
    for (const Line& line : block->lines) {
      OutputLine& ol = ob.lines.emplace_back();
      ol.tokens.reserve(line.tokens.size());
      for (const Token& token : line.tokens) {
        ol.tokens.push_back(OutputToken{std::string(token.surface_text()), token.feature_list()});
      }
    }
  }
  return out;
}

std::string CheckError::to_string() const {
  std::string out = "CheckError(";
  detail::append_quoted(out, message);
  out.push_back(')');
  return out;
}

// The language is stored in the error itself, so this kind needs no heap payload and detail_ stays
// null.
LintError LintError::language_not_found(Language language) {
  LintError e(Kind::LanguageNotFound);
  e.language_ = language;
  return e;
}

LintError LintError::tokenization_failed(TokenizerError error) {
  LintError e(Kind::TokenizationFailed);
  // Kind and payload type are set together, which the accessors rely on when they read the
  // variant. Copies of the error share this one constant payload.
  e.detail_ = std::make_shared<const Detail>(std::in_place_type<TokenizerError>, std::move(error));
  return e;
}

LintError LintError::check_error(std::string message) {
  LintError e(Kind::CheckError);
  e.detail_ = std::make_shared<const Detail>(std::in_place_type<lint_core::CheckError>,
                                            lint_core::CheckError{std::move(message)});
  return e;
}

LintError LintError::from_json_error(platform::json::Error error) {
  LintError e(Kind::JsonConversionError);
  e.detail_ = std::make_shared<const Detail>(std::in_place_type<platform::json::Error>, std::move(error));
  return e;
}

LintError LintError::cancelled() { return LintError(Kind::Cancelled); }

std::string LintError::to_string() const {
  switch (kind_) {
    case Kind::LanguageNotFound:
      return "LanguageNotFound(" + std::string(language_name(language_)) + ")";
    case Kind::TokenizationFailed:
      return "TokenizationFailed(" + tokenizer_error().to_string() + ")";
    case Kind::CheckError:
      // The payload prints its own wrapper too, so the message bad gives
      // CheckError(CheckError("bad")).
      return "CheckError(" + check().to_string() + ")";
    case Kind::JsonConversionError:
      return "JsonConversionError(" + json_error().positioned() + ")";
    case Kind::Cancelled:
      return "Cancelled";
  }
  return {};
}

namespace {

inline bool is_continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// Counts the characters before a byte offset. In "aあb", which takes 1, 3 and 1 bytes, offset 4
// gives 2, while offset 2 falls inside あ and throws. An offset equal to the size is valid, as a
// range may end with the line; the test for a continuation byte skips that case because there is
// no byte to read.
std::uint64_t count_to(std::string_view text, std::uint64_t offset) {
  if (offset == 0) return 0;
  if (offset > text.size()) throw std::out_of_range("char_span: byte offset past the end of the line");
  if (offset < text.size() && is_continuation(static_cast<unsigned char>(text[offset]))) {
    throw std::out_of_range("char_span: byte offset inside a character");
  }
  return char_count(text.substr(0, offset));
}

}  // namespace

std::uint64_t char_count(std::string_view text) { return platform::text::char_count(text); }

// Both ends are counted from the start of the line, then shifted by the line's place in its block.
// For "aあb" with bytes 1 to 4 and an offset of 10, the span is 11 to 12.
Span char_span(std::string_view line_text, ByteRange range, std::uint64_t char_offset) {
  std::uint64_t start = count_to(line_text, range.start);
  std::uint64_t end = count_to(line_text, range.end);
  return Span{range.block, char_offset + start, char_offset + end};
}

}  // namespace lint_core
