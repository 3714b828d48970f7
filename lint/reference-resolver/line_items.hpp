// Records and bookkeeping shared by the Japanese and the English reference
// resolvers: the items one line contributes (definition sites, uses of a
// defined term, undefined terms), how a line's candidate definitions are
// cleaned up, and how the items of a line are settled into the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lint/core/lint.hpp"
#include "lint/core/outputs.hpp"

namespace reference_resolver {

using lint_core::Definition;
using lint_core::ReferenceResolverOutput;
using lint_core::Referee;
using lint_core::Referrer;
using lint_core::Span;
using lint_core::UndefinedReferrer;

// The name both resolvers hand their output over under.
inline constexpr std::string_view kOutputName = "reference_resolver";

// A range of bytes of a line.
struct ByteSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const ByteSpan&, const ByteSpan&) = default;
};

// One thing found in a line.
struct LineItem {
  enum class Kind : std::uint8_t {
    DefinitionSite,      // the referrer of a definition registered in this line
    ReferrerOccurrence,  // a later use of definition `definition`'s referrer
    Undefined,           // a term-like word, or a use before the definition
  };
  Kind kind = Kind::DefinitionSite;
  Span span;
  std::size_t definition = 0;  // ReferrerOccurrence only
  std::string text;            // Undefined only

  static LineItem site(Span span) { return {Kind::DefinitionSite, span, 0, {}}; }
  static LineItem occurrence(std::size_t definition, Span span) {
    return {Kind::ReferrerOccurrence, span, definition, {}};
  }
  static LineItem undefined(std::string text, Span span) { return {Kind::Undefined, span, 0, std::move(text)}; }
};

// Drops candidates with an empty referrer, sorts the rest stably by referrer
// span (block, start, end) and keeps the first of equal referrer spans.
void normalize_candidates(std::vector<Definition>& candidates);

// Settles the items of one line: sorted by start, longer first at one start,
// an item is kept only when it ends past every item kept before it (so uses
// inside a definition site or inside a longer use are dropped). Kept uses go
// to their definition, kept undefined words to `undefined`. `items` is left
// empty.
void resolve_line_items(std::vector<LineItem>& items, std::vector<Definition>& definitions,
                        std::vector<UndefinedReferrer>& undefined);

// Character offsets of byte positions of one line, found from the nearest
// token start before the position, so that the many spans of a long line do
// not each recount the line from its start.
class LineChars {
 public:
  LineChars(std::string_view text, const std::vector<lint_core::Token>& tokens) : text_(text), tokens_(tokens) {}
  std::string_view text() const { return text_; }
  std::uint64_t chars_before(std::size_t byte) const;
  Span span(std::uint64_t block, std::uint64_t line_offset, std::size_t start, std::size_t end) const {
    return Span{block, line_offset + chars_before(start), line_offset + chars_before(end)};
  }

 private:
  std::string_view text_;
  const std::vector<lint_core::Token>& tokens_;
};

// A definition whose referrer and referee are byte ranges of one line.
Definition make_definition(const LineChars& line, std::uint64_t block, std::uint64_t line_offset,
                           std::size_t referrer_start, std::size_t referrer_end, std::size_t referee_start,
                           std::size_t referee_end);

// An English definition: the referrer from a byte range, no referee text.
Definition make_term_definition(const LineChars& line, std::uint64_t block, std::uint64_t line_offset,
                                std::size_t start, std::size_t end);

}  // namespace reference_resolver
