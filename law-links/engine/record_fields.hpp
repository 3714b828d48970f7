// The fields of the linking engine's records, named once for both of their
// text forms: the JSON of the law-reference reply and the debug text of the
// engine's log. Keys in the order both forms write them.
#pragma once

#include <string_view>
#include <type_traits>

#include "law-links/engine/config.hpp"
#include "law-links/engine/records.hpp"
#include "law-links/numerals/position_key.hpp"
#include "platform/json/fields.hpp"

namespace numerals::position_key {

// The tag argument carries only the record's type, so the list can be asked for without a record
// at hand. An unqualified call finds the overload by argument-dependent lookup, through the
// template argument of type_identity, which is why it stands in the record's own namespace.
constexpr auto record_fields(std::type_identity<HeadingDetail>) {
  using platform::json::field;
  using H = HeadingDetail;
  // The first text is the record's name, which the debug text writes before the braces. Each key
  // is bound to a member pointer, so renaming a member leaves the output as it is, while a changed
  // key or order alters it. Part, chapter and section have two branch numbers, subsection and
  // division one.
  return platform::json::fields(
      "PavoPosKeyDetailHss", field<"hen_oya">(&H::part_number), field<"hen_eda1">(&H::part_branch1),
      field<"hen_eda2">(&H::part_branch2), field<"syou_oya">(&H::chapter_number), field<"syou_eda1">(&H::chapter_branch1),
      field<"syou_eda2">(&H::chapter_branch2), field<"setsu_oya">(&H::section_number), field<"setsu_eda1">(&H::section_branch1),
      field<"setsu_eda2">(&H::section_branch2), field<"kan_oya">(&H::subsection_number), field<"kan_eda">(&H::subsection_branch),
      field<"moku_oya">(&H::division_number), field<"moku_eda">(&H::division_branch));
}

constexpr auto record_fields(std::type_identity<ProvisionDetail>) {
  using platform::json::field;
  using J = ProvisionDetail;
  // The number of branches differs by level: three for an article, one for a paragraph, two for an
  // item.
  return platform::json::fields("PavoPosKeyDetailJkg", field<"jou_oya">(&J::article_number), field<"jou_eda1">(&J::article_branch1),
                                field<"jou_eda2">(&J::article_branch2), field<"jou_eda3">(&J::article_branch3),
                                field<"kou_oya">(&J::paragraph_number), field<"kou_eda">(&J::paragraph_branch),
                                field<"gou_oya">(&J::item_number), field<"gou_eda1">(&J::item_branch1),
                                field<"gou_eda2">(&J::item_branch2));
}

constexpr auto record_fields(std::type_identity<FullProvisionDetail>) {
  using platform::json::field;
  using J = FullProvisionDetail;
  return platform::json::fields("PavoPosKeyDetailJkgEx", field<"jkg">(&J::provision), field<"gou_saibun1">(&J::subitem1),
                                field<"gou_saibun2">(&J::subitem2), field<"gou_saibun3">(&J::subitem3),
                                field<"gou_saibun4">(&J::subitem4), field<"separator_dot">(&J::separator_dot));
}

constexpr auto record_fields(std::type_identity<FreeTextDetail>) {
  return platform::json::fields("PavoPosKeyDetailSento",
                                platform::json::field<"text">(&FreeTextDetail::text));
}

// Alternatives in the order of the variant.
constexpr auto record_alternatives(std::type_identity<PositionDetail>) {
  // The variant is reached through the member `value`, so the debug text shows no level for
  // PositionDetail itself. The five names repeat the table of name_of(PositionKind) in
  // records.cpp; the two lists are separate, and a rename has to be made in both to keep them
  // alike.
  return platform::json::alternatives(&PositionDetail::value, {"None", "Hss", "Jkg", "Sento", "Unknown"});
}

}  // namespace numerals::position_key

namespace law_links::config {

constexpr auto record_fields(std::type_identity<ConjunctionWord>) {
  using platform::json::field;
  return platform::json::fields("Setsuzokugo", field<"setsuzokugo">(&ConjunctionWord::text),
                                field<"group">(&ConjunctionWord::group), field<"attribute">(&ConjunctionWord::attribute));
}

constexpr auto record_fields(std::type_identity<SameLawWord>) {
  using platform::json::field;
  return platform::json::fields("Douhou", field<"linked_text">(&SameLawWord::linked_text), field<"format">(&SameLawWord::format),
                                field<"title">(&SameLawWord::title));
}

}  // namespace law_links::config

