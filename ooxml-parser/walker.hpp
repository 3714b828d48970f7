// Turns body paragraphs into paragraph records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ooxml-parser/dom.hpp"
#include "ooxml-parser/records.hpp"

namespace ooxml_parser {

enum class FieldKind : std::uint8_t {
  NoField = 0,
  Pending = 1,
  Eq = 2,
  Hyperlink = 3,
  Toc = 4,
  OtherField = 5,
};

// The part of the walker state that a walk takes over and writes back.
struct FieldState {
  std::vector<FieldKind> field_kinds;
  std::string field_code;
  std::vector<bool> unclosed_fields;
  std::uint32_t pending_begins = 0;
  std::uint32_t field_depth = 0;
  bool in_field = false;
  bool toc_active = false;
  FieldKind field_kind = FieldKind::NoField;
};

// Field state carried from paragraph to paragraph through a whole document.
struct WalkerState {
  FieldState fields;
  bool pending_id_differs = false;
  bool pending_without_blank_lines = false;
  bool blank_line_in_run_properties = false;
};

using Relationships = std::unordered_map<std::string, std::string>;

// Node identities already turned into records (indexed by node).
using DoneSet = std::vector<char>;

void walk_paragraph(std::vector<ParagraphRecord>& records_out, const dom::Document& doc,
                    std::uint32_t paragraph, DoneSet& done_set,
                    const std::vector<std::uint32_t>& sections, WalkerState& state,
                    bool page_break, const Relationships* relationships);

std::optional<std::int32_t> read_para_id(const dom::Document& doc, std::uint32_t element);
std::optional<std::int32_t> parse_para_id(std::string_view text);

bool is_field_begin_only(const dom::Document& doc, std::uint32_t paragraph);
void carry_field_begins(const dom::Document& doc, std::uint32_t paragraph, WalkerState& state);
FieldKind classify_field_code(std::string_view code);

}  // namespace ooxml_parser
