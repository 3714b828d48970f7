/*
 * Pins the exact JSON text of a document, since readers of the reply depend on key names, key
 * order and null handling. One hand-built document and one empty document are written whole and
 * compared with literals. Both are then written in pieces and compared with the whole form, which
 * ties the two ways of writing together.
 */
#include "ooxml-parser/json.hpp"

#include <gtest/gtest.h>

namespace ooxml_parser {
namespace {

TEST(Json, WritesEveryKeyInOrder) {
  OoxmlDocument doc;
  // Only the texts and the end are set here, so the remaining keys show their defaults: null for
  // an unset optional, [] for an empty list, "" for an empty string.
  OoxmlParagraph a;
  a.text = "a\r";
  a.revision_applied_text = "a";
  a.end = 2;
  doc.paragraphs.push_back(a);
  OoxmlParagraph b;
  b.para_id = -5;
  b.deleted_texts.push_back({{1, 2}, "x\"y"});
  b.text_direction = TextDirection::TbRlV;
  // The gaps between set members make swapped fields visible: start is -720 and end_chars is 3,
  // while start_chars and end must come out null.
  b.indent = Indent{-720, {}, {}, 3, SpecialIndent{SpecialIndentKind::Hanging, 360, {}}};
  b.with_in_table = true;
  b.numbering_text = "1.";
  b.accepted_numbering_text = "1.";
  // The literal is split because a hex escape takes as many hex digits as follow it; joined, the 3
  // would become part of \xAC.
  b.numbering_detection = NumberingDetection{NumberingType::JapaneseSection, 3, "3", "\xE7\xAC\xAC" "3"};
  b.list_value = 1;
  b.list_level_number = 0;
  b.start = 2;
  b.end = 9;
  b.hidden_ranges.push_back({0, 1});
  doc.paragraphs.push_back(b);
  doc.toc_ranges.push_back({0, 2});
  doc.indent_groups.push_back({NumberingType::NoNumberingFirstParagraph, Indent{0, {}, {}, {}, {}}});

  std::string out;
  write_json(out, doc);
  EXPECT_EQ(out,
            "{\"paragraphs\":["
            "{\"para_id\":null,\"deleted_texts\":[],\"text\":\"a\\r\",\"revision_applied_text\":\"a\","
            "\"text_direction\":null,\"indent\":null,\"with_in_table\":false,\"numbering_text\":\"\","
            "\"accepted_numbering_text\":\"\",\"numbering_detection\":null,\"list_value\":null,"
            "\"list_level_number\":null,\"start\":0,\"end\":2,\"hidden_ranges\":[]},"
            "{\"para_id\":-5,\"deleted_texts\":[{\"range\":{\"start\":1,\"end\":2},\"text\":\"x\\\"y\"}],"
            "\"text\":\"\",\"revision_applied_text\":\"\",\"text_direction\":\"TbRlV\","
            "\"indent\":{\"start\":-720,\"start_chars\":null,\"end\":null,\"end_chars\":3,"
            "\"special\":{\"kind\":\"Hanging\",\"value\":360,\"chars\":null}},\"with_in_table\":true,"
            "\"numbering_text\":\"1.\",\"accepted_numbering_text\":\"1.\",\"numbering_detection\":"
            "{\"numbering_type\":\"Setu\",\"number\":3,\"text\":\"3\",\"marker_text\":\"\xE7\xAC\xAC" "3\"},"
            "\"list_value\":1,\"list_level_number\":0,\"start\":2,\"end\":9,"
            "\"hidden_ranges\":[{\"start\":0,\"end\":1}]}],"
            "\"toc_ranges\":[{\"start\":0,\"end\":2}],"
            "\"indent_groups\":[{\"numbering_type\":\"NoNumberingFirstParagraph\",\"indent\":"
            "{\"start\":0,\"start_chars\":null,\"end\":null,\"end_chars\":null,\"special\":null}}]}");

  std::string empty;
  write_json(empty, OoxmlDocument{});
  EXPECT_EQ(empty, "{\"paragraphs\":[],\"toc_ranges\":[],\"indent_groups\":[]}");

  // Written piece by piece, the same text.
  const OoxmlDocument none;
  // The list type is spelled out because the two pointers differ in constness and no common type
  // would be deduced. The empty document covers the end being written with no paragraph before it.
  for (const OoxmlDocument* d : std::initializer_list<const OoxmlDocument*>{&doc, &none}) {
    std::string pieces;
    write_json_begin(pieces);
    for (std::size_t i = 0; i < d->paragraphs.size(); ++i) write_json_paragraph(pieces, d->paragraphs[i], i == 0);
    write_json_end(pieces, d->toc_ranges, d->indent_groups);
    std::string whole;
    write_json(whole, *d);
    EXPECT_EQ(pieces, whole);
  }
}

}  // namespace
}  // namespace ooxml_parser
