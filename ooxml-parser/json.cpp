/*
 * Turns a read document into the JSON text of the reply. Each record type has a record_fields
 * overload that names its keys, and platform::json::encode writes a record from that list, nested
 * records included. write_json encodes a whole document at once, while the begin, paragraph and
 * end functions write the same object in steps and spell the top-level keys themselves. A change
 * to those keys or their order therefore has to be made in both places. The writers append to
 * `out` and keep what it already holds.
 */
#include "ooxml-parser/json.hpp"

#include "platform/json/write.hpp"

// The reply form of each record: its keys, in the order written.
namespace list_number_formats {

// The two indent records belong to list_number_formats, so their overloads sit here:
// argument-dependent lookup on std::type_identity<T> searches the namespace of T.
constexpr auto record_fields(std::type_identity<SpecialIndent>) {
  using platform::json::field;
  return platform::json::fields(
      "SpecialIndent",
      field<"kind">([](const SpecialIndent& s) -> std::string_view {
        // A kind other than Hanging comes out as "FirstLine", so a new kind would need its own
        // branch here.
        return s.kind == SpecialIndentKind::Hanging ? "Hanging" : "FirstLine";
      }),
      field<"value">(&SpecialIndent::value), field<"chars">(&SpecialIndent::chars));
}

constexpr auto record_fields(std::type_identity<Indent>) {
  using platform::json::field;
  return platform::json::fields("Indent", field<"start">(&Indent::start), field<"start_chars">(&Indent::start_chars),
                                field<"end">(&Indent::end), field<"end_chars">(&Indent::end_chars),
                                field<"special">(&Indent::special));
}

}  // namespace list_number_formats

namespace ooxml_parser {

constexpr auto record_fields(std::type_identity<TextRange>) {
  using platform::json::field;
  return platform::json::fields("TextRange", field<"start">(&TextRange::start), field<"end">(&TextRange::end));
}

constexpr auto record_fields(std::type_identity<DeletedText>) {
  using platform::json::field;
  return platform::json::fields("DeletedText", field<"range">(&DeletedText::range), field<"text">(&DeletedText::text));
}

// The type is written as a name, not as its enum value, and the name need not be the enumerator's
// spelling: JapaneseSection is written as "Setu".
constexpr auto record_fields(std::type_identity<NumberingDetection>) {
  using platform::json::field;
  return platform::json::fields(
      "NumberingDetection",
      field<"numbering_type">([](const NumberingDetection& d) { return numbering_type_name(d.numbering_type); }),
      field<"number">(&NumberingDetection::number), field<"text">(&NumberingDetection::text),
      field<"marker_text">(&NumberingDetection::marker_text));
}

constexpr auto record_fields(std::type_identity<IndentGroup>) {
  using platform::json::field;
  return platform::json::fields(
      "IndentGroup", field<"numbering_type">([](const IndentGroup& g) { return numbering_type_name(g.numbering_type); }),
      field<"indent">(&IndentGroup::indent));
}

constexpr auto record_fields(std::type_identity<OoxmlParagraph>) {
  using platform::json::field;
  using P = OoxmlParagraph;
  return platform::json::fields(
      "OoxmlParagraph", field<"para_id">(&P::para_id), field<"deleted_texts">(&P::deleted_texts),
      field<"text">(&P::text), field<"revision_applied_text">(&P::revision_applied_text),
      field<"text_direction">([](const P& p) -> std::optional<std::string_view> {
        // The name lookup needs a direction, so an unset one is answered first and written as
        // null.
        if (!p.text_direction) return std::nullopt;
        return text_direction_name(*p.text_direction);
      }),
      field<"indent">(&P::indent), field<"with_in_table">(&P::with_in_table),
      field<"numbering_text">(&P::numbering_text), field<"accepted_numbering_text">(&P::accepted_numbering_text),
      field<"numbering_detection">(&P::numbering_detection), field<"list_value">(&P::list_value),
      field<"list_level_number">(&P::list_level_number), field<"start">(&P::start), field<"end">(&P::end),
      field<"hidden_ranges">(&P::hidden_ranges));
}

// These keys and their order must match the literals in write_json_begin and write_json_end, or
// the two ways of writing drift apart.
constexpr auto record_fields(std::type_identity<OoxmlDocument>) {
  using platform::json::field;
  return platform::json::fields("OoxmlDocument", field<"paragraphs">(&OoxmlDocument::paragraphs),
                                field<"toc_ranges">(&OoxmlDocument::toc_ranges),
                                field<"indent_groups">(&OoxmlDocument::indent_groups));
}

void write_json(std::string& out, const OoxmlDocument& doc) {
  // Room for the texts and about the fixed part of each record, so that the
  // reply grows in few steps.
  std::size_t estimate = 64 + 64 * doc.indent_groups.size() + 24 * doc.toc_ranges.size();
  for (const auto& p : doc.paragraphs) {
    // A paragraph with text "a\r" and applied text "a" adds 420 + 2 + 1 = 423 bytes. Escapes can
    // make the real text longer; the string then simply grows, so the estimate affects speed and
    // not the result.
    estimate += 420 + p.text.size() + p.revision_applied_text.size() + p.numbering_text.size() +
                p.accepted_numbering_text.size() + 24 * p.hidden_ranges.size();
    for (const auto& d : p.deleted_texts) estimate += 48 + d.text.size();
  }
  // reserve takes a total capacity, so the length already in `out` has to be counted in.
  out.reserve(out.size() + estimate);
  platform::json::encode(out, doc);
}

void write_json_begin(std::string& out) { out += "{\"paragraphs\":["; }

// The comma goes before each paragraph but the first, so no paragraph needs to know whether
// another follows. Passing `first` wrongly gives invalid JSON.
void write_json_paragraph(std::string& out, const OoxmlParagraph& p, bool first) {
  if (!first) out += ',';
  platform::json::encode(out, p);
}

void write_json_end(std::string& out, const std::vector<TextRange>& toc_ranges,
                    const std::vector<IndentGroup>& indent_groups) {
  // Closes the array that write_json_begin left open. Called straight after it, this gives an
  // empty paragraphs array.
  out += "],\"toc_ranges\":";
  platform::json::encode(out, toc_ranges);
  out += ",\"indent_groups\":";
  platform::json::encode(out, indent_groups);
  out += '}';
}

}  // namespace ooxml_parser
