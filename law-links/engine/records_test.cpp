/*
 * Pins down the text forms of the engine's records: the names and characters that map to levels,
 * the codes and letters that levels and law parts print as, and the debug text of whole records.
 * The level tests run inputs against an expected level, with None for input that names no level.
 * The debug test builds one paragraph of text and one of table cells, prints both and compares
 * them with literals, so a field added to the output, renamed or moved makes it fail. The last
 * test checks the key that stands for a whole law.
 */
#include "law-links/engine/records.hpp"

#include <gtest/gtest.h>

#include "law-links/engine/position.hpp"

namespace law_links {
namespace {

// Names match whole and exactly: lower case, a leading space and an empty name give None. Each
// family knows only its own names, so HEN is None as a provision level but Part as a heading
// level, and JOU is the other way round. Subitem names end at 4, so GOU_SAIBUN5 is None.
TEST(Levels, FromName) {
  struct ProvisionCase {
    std::string_view name;
    ProvisionLevel level;
  } provision_cases[] = {{"JOU", ProvisionLevel::Article},
                {"KOU", ProvisionLevel::Paragraph},
                {"GOU", ProvisionLevel::Item},
                {"GOU_SAIBUN1", ProvisionLevel::Subitem1},
                {"GOU_SAIBUN2", ProvisionLevel::Subitem2},
                {"GOU_SAIBUN3", ProvisionLevel::Subitem3},
                {"GOU_SAIBUN4", ProvisionLevel::Subitem4},
                {"GOU_SAIBUN5", ProvisionLevel::None},
                {"jou", ProvisionLevel::None},
                {" JOU", ProvisionLevel::None},
                {"", ProvisionLevel::None},
                {"HEN", ProvisionLevel::None}};
  // The name goes into the message because EXPECT_EQ carries on after a failure and reports the
  // same source line for every row.
  for (const auto& c : provision_cases) EXPECT_EQ(provision_level_from_name(c.name), c.level) << c.name;
  struct HeadingCase {
    std::string_view name;
    HeadingLevel level;
  } heading_cases[] = {{"HEN", HeadingLevel::Part},   {"SYOU", HeadingLevel::Chapter}, {"SETSU", HeadingLevel::Section},
                {"KAN", HeadingLevel::Subsection},   {"MOKU", HeadingLevel::Division}, {"Moku", HeadingLevel::None},
                {"NONE", HeadingLevel::None}, {"", HeadingLevel::None},     {"JOU", HeadingLevel::None}};
  for (const auto& c : heading_cases) EXPECT_EQ(heading_level_from_name(c.name), c.level) << c.name;
}

// Only the start of the text counts: 章の規定 is a chapter although more follows, and 第一条 has no level
// because it starts with 第. A character of the other family gives None, as 条 does for headings.
TEST(Levels, FromFirstChar) {
  EXPECT_EQ(heading_level_from_first_char("章の規定"), HeadingLevel::Chapter);
  EXPECT_EQ(heading_level_from_first_char("編"), HeadingLevel::Part);
  EXPECT_EQ(heading_level_from_first_char("目"), HeadingLevel::Division);
  EXPECT_EQ(heading_level_from_first_char(""), HeadingLevel::None);
  EXPECT_EQ(heading_level_from_first_char("条"), HeadingLevel::None);
  EXPECT_EQ(heading_level_from_first_char("ab"), HeadingLevel::None);
  EXPECT_EQ(provision_level_from_first_char("項"), ProvisionLevel::Paragraph);
  EXPECT_EQ(provision_level_from_first_char("号の二"), ProvisionLevel::Item);
  EXPECT_EQ(provision_level_from_first_char("第一条"), ProvisionLevel::None);
  // These are the first two of the three UTF-8 bytes of 条 (E6 9D A1). Text that ends inside a
  // character has to give None, without matching on the part that is there.
  EXPECT_EQ(provision_level_from_first_char("\xe6\x9d"), ProvisionLevel::None);  // a cut character
}

TEST(Levels, HeadingCodeAndLetters) {
  EXPECT_EQ(heading_code(HeadingLevel::Part), "K10");
  EXPECT_EQ(heading_code(HeadingLevel::Chapter), "K20");
  EXPECT_EQ(heading_code(HeadingLevel::Section), "K30");
  EXPECT_EQ(heading_code(HeadingLevel::Subsection), "K40");
  EXPECT_EQ(heading_code(HeadingLevel::Division), "K50");
  EXPECT_EQ(heading_code(HeadingLevel::None), "");
  std::string letters;
  // The cast from int needs the enumerators to run from 0 without gaps, with Appendix last. The
  // eleven letters stand in enumerator order, so inserting or moving a part changes the string,
  // while a part added after Appendix is not reached until the bound moves.
  for (int v = 0; v <= static_cast<int>(LawPart::Appendix); ++v) letters += law_part_letter(static_cast<LawPart>(v));
  EXPECT_EQ(letters, "Azpdmhskbyf");
}

// The debug text of every record kind and every alternative of the two
// variant records, byte for byte (it appears in the engine's debug log).
TEST(DebugText, EveryRecordAndAlternative) {
  namespace pk = numerals::position_key;
  // This link sits inside a token of the outer link. Its own token list stays empty, which ends
  // the nesting at comp_token_list: [].
  Link inner;
  inner.link_type = LinkType::Abbreviation;
  inner.law_title = "甲法";
  // The one token with every printed field set. Its numbers 1 to 5 all differ, so two swapped
  // fields show up in the text.
  ArticleTextToken full;
  full.offset = 1;
  full.length = 2;
  full.linked_length = 3;
  // Token kinds print as quoted strings, and as "" when left at the default, while the optional
  // kinds and levels further down print as Some(...) or None.
  full.token_type = TokenKind::Position;
  full.process_type = TokenKind::LinkedText;
  full.relative_pos_count = 4;
  // A link holds tokens and a token can hold a link, so the two types refer to each other. The
  // debug text follows the pointer and prints the link itself, not an address.
  full.law_link = std::make_shared<const Link>(inner);
  full.same_law_word = config::SameLawWord{"同法", {"a"}, {"b", "c"}};
  // Thirteen numbers in print order: three each for hen, syou and setsu, two each for kan and
  // moku. The 1 lands in hen_oya, the 2 in syou_oya and the 9 in moku_eda, the last field.
  full.position_detail = pk::PositionDetail{pk::HeadingDetail{1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 9}};
  full.position_kind = PositionKind::Heading;
  full.law_part = LawPart::AnnexedTable;
  full.provision_level = ProvisionLevel::Subitem2;
  full.heading_level = HeadingLevel::Subsection;
  full.index = 5;
  full.inherited_token_index = -1;
  // The group is absent and the attribute present; the 又は record near the end of the test has them
  // the other way round, so both fields are seen as None and as Some.
  full.conjunction_word = config::ConjunctionWord{"及び", std::nullopt, "join"};
  ArticleTextToken provision;
  // The inner braces hold nine numbers (four jou, two kou, three gou) and print as a nested
  // record. The 5 after them is gou_saibun1, and the final true is separator_dot.
  provision.position_detail = pk::PositionDetail{pk::FullProvisionDetail{{1, 2, 0, 0, 3, 0, 4, 0, 0}, 5, 0, 0, 0, true}};
  ArticleTextToken free_text;
  // The text holds a real quote and a real line break. Both are expected in escaped form, as \"
  // and \n, which keeps the debug text on one line.
  free_text.position_detail = pk::PositionDetail{pk::FreeTextDetail{"別表\"一\n"}};
  ArticleTextToken unknown;
  // Three similar states must stay apart in the text: a detail of the Unknown kind prints
  // Some(Unknown), a detail of the None kind prints Some(None), and a token without a detail, the
  // last one in the list below, prints None.
  unknown.position_detail = pk::PositionDetail{pk::PositionDetail::Unknown{}};
  ArticleTextToken none;
  none.position_detail = pk::PositionDetail{pk::PositionDetail::None{}};
  Link link;
  link.link_type = LinkType::LawTitleWithStatement;
  link.offset = 4;
  link.length = 7;
  link.unsuitable_wording = UnsuitableKind::DropLink;
  link.inherited_link_index = 2;
  // The list takes copies, so a token changed after this line would not change the link. The same
  // goes for the link once it is put into the paragraph.
  link.component_tokens = {full, provision, free_text, unknown, none, ArticleTextToken{}};
  link.error_info = ErrorInfo{"9505", "法令番号"};
  ParagraphInfo text;
  text.index = 1;
  text.paragraph = TextParagraph{"h:A:::0:", "本文", {link}, 3};
  // Appears as ryaku_define2; the other two flags stay false, which shows that the right one of
  // the three is printed.
  text.defines_abbreviation_in_item = true;
  // Index 0 is a real index and must print as Some(0), distinct from the None of an unset one.
  text.heading_index = 0;
  text.table_inherited_link = Link{};
  ParagraphInfo table;
  // The cell numbers 1 to 4 are offset, column, rowspan and colspan in that order. The second row
  // is left at its defaults, which print as cell type Td with an empty cell list.
  table.paragraph = CellGroup{"h:bS10:::3:", {TableRow{CellType::Th, {Cell{"見出し", {Link{}}, 1, 2, 3, 4}}}, TableRow{}}};
  table.deleted_shell = true;
  // Adjacent raw strings join with nothing between them, so each piece after the first brings its
  // own leading comma. Being raw, they show backslashes exactly as the debug text contains them.
  EXPECT_EQ(debug_text(text),
            R"x(ParagraphInfo { index: 1, paragraph: Text(TextParagraph { poskey: "h:A:::0:", text: "本文")x"
            R"x(, link_info_list: [Link { link_type: HouNmHatsurei, offset: 4, length: 7, jtt_cd: "", hou_cd: "")x"
            R"x(, hou_sbt_name: "", hou_name: "", poskey_from: "", poskey_to: "", delete_flg: false, futekikaku: LinkDel)x"
            R"x(, hyo_keisyo: false, index: 0, keisyo_link_index: Some(2), comp_token_list: [JbnTextToken { offset: 1)x"
            R"x(, length: 2, linked_length: 3, token_type: "POS_KEY", process_type: "LINK_PARSED_TEXT", relative_pos_count: 4)x"
            R"x(, hou_link: Some(Link { link_type: HouNmRyaku, offset: 0, length: 0, jtt_cd: "", hou_cd: "", hou_sbt_name: "")x"
            R"x(, hou_name: "甲法", poskey_from: "", poskey_to: "", delete_flg: false, futekikaku: None, hyo_keisyo: false)x"
            R"x(, index: 0, keisyo_link_index: None, comp_token_list: [], inyou_sys_kbn: "", error_info: None }))x"
            R"x(, douhou: Some(Douhou { linked_text: "同法", format: ["a"], title: ["b", "c"] }))x"
            R"x(, poskey_detail: Some(Hss(PavoPosKeyDetailHss { hen_oya: 1, hen_eda1: 0, hen_eda2: 0, syou_oya: 2)x"
            R"x(, syou_eda1: 0, syou_eda2: 0, setsu_oya: 0, setsu_eda1: 0, setsu_eda2: 0, kan_oya: 0, kan_eda: 0, moku_oya: 0)x"
            R"x(, moku_eda: 9 })), poskey_use_kbn: Some(Hss), poskey_soz_bunrui: Some(Beppyou), jkg_level: Some(GouSaibun2))x"
            R"x(, hss_level: Some(Kan), index: 5, keisyou_token_index: -1)x"
            R"x(, setsuzokugo_conf: Some(Setsuzokugo { setsuzokugo: "及び", group: None, attribute: Some("join") }) })x"
            R"x(, JbnTextToken { offset: 0, length: 0, linked_length: 0, token_type: "", process_type: "")x"
            R"x(, relative_pos_count: 0, hou_link: None, douhou: None)x"
            R"x(, poskey_detail: Some(Jkg(PavoPosKeyDetailJkgEx { jkg: PavoPosKeyDetailJkg { jou_oya: 1, jou_eda1: 2)x"
            R"x(, jou_eda2: 0, jou_eda3: 0, kou_oya: 3, kou_eda: 0, gou_oya: 4, gou_eda1: 0, gou_eda2: 0 }, gou_saibun1: 5)x"
            R"x(, gou_saibun2: 0, gou_saibun3: 0, gou_saibun4: 0, separator_dot: true })), poskey_use_kbn: None)x"
            R"x(, poskey_soz_bunrui: None, jkg_level: None, hss_level: None, index: 0, keisyou_token_index: 0)x"
            R"x(, setsuzokugo_conf: None }, JbnTextToken { offset: 0, length: 0, linked_length: 0, token_type: "")x"
            R"x(, process_type: "", relative_pos_count: 0, hou_link: None, douhou: None)x"
            R"x(, poskey_detail: Some(Sento(PavoPosKeyDetailSento { text: "別表\"一\n" })), poskey_use_kbn: None)x"
            R"x(, poskey_soz_bunrui: None, jkg_level: None, hss_level: None, index: 0, keisyou_token_index: 0)x"
            R"x(, setsuzokugo_conf: None }, JbnTextToken { offset: 0, length: 0, linked_length: 0, token_type: "")x"
            R"x(, process_type: "", relative_pos_count: 0, hou_link: None, douhou: None, poskey_detail: Some(Unknown))x"
            R"x(, poskey_use_kbn: None, poskey_soz_bunrui: None, jkg_level: None, hss_level: None, index: 0)x"
            R"x(, keisyou_token_index: 0, setsuzokugo_conf: None }, JbnTextToken { offset: 0, length: 0, linked_length: 0)x"
            R"x(, token_type: "", process_type: "", relative_pos_count: 0, hou_link: None, douhou: None)x"
            R"x(, poskey_detail: Some(None), poskey_use_kbn: None, poskey_soz_bunrui: None, jkg_level: None, hss_level: None)x"
            R"x(, index: 0, keisyou_token_index: 0, setsuzokugo_conf: None }, JbnTextToken { offset: 0, length: 0)x"
            R"x(, linked_length: 0, token_type: "", process_type: "", relative_pos_count: 0, hou_link: None, douhou: None)x"
            R"x(, poskey_detail: None, poskey_use_kbn: None, poskey_soz_bunrui: None, jkg_level: None, hss_level: None)x"
            R"x(, index: 0, keisyou_token_index: 0, setsuzokugo_conf: None }], inyou_sys_kbn: "")x"
            R"x(, error_info: Some(ErrorInfo { error_cd: "9505", error_message: "法令番号" }) }], offset: 3 }))x"
            R"x(, ryaku_define1: false, ryaku_define2: true, ryaku_define3: false, exclude: false, hss_index: Some(0))x"
            R"x(, prev_hss_index: None, next_hss_index: None, hyo_keisyo_link: Some(Link { link_type: None, offset: 0)x"
            R"x(, length: 0, jtt_cd: "", hou_cd: "", hou_sbt_name: "", hou_name: "", poskey_from: "", poskey_to: "")x"
            R"x(, delete_flg: false, futekikaku: None, hyo_keisyo: false, index: 0, keisyo_link_index: None)x"
            R"x(, comp_token_list: [], inyou_sys_kbn: "", error_info: None }), deleted_shell: false })x");
  // Covers the other paragraph alternative. Here the optional indexes and the inherited link are
  // unset and print None, and deleted_shell is true where the first paragraph had false.
  EXPECT_EQ(debug_text(table),
            R"x(ParagraphInfo { index: 0, paragraph: CellGroup(CellGroup { poskey: "h:bS10:::3:", tr_list: [Tr { cell_type: Th)x"
            R"x(, cell_list: [Cell { text: "見出し", link_info_list: [Link { link_type: None, offset: 0, length: 0, jtt_cd: "")x"
            R"x(, hou_cd: "", hou_sbt_name: "", hou_name: "", poskey_from: "", poskey_to: "", delete_flg: false)x"
            R"x(, futekikaku: None, hyo_keisyo: false, index: 0, keisyo_link_index: None, comp_token_list: [])x"
            R"x(, inyou_sys_kbn: "", error_info: None }], offset: 1, column_no: 2, rowspan: 3, colspan: 4 }] })x"
            R"x(, Tr { cell_type: Td, cell_list: [] }] }), ryaku_define1: false, ryaku_define2: false, ryaku_define3: false)x"
            R"x(, exclude: false, hss_index: None, prev_hss_index: None, next_hss_index: None, hyo_keisyo_link: None)x"
            R"x(, deleted_shell: true })x");
  EXPECT_EQ(debug_text(config::SameLawWord{"x", {}, {}}), R"x(Douhou { linked_text: "x", format: [], title: [] })x");
  EXPECT_EQ(debug_text(config::ConjunctionWord{"又は", "g", std::nullopt}), R"x(Setsuzokugo { setsuzokugo: "又は", group: Some("g"), attribute: None })x");
  // The first "Link {" in the paragraph's text opens the outer link, ahead of the links nested in
  // it. Cutting from there by the length of the link's own text shows that a link prints the same
  // alone as inside a paragraph.
  EXPECT_EQ(debug_text(link), debug_text(text).substr(debug_text(text).find("Link {"), debug_text(link).size()));
}

// The part letter is the second of the fields divided by colons, the A in h:A:::0:. Checking the
// member as well as the text ties the two together.
TEST(Position, WholeLawKey) {
  EXPECT_EQ(position::whole_law_key().to_text(), "h:A:::0:");
  EXPECT_EQ(position::whole_law_key().part_letter, "A");
}

}  // namespace
}  // namespace law_links
