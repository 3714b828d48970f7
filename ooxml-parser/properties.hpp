// Readers of paragraph properties, revision marks, counts and text direction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ooxml-parser/dom.hpp"
#include "ooxml-parser/records.hpp"

namespace ooxml_parser {

struct ParagraphProperties {
  std::optional<std::string> style_id;
  std::optional<std::string> num_id;
  std::optional<std::uint32_t> level;
  std::optional<Indent> indent;
};

// Merges one properties element (normally w:pPr) into the accumulators.
void read_paragraph_properties(const dom::Document& doc, std::uint32_t ppr,
                               ParagraphProperties& acc);

// A w: attribute read as a signed 32-bit decimal after trimming Unicode white space.
std::optional<std::int32_t> parse_int_attribute(const dom::Document& doc, std::uint32_t el,
                                                std::string_view local);

bool is_revision_deleted(const dom::Document& doc, std::uint32_t node);
// `props` is one of Tag::W_pPr, W_tcPr, W_trPr, W_tblPr.
bool properties_have_deletion(const dom::Document& doc, std::uint32_t el, dom::Tag props);

struct TextAndTabs {
  std::uint64_t text_elements = 0;
  std::uint64_t run_tabs = 0;
};
TextAndTabs count_text_and_tabs(const dom::Document& doc, std::uint32_t node);

std::optional<TextDirection> cell_text_direction(const dom::Document& doc, std::uint32_t node);
// Like cell_text_direction, but a w:textDirection without w:val does not end the search.
std::optional<TextDirection> enclosing_text_direction(const dom::Document& doc,
                                                      std::uint32_t node);
TextDirection parse_text_direction(std::string_view val);

}  // namespace ooxml_parser
