// Document-wide passes over the paragraph records: list numbering, indentation,
// numbering detection and indent groups.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ooxml-parser/records.hpp"
#include "platform/result/result.hpp"

namespace ooxml_parser {

// The numbering and style definitions of one document.
struct Definitions {
  struct Impl;
  Definitions();
  ~Definitions();
  Definitions(const Definitions&) = delete;
  Definitions& operator=(const Definitions&) = delete;

  // Reads the parts that were given; fails with the reader's error text.
  platform::Result<void, std::string> read(std::optional<std::string_view> numbering,
                                           std::optional<std::string_view> styles);

  Impl* impl = nullptr;
};

void number_lists(std::vector<ParagraphRecord>& records, const Definitions& defs);
void detect_numbering(std::vector<ParagraphRecord>& records);
void resolve_indents(std::vector<ParagraphRecord>& records, const Definitions& defs);
void mark_unnumbered_first_paragraphs(std::vector<ParagraphRecord>& records);
std::vector<IndentGroup> indent_groups(const std::vector<OoxmlParagraph>& paragraphs);

}  // namespace ooxml_parser
