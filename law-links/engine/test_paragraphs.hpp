// Paragraph records for tests of the engine's position steps: a text
// paragraph known only by its key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "law-links/engine/records.hpp"

namespace law_links::test_paragraphs {

// A text paragraph with that key (empty: no key), the index of its heading
// paragraph and its exclusion flag.
inline ParagraphInfo keyed(std::string position_key, std::optional<std::uint64_t> heading_index = std::nullopt,
                           bool exclude = false) {
  ParagraphInfo p;
  TextParagraph t;
  t.position_key = std::move(position_key);
  p.paragraph = std::move(t);
  p.heading_index = heading_index;
  p.exclude = exclude;
  return p;
}

}  // namespace law_links::test_paragraphs
