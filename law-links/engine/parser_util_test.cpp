/*
 * Exercises the key checks and link filters on hand-made paragraphs. Builders make a link, a text
 * paragraph or a two-row table; a filter changes the paragraph in place, and the links left in it
 * are read back as a list of their types. The filters run on tables as well as on text, because
 * both hold links but keep them in different places.
 */
#include "law-links/engine/parser_util.hpp"

#include <gtest/gtest.h>

namespace law_links::parser_util {
namespace {

using numerals::position_key::PositionKey;

Link link(LinkType type, std::string law_code = "", std::string municipality_code = "", std::string position_key_from = "") {
  Link l;
  l.link_type = type;
  l.law_code = std::move(law_code);
  l.municipality_code = std::move(municipality_code);
  l.position_key_from = std::move(position_key_from);
  return l;
}

LinkParagraph text(std::string position_key, std::vector<Link> links) {
  return TextParagraph{std::move(position_key), "本文", std::move(links), 0};
}

// The links sit in the only cell of the first row and in the second cell of the next, with a
// linkless cell between them, so a filter has to walk all rows and cells to pass.
LinkParagraph table(std::vector<Link> first, std::vector<Link> second) {
  CellGroup g;
  g.row_list.push_back(TableRow{CellType::Th, {Cell{"甲", std::move(first), 0, 1, 1, 1}}});
  g.row_list.push_back(TableRow{CellType::Td, {Cell{"乙", {}, 0, 1, 1, 1}, Cell{"丙", std::move(second), 0, 2, 1, 1}}});
  return g;
}

// Follows the visiting order of for_each_link_list, so an expected list also fixes the order of
// the links that stay.
std::vector<LinkType> types(const LinkParagraph& p) {
  std::vector<LinkType> out;
  for_each_link_list(p, [&](const std::vector<Link>& links) {
    for (const Link& l : links) out.push_back(l.link_type);
  });
  return out;
}

// Both conditions are needed: 削除〕。 has the word but the wrong end, and a lone 〕 has the end
// without the word.
TEST(ParserUtil, DeletedShell) {
  struct Case {
    std::string text;
    bool shell;
  } cases[] = {{"第三条　削除〕", true}, {"削除", false}, {"", false}, {"〔削除〕", true},
               {"削除〕。", false},       {"〕", false},    {"第三条　削除", false}};
  for (const auto& c : cases) EXPECT_EQ(is_deleted_shell(c.text), c.shell) << c.text;
}

// The letter after the first colon decides: s and k both count, and case matters. The rest plays
// no part, so an article line such as h:kL30 counts as much as the heading h:kO10. Text that is no
// key gives false, not an error.
TEST(ParserUtil, SupplementaryKey) {
  struct Case {
    std::string key;
    bool supplementary;
  } cases[] = {{"h:sO10:::0::1:", true},
               {"h:kO10:H410123450005:s:0::1:", true},
               {"h:kL30:H410123450005:h:2:0.0.0.0-1.0-0.0.0-0-0-0-0:1", true},
               {"h:hL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0:1", false},
               {"h:S10:::3:別表", false},  // "S" is not "s"
               {"", false},
               {"garbage", false}};
  for (const auto& c : cases) EXPECT_EQ(is_supplementary_key(c.key), c.supplementary) << c.key;
}

TEST(ParserUtil, FreeTextParagraph) {
  const PositionKey free_text_keys = PositionKey::from_text("h:bS10:::3:別表第一:1");
  const PositionKey article = PositionKey::from_text("h:hL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0:1");
  EXPECT_TRUE(is_free_text_paragraph(text("h:bS10:::3:別表第一:1", {}), &free_text_keys));
  EXPECT_FALSE(is_free_text_paragraph(text("h:hL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0:1", {}), &article));
  EXPECT_FALSE(is_free_text_paragraph(text("", {}), nullptr));
  // The key alone would qualify; a table fails because it isn't a text paragraph.
  EXPECT_FALSE(is_free_text_paragraph(table({}, {}), &free_text_keys));
}

TEST(ParserUtil, DropOtherWordLinks) {
  Link other = link(LinkType::LawTitle);
  other.unsuitable_wording = UnsuitableKind::OtherWord;
  // Has another kind of unsuitable wording and must survive, since only OtherWord is dropped here.
  Link del = link(LinkType::Abbreviation);
  del.unsuitable_wording = UnsuitableKind::DropLink;
  LinkParagraph p = text("", {other, link(LinkType::PromulgationStatement), del, other});
  drop_other_word_links(p);
  EXPECT_EQ(types(p), (std::vector<LinkType>{LinkType::PromulgationStatement, LinkType::Abbreviation}));
  LinkParagraph t = table({other}, {link(LinkType::LawTitle), other});
  drop_other_word_links(t);
  EXPECT_EQ(types(t), (std::vector<LinkType>{LinkType::LawTitle}));
}

TEST(ParserUtil, FilterLinks) {
  const std::optional<std::string> own = "H503123450035";
  Link marked = link(LinkType::OutsideLaw);
  marked.marked_for_deletion = true;
  // The next three links each differ from this one in a single respect: the municipality, the law
  // code or the position key. Only this one matches in all three and so refers to the whole law
  // under parse.
  const Link whole_own = link(LinkType::LawTitle, "H503123450035", "131000", "h:A:::0:");
  const Link whole_other_town = link(LinkType::LawTitle, "H503123450035", "132000", "h:A:::0:");
  const Link whole_other_law = link(LinkType::LawTitle, "H430123450012", "131000", "h:A:::0:");
  const Link article_own = link(LinkType::LawTitle, "H503123450035", "131000", "h:hL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0:1");
  const Link abbreviation_link = link(LinkType::Abbreviation, "H430123450012", "131000", "h:A:::0:");
  const Link title_with_statement = link(LinkType::LawTitleWithStatement, "H430123450012", "131000", "h:A:::0:");
  // A copy with only the flag changed, so nothing else can be what keeps it in the supplementary
  // provisions.
  Link scoped_abbreviation = abbreviation_link;
  scoped_abbreviation.from_scoped_definition = true;

  struct Case {
    std::string name;
    std::string position_key;
    std::optional<std::string> law_code;
    std::vector<Link> links;
    std::vector<LinkType> kept;
  } cases[] = {
      {"marked for deletion", "", own, {marked, title_with_statement}, {LinkType::LawTitleWithStatement}},
      {"the whole law under parse", "", own, {whole_own, whole_other_law}, {LinkType::LawTitle}},
      {"another town's law of the same code stays", "", own, {whole_other_town}, {LinkType::LawTitle}},
      {"a part of the law under parse stays", "", own, {article_own}, {LinkType::LawTitle}},
      {"no law under parse", "", std::nullopt, {whole_own}, {LinkType::LawTitle}},
      // Nothing of a law's name, whatever its kind, but an abbreviation the
      // text defined for named places.
      {"names in supplementary provisions", "h:sO10:::0::1:", std::nullopt,
       {whole_other_law, abbreviation_link, title_with_statement, link(LinkType::RepealedLaw, "H430123450012"),
        link(LinkType::AmendingLaw, "H430123450012"), link(LinkType::PromulgationStatement, "H430123450012"),
        link(LinkType::OutsideLaw, "H430123450012"), scoped_abbreviation},
       {LinkType::Abbreviation}},
      {"names in amending provisions", "h:kO10::s:0::2", std::nullopt, {abbreviation_link}, {}},
      {"names in the main provisions", "h:hL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0:1", std::nullopt, {abbreviation_link},
       {LinkType::Abbreviation}},
  };
  for (const auto& c : cases) {
    LinkParagraph p = text(c.position_key, c.links);
    const PositionKey key = PositionKey::from_text(c.position_key);
    // A null key means that the paragraph isn't treated as supplementary, so the cases without a
    // key test the other two rules alone.
    filter_links(p, c.position_key.empty() ? nullptr : &key, c.law_code, "131000");
    EXPECT_EQ(types(p), c.kept) << c.name;
  }
  LinkParagraph t = table({marked, whole_own}, {whole_other_law, marked});
  // The first cell loses both links and the last cell its marked one, which leaves the title of
  // the other law.
  filter_links(t, nullptr, own, "131000");
  EXPECT_EQ(types(t), (std::vector<LinkType>{LinkType::LawTitle}));
}

TEST(ParserUtil, InheritedTableLinks) {
  Link carried = link(LinkType::LawTitle);
  carried.inherited_by_table = true;
  EXPECT_FALSE(has_inherited_table_link(text("", {link(LinkType::LawTitle)})));
  EXPECT_TRUE(has_inherited_table_link(text("", {link(LinkType::LawTitle), carried})));
  EXPECT_FALSE(has_inherited_table_link(table({link(LinkType::LawTitle)}, {})));
  EXPECT_TRUE(has_inherited_table_link(table({}, {carried})));
  // has_inherited_table_link looks into the cells and is true for this same table, but this
  // function answers for text paragraphs only.
  EXPECT_EQ(first_inherited_table_link(table({}, {carried})), nullptr);
  const LinkParagraph p = text("", {link(LinkType::LawTitle), carried});
  ASSERT_NE(first_inherited_table_link(p), nullptr);
  EXPECT_TRUE(first_inherited_table_link(p)->inherited_by_table);
}

}  // namespace
}  // namespace law_links::parser_util
