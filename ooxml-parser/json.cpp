#include "ooxml-parser/json.hpp"

#include "platform/json/write.hpp"

namespace ooxml_parser {

namespace pj = platform::json;

namespace {

void write_opt_i32(std::string& out, const std::optional<std::int32_t>& v) {
  if (v) {
    pj::write_i64(out, *v);
  } else {
    pj::write_null(out);
  }
}

void write_opt_u32(std::string& out, const std::optional<std::uint32_t>& v) {
  if (v) {
    pj::write_u64(out, *v);
  } else {
    pj::write_null(out);
  }
}

void write_range(std::string& out, const TextRange& r) {
  out += "{\"start\":";
  pj::write_u64(out, r.start);
  out += ",\"end\":";
  pj::write_u64(out, r.end);
  out += '}';
}

void write_ranges(std::string& out, const std::vector<TextRange>& rs) {
  out += '[';
  for (std::size_t i = 0; i < rs.size(); ++i) {
    if (i) out += ',';
    write_range(out, rs[i]);
  }
  out += ']';
}

void write_indent(std::string& out, const Indent& in) {
  out += "{\"start\":";
  write_opt_i32(out, in.start);
  out += ",\"start_chars\":";
  write_opt_i32(out, in.start_chars);
  out += ",\"end\":";
  write_opt_i32(out, in.end);
  out += ",\"end_chars\":";
  write_opt_i32(out, in.end_chars);
  out += ",\"special\":";
  if (in.special) {
    out += "{\"kind\":";
    pj::write_string(out, in.special->kind == SpecialIndentKind::Hanging ? "Hanging" : "FirstLine");
    out += ",\"value\":";
    write_opt_i32(out, in.special->value);
    out += ",\"chars\":";
    write_opt_i32(out, in.special->chars);
    out += '}';
  } else {
    pj::write_null(out);
  }
  out += '}';
}

void write_paragraph(std::string& out, const OoxmlParagraph& p) {
  out += "{\"para_id\":";
  write_opt_i32(out, p.para_id);
  out += ",\"deleted_texts\":[";
  for (std::size_t i = 0; i < p.deleted_texts.size(); ++i) {
    if (i) out += ',';
    out += "{\"range\":";
    write_range(out, p.deleted_texts[i].range);
    out += ",\"text\":";
    pj::write_string(out, p.deleted_texts[i].text);
    out += '}';
  }
  out += "],\"text\":";
  pj::write_string(out, p.text);
  out += ",\"revision_applied_text\":";
  pj::write_string(out, p.revision_applied_text);
  out += ",\"text_direction\":";
  if (p.text_direction) {
    pj::write_string(out, text_direction_name(*p.text_direction));
  } else {
    pj::write_null(out);
  }
  out += ",\"indent\":";
  if (p.indent) {
    write_indent(out, *p.indent);
  } else {
    pj::write_null(out);
  }
  out += ",\"with_in_table\":";
  pj::write_bool(out, p.with_in_table);
  out += ",\"numbering_text\":";
  pj::write_string(out, p.numbering_text);
  out += ",\"accepted_numbering_text\":";
  pj::write_string(out, p.accepted_numbering_text);
  out += ",\"numbering_detection\":";
  if (p.numbering_detection) {
    const auto& d = *p.numbering_detection;
    out += "{\"numbering_type\":";
    pj::write_string(out, numbering_type_name(d.numbering_type));
    out += ",\"number\":";
    pj::write_u64(out, d.number);
    out += ",\"text\":";
    pj::write_string(out, d.text);
    out += ",\"marker_text\":";
    pj::write_string(out, d.marker_text);
    out += '}';
  } else {
    pj::write_null(out);
  }
  out += ",\"list_value\":";
  write_opt_u32(out, p.list_value);
  out += ",\"list_level_number\":";
  write_opt_u32(out, p.list_level_number);
  out += ",\"start\":";
  pj::write_u64(out, p.start);
  out += ",\"end\":";
  pj::write_u64(out, p.end);
  out += ",\"hidden_ranges\":";
  write_ranges(out, p.hidden_ranges);
  out += '}';
}

}  // namespace

void write_json(std::string& out, const OoxmlDocument& doc) {
  // Room for the texts and about the fixed part of each record, so that the
  // reply grows in few steps.
  std::size_t estimate = 64 + 64 * doc.indent_groups.size() + 24 * doc.toc_ranges.size();
  for (const auto& p : doc.paragraphs) {
    estimate += 420 + p.text.size() + p.revision_applied_text.size() + p.numbering_text.size() +
                p.accepted_numbering_text.size() + 24 * p.hidden_ranges.size();
    for (const auto& d : p.deleted_texts) estimate += 48 + d.text.size();
  }
  out.reserve(out.size() + estimate);
  out += "{\"paragraphs\":[";
  for (std::size_t i = 0; i < doc.paragraphs.size(); ++i) {
    if (i) out += ',';
    write_paragraph(out, doc.paragraphs[i]);
  }
  out += "],\"toc_ranges\":";
  write_ranges(out, doc.toc_ranges);
  out += ",\"indent_groups\":[";
  for (std::size_t i = 0; i < doc.indent_groups.size(); ++i) {
    if (i) out += ',';
    out += "{\"numbering_type\":";
    pj::write_string(out, numbering_type_name(doc.indent_groups[i].numbering_type));
    out += ",\"indent\":";
    write_indent(out, doc.indent_groups[i].indent);
    out += '}';
  }
  out += "]}";
}

}  // namespace ooxml_parser
