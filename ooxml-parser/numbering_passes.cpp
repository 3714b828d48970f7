#include "ooxml-parser/numbering_passes.hpp"

namespace ooxml_parser {

struct Definitions::Impl {};

Definitions::Definitions() = default;
Definitions::~Definitions() { delete impl; }

std::optional<std::string> Definitions::read(std::optional<std::string_view>,
                                             std::optional<std::string_view>) {
  return std::nullopt;
}

void number_lists(std::vector<ParagraphRecord>&, const Definitions&) {}

void detect_numbering(std::vector<ParagraphRecord>&) {}

void resolve_indents(std::vector<ParagraphRecord>& records, const Definitions&) {
  for (auto& r : records) {
    if (r.own_indent && !r.own_indent->empty()) r.indent = r.own_indent;
  }
}

void mark_unnumbered_first_paragraphs(std::vector<ParagraphRecord>&) {}

std::vector<IndentGroup> indent_groups(const std::vector<OoxmlParagraph>&) { return {}; }

}  // namespace ooxml_parser
