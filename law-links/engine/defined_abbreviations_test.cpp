#include "law-links/engine/defined_abbreviations.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "law-links/engine/law_title_parser.hpp"

namespace law_links::parser {
namespace {

std::string provision_key_text(int article_number, int paragraph_number = 0, int item_number = 0, std::string_view part = "hL30") {
  return "h:" + std::string(part) + ":::2:" + std::to_string(article_number) + ".0.0.0-" + std::to_string(paragraph_number) + ".0-" +
         std::to_string(item_number) + ".0.0-0-0-0-0";
}

ParagraphInfo paragraph(std::uint64_t index, std::string position_key) {
  ParagraphInfo p;
  p.index = index;
  TextParagraph t;
  t.position_key = std::move(position_key);
  p.paragraph = t;
  return p;
}

// 0 第一章; 1 art 3; 2 art 4; 3 art 5 ¶1; 4 art 5 ¶2; 5 art 5 ¶2 item 1;
// 6 art 6; 7 art 7; 8 supplementary art 1; 9 別表第一.
std::vector<ParagraphInfo> document() {
  const std::vector<std::string> keys = {
      "h:hK20:::1:0.0.0-1.0.0-0.0.0-0.0-0.0", provision_key_text(3, 1), provision_key_text(4, 1), provision_key_text(5, 1), provision_key_text(5, 2),
      provision_key_text(5, 2, 1), provision_key_text(6, 1), provision_key_text(7, 1), provision_key_text(1, 1, 0, "sL30"), "h:bS10:::3:別表第一"};
  std::vector<ParagraphInfo> d;
  for (std::size_t i = 0; i < keys.size(); ++i) d.push_back(paragraph(i, keys[i]));
  for (std::size_t i = 1; i < 8; ++i) d[i].heading_index = 0;
  return d;
}

config::Config laws_config() {
  config::Config c;
  c.municipality_code = "131001";
  config::Municipality j;
  j.municipality_code = "131001";
  config::Law a;
  a.law_code = "131001-20-LAW-A";
  a.title_list = std::vector<config::LawTitle>{{}};
  (*a.title_list)[0].law_code = "131001-20-LAW-A";
  config::Law b = a;
  b.law_code = "131001-20-LAW-B";
  (*b.title_list)[0].law_code = "131001-20-LAW-B";
  j.law_list = std::vector<config::Law>{a, b};
  c.municipality_list.push_back(std::move(j));
  return c;
}

// A mention whose definition is read from the bracketed note `note`.
LawTitleMention defined(const std::string& note, std::uint64_t paragraph, std::uint64_t law = 0) {
  LawTitleMatch m;
  abbreviation_definitions::parse_bracketed_definition(note, m);
  LawTitleMention h;
  h.law_ref = config::LawRef{law, 0};
  h.municipality_code = "131001";
  h.abbreviation = m.abbreviation;
  h.scope_info = m.scope_info;
  h.paragraph_index = paragraph;
  return h;
}

LawTitleMention of_type(std::string name, ScopeType type, std::uint64_t paragraph, std::uint64_t law = 0) {
  LawTitleMention h;
  h.law_ref = config::LawRef{law, 0};
  h.municipality_code = "131001";
  h.abbreviation = std::move(name);
  h.scope_info.scope_type = type;
  h.paragraph_index = paragraph;
  return h;
}

// The paragraphs at which the list (asked 0, 1, … in order) has a name.
std::set<std::uint64_t> in_force(DefinedAbbreviations& list, std::size_t paragraphs, const std::string& name) {
  std::set<std::uint64_t> out;
  for (std::uint64_t p = 0; p < paragraphs; ++p)
    for (const LawTitleMention* m : list.defines_at(p))
      if (m->abbreviation == name) out.insert(p);
  return out;
}

TEST(DefinedAbbreviations, WhereDefinitionsApply) {
  const auto doc = document();
  const auto config = laws_config();
  const std::vector<numerals::position_key::PositionKey> free_text_keys = {
      numerals::position_key::PositionKey::from_text("h:bS10:::3:別表第一")};
  struct Case {
    LawTitleMention mention;
    std::set<std::uint64_t> want;
  };
  const std::vector<Case> cases = {
      {defined("以下「甲」という。", 6), {6, 7, 8, 9}},
      {of_type("甲", ScopeType::All, 7), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {defined("以下この条において「甲」という。", 4), {4, 5}},
      {defined("以下本条において「甲」という。", 4), {4, 5}},
      {defined("以下次条において「甲」という。", 4), {6}},
      {defined("以下第三条から第五条までにおいて「甲」という。", 4), {4, 5}},
      {defined("以下第二項において「甲」という。", 3), {4, 5}},
      {defined("以下第七条までにおいて「甲」という。", 4), {4, 5, 6, 7}},
      {defined("以下第五条（第二項を除く。）において「甲」という。", 3), {3}},
      {defined("以下この章において「甲」という。", 2), {2, 3, 4, 5, 6, 7}},
      {defined("以下附則第一条において「甲」という。", 2), {8}},
      {defined("以下別表第一において「甲」という。", 2), {9}},
      // The supplementary provisions as a whole, and never the article of
      // theirs that has the number of a main article.
      {defined("以下附則において「甲」という。", 2), {8}},
      {defined("以下第一条において「甲」という。", 2), {}},
      // The items of the article, not its own text.
      {defined("以下この条各号において「甲」という。", 3), {5}},
      {defined("以下第九条において「甲」という。", 2), {}},  // never starts
      {defined("以下「甲」という。", 8), {}},                // inside the supplementary provisions
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    DefinedAbbreviations list(config, {cases[i].mention}, doc, free_text_keys);
    EXPECT_EQ(in_force(list, doc.size(), "甲"), cases[i].want) << "case " << i;
  }
}

TEST(DefinedAbbreviations, ResolvedScopes) {
  const auto doc = document();
  const auto config = laws_config();
  auto scope_of = [&](const std::string& note, std::uint64_t at) {
    DefinedAbbreviations list(config, {defined(note, at)}, doc, {});
    return list.define_list()[0].scope_info.scope_list.at(0);
  };
  const Scope this_article = scope_of("以下この条において「甲」という。", 4);
  EXPECT_EQ(this_article.pos, provision_key_text(5));
  EXPECT_EQ(this_article.provision_level, ProvisionLevel::Article);

  const Scope range = scope_of("以下第三条から第五条までにおいて「甲」という。", 4);
  EXPECT_EQ(range.pos_from, provision_key_text(3, 0, 0, "h___"));
  EXPECT_EQ(range.pos_to, provision_key_text(5, 0, 0, "h___"));
  EXPECT_EQ(range.provision_level_from, ProvisionLevel::Article);
  EXPECT_EQ(range.provision_level_to, ProvisionLevel::Article);

  const Scope paragraph_number = scope_of("以下第二項において「甲」という。", 3);
  EXPECT_EQ(paragraph_number.pos, provision_key_text(5, 2, 0, "h___"));
  EXPECT_EQ(paragraph_number.provision_level, ProvisionLevel::Paragraph);

  const Scope until = scope_of("以下第七条までにおいて「甲」という。", 4);
  EXPECT_EQ(until.pos_from, provision_key_text(5, 2));
  EXPECT_EQ(until.pos_to, provision_key_text(7, 0, 0, "h___"));
  EXPECT_EQ(until.provision_level_from, ProvisionLevel::Paragraph);

  const Scope each = scope_of("以下第五条各号において「甲」という。", 4);
  ASSERT_EQ(each.exclude_list.size(), 1u);
  EXPECT_EQ(each.exclude_list[0].pos, each.pos);
  EXPECT_EQ(each.exclude_list[0].provision_level, ProvisionLevel::Item);

  const Scope supplementary = scope_of("以下附則第一条において「甲」という。", 2);
  EXPECT_EQ(supplementary.pos, provision_key_text(1, 0, 0, "s___"));
}

TEST(DefinedAbbreviations, OrderAndWholeLawDefinitions) {
  const auto doc = document();
  const auto config = laws_config();
  DefinedAbbreviations list(config,
                            {defined("以下「甲」という。", 1), defined("以下「甲乙」という。", 1),
                           of_type("甲", ScopeType::All, 2, 1),       // the same name as a started one
                           of_type("法", ScopeType::All, 2, 0),       // the same law as a started one
                           of_type("規則", ScopeType::All, 2, 1), of_type("規則", ScopeType::All, 3, 1),
                           of_type("令", ScopeType::All, 2, 1)},
                          doc, {});
  auto names = [&](std::uint64_t p) {
    std::vector<std::string> out;
    for (const LawTitleMention* m : list.defines_at(p)) out.push_back(m->abbreviation);
    return out;
  };
  // Before the started definitions: the whole-law ones, each name once and
  // each law once (法 before 甲 in byte order).
  EXPECT_EQ(names(0), (std::vector<std::string>{"法", "甲"}));
  // 甲 and 甲乙 (law A) have started: the whole-law 甲 and 法 give way, 規則
  // (law B) joins; longer names first.
  EXPECT_EQ(names(2), (std::vector<std::string>{"甲乙", "規則", "甲"}));
  // Asking for an earlier paragraph answers what the later one allowed.
  EXPECT_EQ(names(0), (std::vector<std::string>{"甲乙", "規則", "甲"}));
}

// A definition starts at the first paragraph its scopes cover, an excepted
// one included: of two definitions of one name in force, the one the text
// made last is chosen (この条 in paragraph 4 gives 甲 anew there).
TEST(DefinedAbbreviations, StartAtTheFirstPlaceNamedExceptionsIncluded) {
  const auto doc = document();
  const auto config = laws_config();
  DefinedAbbreviations list(config,
                            {defined("以下第五条（第一項を除く。）において「甲」という。", 3, 0),
                             defined("以下この条において「甲」という。", 4, 1)},
                            doc, {});
  EXPECT_EQ(in_force(list, doc.size(), "甲"), (std::set<std::uint64_t>{4, 5}));
  DefinedAbbreviations again(config,
                             {defined("以下第五条（第一項を除く。）において「甲」という。", 3, 0),
                              defined("以下この条において「甲」という。", 4, 1)},
                             doc, {});
  EXPECT_TRUE(again.defines_at(3).empty());
  const auto at4 = again.defines_at(4);
  ASSERT_EQ(at4.size(), 2u);
  EXPECT_EQ(at4[0]->law_ref->first, 1u);
  EXPECT_EQ(at4[1]->law_ref->first, 0u);
}

TEST(DefinedAbbreviations, BadInput) {
  const auto doc = document();
  const auto config = laws_config();
  std::string note = "以下第五条";
  for (int i = 0; i < 10000; ++i) note += "（";
  note += "第二項を除く。";
  for (int i = 0; i < 10000; ++i) note += "）";
  note += "において「甲」という。";
  DefinedAbbreviations nested(config, {defined(note, 3)}, doc,
                              std::vector<numerals::position_key::PositionKey>{
                                numerals::position_key::PositionKey::from_text("h:bS10:::3:別表第一")});
  EXPECT_LE(in_force(nested, doc.size(), "甲").size(), doc.size());

  std::vector<LawTitleMention> many(5000, defined("以下この条において「甲」という。", 4));
  DefinedAbbreviations same(config, many, doc, {});
  EXPECT_EQ(in_force(same, doc.size(), "甲"), (std::set<std::uint64_t>{4, 5}));
  EXPECT_EQ(same.defines_at(5).size(), 5000u);
}

}  // namespace
}  // namespace law_links::parser