namespace law_links {

constexpr auto record_fields(std::type_identity<ErrorInfo>) {
  using platform::json::field;
  // A link holds this record as an optional: the debug text of `error_info` is None without an
  // error, and otherwise for example Some(ErrorInfo { error_cd: "9213", error_message: "…" }).
  return platform::json::fields("ErrorInfo", field<"error_cd">(&ErrorInfo::error_code),
                                field<"error_message">(&ErrorInfo::error_message));
}

constexpr auto record_fields(std::type_identity<ArticleTextToken>) {
  using platform::json::field;
  using T = ArticleTextToken;
  // This is the order of the output, not of the struct, which puts its 32-bit counters first;
  // members can be moved there without effect here. `hou_link` leads to a Link, whose
  // `comp_token_list` holds tokens again, so writing one token can descend through several links.
  // An empty pointer ends the descent as None.
  return platform::json::fields(
      "JbnTextToken", field<"offset">(&T::offset), field<"length">(&T::length),
      field<"linked_length">(&T::linked_length), field<"token_type">(&T::token_type),
      field<"process_type">(&T::process_type), field<"relative_pos_count">(&T::relative_pos_count),
      field<"hou_link">(&T::law_link), field<"douhou">(&T::same_law_word), field<"poskey_detail">(&T::position_detail),
      field<"poskey_use_kbn">(&T::position_kind), field<"poskey_soz_bunrui">(&T::law_part),
      field<"jkg_level">(&T::provision_level), field<"hss_level">(&T::heading_level), field<"index">(&T::index),
      field<"keisyou_token_index">(&T::inherited_token_index), field<"setsuzokugo_conf">(&T::conjunction_word));
}

// `from_scoped_definition` and `names_unknown_law` are the engine's own: in
// neither form.
constexpr auto record_fields(std::type_identity<Link>) {
  using platform::json::field;
  // `word_length` and `citation_from` are left out as well: a member of Link appears in neither
  // form until it is listed here. In debug text `futekikaku: None` is an enumerator's name, while
  // `keisyo_link_index: None` is an absent value; a present one reads Some(3).
  return platform::json::fields(
      "Link", field<"link_type">(&Link::link_type), field<"offset">(&Link::offset), field<"length">(&Link::length),
      field<"jtt_cd">(&Link::municipality_code), field<"hou_cd">(&Link::law_code), field<"hou_sbt_name">(&Link::law_kind_name),
      field<"hou_name">(&Link::law_title), field<"poskey_from">(&Link::position_key_from),
      field<"poskey_to">(&Link::position_key_to), field<"delete_flg">(&Link::marked_for_deletion),
      field<"futekikaku">(&Link::unsuitable_wording), field<"hyo_keisyo">(&Link::inherited_by_table), field<"index">(&Link::index),
      field<"keisyo_link_index">(&Link::inherited_link_index), field<"comp_token_list">(&Link::component_tokens),
      field<"inyou_sys_kbn">(&Link::citation_style), field<"error_info">(&Link::error_info));
}

constexpr auto record_fields(std::type_identity<TextParagraph>) {
  using platform::json::field;
  return platform::json::fields("TextParagraph", field<"poskey">(&TextParagraph::position_key),
                                field<"text">(&TextParagraph::text),
                                field<"link_info_list">(&TextParagraph::link_info_list),
                                field<"offset">(&TextParagraph::offset));
}

constexpr auto record_fields(std::type_identity<Cell>) {
  using platform::json::field;
  return platform::json::fields("Cell", field<"text">(&Cell::text), field<"link_info_list">(&Cell::link_info_list),
                                field<"offset">(&Cell::offset), field<"column_no">(&Cell::column_no),
                                field<"rowspan">(&Cell::rowspan), field<"colspan">(&Cell::colspan));
}

constexpr auto record_fields(std::type_identity<TableRow>) {
  using platform::json::field;
  return platform::json::fields("Tr", field<"cell_type">(&TableRow::cell_type), field<"cell_list">(&TableRow::cell_list));
}

constexpr auto record_fields(std::type_identity<CellGroup>) {
  using platform::json::field;
  // The position key belongs to the whole group, not to a row or cell. The links of a table are
  // reached by way of `tr_list`, `cell_list` and the cell's `link_info_list`.
  return platform::json::fields("CellGroup", field<"poskey">(&CellGroup::position_key), field<"tr_list">(&CellGroup::row_list));
}

// LinkParagraph: running text or a table.
constexpr auto record_alternatives(std::type_identity<LinkParagraph>) {
  // LinkParagraph is the variant itself, so there is no member to point to and the function hands
  // the paragraph straight back. The written return type matters: without it the lambda would
  // return a copy of the whole paragraph. The names follow the variant's order, so running text is
  // written as Text(TextParagraph { … }).
  return platform::json::alternatives([](const LinkParagraph& p) -> const LinkParagraph& { return p; },
                                      {"Text", "CellGroup"});
}

// Debug text only.
constexpr auto record_fields(std::type_identity<ParagraphInfo>) {
  using platform::json::field;
  using P = ParagraphInfo;
  // `paragraph` is written through the alternatives above. The three heading indexes are optional:
  // an index of 4 reads Some(4), a missing one None. The numbered `ryaku_define` keys stand for
  // note, item and article, in that order.
  return platform::json::fields(
      "ParagraphInfo", field<"index">(&P::index), field<"paragraph">(&P::paragraph),
      field<"ryaku_define1">(&P::defines_abbreviation_in_note), field<"ryaku_define2">(&P::defines_abbreviation_in_item),
      field<"ryaku_define3">(&P::defines_abbreviation_in_article), field<"exclude">(&P::exclude), field<"hss_index">(&P::heading_index),
      field<"prev_hss_index">(&P::previous_heading_index), field<"next_hss_index">(&P::next_heading_index),
      field<"hyo_keisyo_link">(&P::table_inherited_link), field<"deleted_shell">(&P::deleted_shell));
}

}  // namespace law_links
