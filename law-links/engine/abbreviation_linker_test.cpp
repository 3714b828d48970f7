#include "law-links/engine/abbreviation_linker.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace law_links::parser {
namespace {

using abbreviation_linker::Candidates;

LawTitleMention definition(std::string name, std::string law_code, ScopeType type = ScopeType::From) {
  LawTitleMention m;
  m.municipality_code = "131001";
  m.abbreviation = std::move(name);
  m.scope_info.scope_type = type;
  m.link.law_code = std::move(law_code);
  m.link.law_title = "地方自治法";
  m.link.law_kind_name = "法律";
  m.link.position_key_from = "h:A:::0:";
  return m;
}

// Candidates made of definitions alone, longest first.
Candidates definitions_only(std::vector<const LawTitleMention*> definitions) {
  Candidates candidates;
  candidates.definitions = std::move(definitions);
  return candidates;
}

Link link(LinkType type, std::uint64_t offset, std::uint64_t length, std::string law_code = "") {
  Link l;
  l.link_type = type;
  l.offset = offset;
  l.length = length;
  l.law_code = std::move(law_code);
  return l;
}

using Span = std::tuple<LinkType, std::uint64_t, std::uint64_t, std::string>;  // type, offset, length, law_code
std::vector<Span> spans(const std::vector<Link>& links) {
  std::vector<Span> out;
  for (const Link& l : links) out.emplace_back(l.link_type, l.offset, l.length, l.law_code);
  return out;
}

constexpr auto kAbbreviation = LinkType::Abbreviation;
constexpr auto kLawTitle = LinkType::LawTitle;

TEST(AbbreviationLinker, DefinitionUses) {
  const config::Config config;
  const LawKindMap kinds;
  const LawTitleMention ho = definition("法", "LAW");
  const LawTitleMention enforcement_order = definition("法施行令", "ORDER");
  const Candidates longest_first = definitions_only({&enforcement_order, &ho});
  struct Case {
    std::string text;
    std::vector<Link> links;
    std::vector<Span> want;
  };
  const std::vector<Case> cases = {
      {"法施行令第二条", {}, {{kAbbreviation, 0, 4, "ORDER"}}},
      {"法第三条及び法", {}, {{kAbbreviation, 0, 1, "LAW"}, {kAbbreviation, 6, 1, "LAW"}}},
      {"「法」及び法", {}, {{kAbbreviation, 5, 1, "LAW"}}},  // quoted uses are not linked
      {"法及び「法", {}, {{kAbbreviation, 0, 1, "LAW"}}},    // an unclosed 「 ends the scan
      // A title linked with its promulgation statement is passed over.
      {"地方自治法（法）の法",
       {link(LinkType::LawTitleWithStatement, 0, 8)},
       {{LinkType::LawTitleWithStatement, 0, 8, ""}, {kAbbreviation, 9, 1, "LAW"}}},
      // No name is sought inside a title already linked, also where it would
      // reach beyond the title.
      {"甲法施行令", {link(kLawTitle, 0, 2)}, {{kLawTitle, 0, 2, ""}}},
      {"地方自治法昭和二十二年法律第六十七号の法", {link(LinkType::PromulgationStatement, 5, 13)},
       {{LinkType::PromulgationStatement, 5, 13, ""}, {kAbbreviation, 19, 1, "LAW"}}},
      // A use ends where a word ends.
      {"法人、法令、法律及び法務", {}, {}},
      {"法の法、法第一条、法施行の日、法附則、法別表、法に", {},
       {{kAbbreviation, 0, 1, "LAW"}, {kAbbreviation, 2, 1, "LAW"}, {kAbbreviation, 4, 1, "LAW"}, {kAbbreviation, 9, 1, "LAW"},
        {kAbbreviation, 15, 1, "LAW"}, {kAbbreviation, 19, 1, "LAW"}, {kAbbreviation, 23, 1, "LAW"}}},
      // A name going on into the name of a regulation under its law names
      // the regulation, unless that longer name is defined.
      {"法施行規則、法施行細則、法施行規程", {}, {}},
      {"法施行令人", {}, {}},  // neither 法施行令 nor 法 is used in 法施行令人
      {"甲乙丙法", {link(kLawTitle, 0, 4)}, {{kLawTitle, 0, 4, ""}}},  // inside an older link: dropped
  };
  for (const auto& c : cases) {
    std::vector<Link> links = c.links;
    abbreviation_linker::find_in_text(config, kinds, c.text, links, longest_first);
    EXPECT_EQ(spans(links), c.want) << c.text;
  }
  // A name whose bytes end inside a character of the text (第一 and the
  // first two bytes of 条) is no use of it.
  {
    const LawTitleMention cut = definition("第一\xe6\x9d", "LAW");
    std::vector<Link> cut_links;
    abbreviation_linker::find_in_text(config, kinds, "第一条", cut_links, definitions_only({&cut}));
    EXPECT_TRUE(cut_links.empty());
  }
  // The definition link carries the defining link's law.
  std::vector<Link> links;
  abbreviation_linker::find_in_text(config, kinds, "法", links, longest_first);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].municipality_code, "131001");
  EXPECT_EQ(links[0].law_title, "地方自治法");
  EXPECT_EQ(links[0].law_kind_name, "法律");
  EXPECT_EQ(links[0].position_key_from, "h:A:::0:");
  EXPECT_EQ(links[0].unsuitable_wording, UnsuitableKind::None);
  EXPECT_FALSE(links[0].names_unknown_law);
  // An abbreviation of a title that names another instrument (a law number
  // of another body after it) names that instrument too.
  LawTitleMention of_another = definition("町条例", "LAW");
  of_another.link.names_unknown_law = true;
  of_another.link.marked_for_deletion = true;
  links.clear();
  abbreviation_linker::find_in_text(config, kinds, "町条例第三条", links, definitions_only({&of_another}));
  ASSERT_EQ(links.size(), 1u);
  EXPECT_TRUE(links[0].names_unknown_law);
  EXPECT_TRUE(links[0].marked_for_deletion);
}

// What stands before a name decides, as what follows it does, whether the
// name is used or ends another word.
TEST(AbbreviationLinker, TheCharacterBeforeAUse) {
  const config::Config config;
  const LawKindMap kinds;
  const LawTitleMention ho = definition("法", "LAW");
  config::OutsideAbbreviation local_autonomy;
  local_autonomy.abbreviation = "自治法";
  local_autonomy.law_code = "OUT";
  struct Case {
    std::string text;
    std::vector<std::uint64_t> uses;  // offsets of the links made
  };
  const std::vector<Case> definition_cases = {
      // Words ending in the name.
      {"憲法、方法、民法、刑法、手法、違法、司法、立法、用法及び文法", {}},
      {"民法第九十条", {}},
      {"刑法第百九十三条", {}},
      {"特定非営利活動促進法第二条第二項", {}},
      {"行政手続法（平成五年法律第八十八号）", {}},
      {"同法第二条及び同法", {}},  // a same-law word is left to its own recogniser
      {"旧法、新法、本法、ＰＦＩ法、PFI法、テスト法、ハ法", {}},
      {"三法、3法、３法", {}},
      {"新しい法、新たな法、まちづくり法", {}},
      // Words starting with the name, unchanged.
      {"法令、法律、法人、法的、法定", {}},
      // Uses: at the start, after punctuation, brackets and spaces.
      {"法第二条", {0}},
      {"、法。法（法）「」法　法 法・法", {1, 3, 5, 9, 11, 13, 15}},
      // After particles and conjunctions.
      {"市長は法が法の法を法に法へ法と法で法も法や法か法", {3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23}},
      {"及び法又は法並びに法若しくは法、且つ法", {2, 5, 9, 14, 18}},
      {"および法または法ならびに法もしくは法かつ法", {3, 7, 12, 17, 20}},
      {"前条により法第二条から法", {5, 11}},
      // After a verb qualifying it.
      {"前条に規定する法第二条、定めた法", {7, 15}},
  };
  for (const auto& c : definition_cases) {
    std::vector<Link> links;
    abbreviation_linker::find_in_text(config, kinds, c.text, links, definitions_only({&ho}));
    std::vector<std::uint64_t> uses;
    for (const Link& l : links) uses.push_back(l.offset);
    EXPECT_EQ(uses, c.uses) << c.text;
  }
  const std::vector<Case> outside_cases = {
      {"地方自治法の規定", {}},  // the title's own text
      {"新地方自治法及び自治法", {8}},
      {"自治法、及び自治法又は自治法", {0, 6, 11}},
  };
  for (const auto& c : outside_cases) {
    Candidates outside;
    outside.outside = {&local_autonomy};
    std::vector<Link> links;
    abbreviation_linker::find_in_text(config, kinds, c.text, links, outside);
    std::vector<std::uint64_t> uses;
    for (const Link& l : links) uses.push_back(l.offset);
    EXPECT_EQ(uses, c.uses) << c.text;
  }
}

TEST(AbbreviationLinker, OverlapsBetweenAbbreviationLinks) {
  const config::Config config;
  const LawKindMap kinds;
  struct Case {
    std::string text;
    std::vector<Link> links;
    std::string name;
    std::vector<Span> want;
  };
  const std::vector<Case> cases = {
      // Starting inside an older abbreviation link and reaching beyond it
      // replaces that link only when longer.
      {"甲の乙丙丁", {link(kAbbreviation, 1, 2, "OLD")}, "乙丙丁", {{kAbbreviation, 2, 3, "NEW"}}},
      {"甲乙の丙丁", {link(kAbbreviation, 0, 4, "OLD")}, "丙丁", {{kAbbreviation, 0, 4, "OLD"}}},
      // The same start: the longer stays; on equal length the older.
      {"甲乙丙", {link(kAbbreviation, 0, 2, "OLD")}, "甲乙丙", {{kAbbreviation, 0, 3, "NEW"}}},
      {"甲乙の", {link(kAbbreviation, 0, 2, "OLD")}, "甲乙", {{kAbbreviation, 0, 2, "OLD"}}},
      {"甲乙、丙", {link(kAbbreviation, 0, 4, "OLD")}, "甲乙", {{kAbbreviation, 0, 4, "OLD"}}},
      // Disjoint links stay, in offset order.
      {"甲の丙", {link(kLawTitle, 2, 1, "OLD")}, "甲", {{kAbbreviation, 0, 1, "NEW"}, {kLawTitle, 2, 1, "OLD"}}},
  };
  for (const auto& c : cases) {
    const LawTitleMention def = definition(c.name, "NEW");
    std::vector<Link> links = c.links;
    abbreviation_linker::find_in_text(config, kinds, c.text, links, definitions_only({&def}));
    EXPECT_EQ(spans(links), c.want) << c.text << " / " << c.name;
  }
}

TEST(AbbreviationLinker, UnsuitableWordingMarksTheLink) {
  config::Config config;
  config.municipality_code = "131001";
  config::Municipality j;
  j.municipality_code = "131001";
  config::UnsuitableWording f;
  f.abbreviation_preceding_words = std::vector<config::TextList>{{"旧"}, {"この"}};
  j.unsuitable_wording = f;
  config.municipality_list.push_back(std::move(j));
  const LawTitleMention def = definition("法", "LAW");
  // A name inside a longer word that the lists mark stays, marked (旧法); one
  // they do not mark is no use (新法).
  for (const std::string text : {"この法及び法", "旧法及び法", "新法、旧法及び法"}) {
    std::vector<Link> links;
    abbreviation_linker::find_in_text(config, {}, text, links, definitions_only({&def}));
    ASSERT_EQ(links.size(), 2u) << text;
    EXPECT_EQ(links[0].unsuitable_wording, UnsuitableKind::OtherWord) << text;
    EXPECT_TRUE(links[0].marked_for_deletion) << text;
    EXPECT_EQ(links[1].unsuitable_wording, UnsuitableKind::None) << text;
    EXPECT_FALSE(links[1].marked_for_deletion) << text;
  }
}

// The configuration's own municipality with outside abbreviations for the
// law "H503123450035".
config::Config outside_config() {
  config::Config c;
  c.municipality_code = "131001";
  config::Municipality j;
  j.municipality_code = "131001";
  auto outside_abbreviation = [](std::string name, std::uint64_t start, std::uint64_t end, std::optional<std::string> from,
                  std::optional<std::string> to) {
    config::OutsideAbbreviation g;
    g.abbreviation = std::move(name);
    g.law_title = "地方自治法";
    g.law_code = "H322100010067";
    g.municipality_code = "000000";
    g.start_date = start;
    g.end_date = end;
    g.start_position_key = std::move(from);
    g.end_position_key = std::move(to);
    return g;
  };
  j.outside_abbreviation_list = std::vector<config::OutsideAbbreviation>{
      outside_abbreviation("自治法", 0, 0, std::nullopt, std::nullopt),
      outside_abbreviation("旧法", 4010101, 4311231, std::nullopt, std::nullopt),
      outside_abbreviation("窓口法", 0, 0, "h::::2:3.0.0.0-0.0-0.0.0-0-0-0-0", "h::::2:5.0.0.0-0.0-0.0.0-0-0-0-0"),
  };
  j.outside_abbreviations_by_code["H503123450035"] = {0, 1, 2, 7};  // 7 names no entry
  c.municipality_list.push_back(std::move(j));
  return c;
}

TEST(AbbreviationLinker, OutsideAbbreviationWindows) {
  const config::Config config = outside_config();
  const LawKindMap kinds = {{"000000", {{"10001", "法律"}}}};
  const std::optional<std::string> law = "H503123450035";
  const AbbreviationLinker parser(config, law, kinds);
  struct Case {
    std::string position_key;
    std::uint64_t era_date;
    std::vector<std::string> linked;  // the abbreviations linked in "自治法、旧法、窓口法"
  };
  const std::vector<Case> cases = {
      {"h:hL30:::2:4.0.0.0-1.0-0.0.0-0-0-0-0", 5060101, {"自治法", "窓口法"}},
      {"h:hL30:::2:3.0.0.0-2.0-1.0.0-0-0-0-0", 4200101, {"自治法", "旧法", "窓口法"}},
      {"h:hL30:::2:5.0.0.0-9.0-0.0.0-0-0-0-0", 5060101, {"自治法", "窓口法"}},
      {"h:hL30:::2:6.0.0.0-1.0-0.0.0-0-0-0-0", 5060101, {"自治法"}},
      {"h:hL30:::2:2.0.0.0-1.0-0.0.0-0-0-0-0", 5060101, {"自治法"}},
      {"h:hK20:::1:0.0.0-1.0.0-0.0.0-0.0-0.0", 5060101, {"自治法"}},  // a heading is outside every window
      {"", 5060101, {"自治法"}},
  };
  const std::string text = "自治法、旧法、窓口法";
  for (const auto& c : cases) {
    ParagraphInfo info;
    TextParagraph t;
    t.position_key = c.position_key;
    t.text = text;
    info.paragraph = t;
    std::vector<ParagraphInfo> records = {info};
    DefinedAbbreviations list(config, {}, records, {});
    parser.parse_paragraph(info, list, c.era_date);
    std::vector<std::string> linked;
    for (const Link& l : std::get<TextParagraph>(info.paragraph).link_info_list) {
      linked.push_back(numerals::text_util::substring_string(text, l.offset, l.offset + l.length));
      EXPECT_EQ(l.link_type, kAbbreviation);
      EXPECT_EQ(l.position_key_from, "h:A:::0:");
      EXPECT_EQ(l.law_code, "H322100010067");
      EXPECT_EQ(l.law_title, "地方自治法");
      EXPECT_EQ(l.law_kind_name, "法律");
      EXPECT_EQ(l.municipality_code, "000000");
    }
    EXPECT_EQ(linked, c.linked) << c.position_key << " " << c.era_date;
  }

  // Another law under parse, or none: no outside abbreviations.
  for (const std::optional<std::string>& other : {std::optional<std::string>("H500000000001"),
                                                  std::optional<std::string>()}) {
    const AbbreviationLinker none(config, other, kinds);
    ParagraphInfo info;
    TextParagraph t;
    t.text = text;
    t.link_info_list = {link(kLawTitle, 7, 3), link(kLawTitle, 0, 3)};  // left as they are, unsorted
    info.paragraph = t;
    std::vector<ParagraphInfo> records = {info};
    DefinedAbbreviations list(config, {}, records, {});
    none.parse_paragraph(info, list, 5060101);
    EXPECT_EQ(spans(std::get<TextParagraph>(info.paragraph).link_info_list),
              (std::vector<Span>{{kLawTitle, 7, 3, ""}, {kLawTitle, 0, 3, ""}}));
  }
}

TEST(AbbreviationLinker, TablesAndManyDefinitions) {
  const config::Config config;
  const LawKindMap kinds;
  const AbbreviationLinker parser(config, std::nullopt, kinds);
  ParagraphInfo info;
  CellGroup table;
  table.row_list.resize(1);
  table.row_list[0].cell_list.resize(2);
  table.row_list[0].cell_list[0].text = "法の規定";
  table.row_list[0].cell_list[1].text = "同法及び法";
  info.paragraph = table;
  // The same abbreviation defined 5,000 times over a long text.
  std::vector<LawTitleMention> mentions(5000, definition("法", "LAW"));
  std::vector<ParagraphInfo> records = {info};
  DefinedAbbreviations list(config, mentions, records, {});
  parser.parse_paragraph(info, list, 5060101);
  const auto& cells = std::get<CellGroup>(info.paragraph).row_list[0].cell_list;
  EXPECT_EQ(spans(cells[0].link_info_list), (std::vector<Span>{{kAbbreviation, 0, 1, "LAW"}}));
  // 同法 is a same-law word, not a use.
  EXPECT_EQ(spans(cells[1].link_info_list), (std::vector<Span>{{kAbbreviation, 4, 1, "LAW"}}));

  std::string text;
  for (int i = 0; i < 20000; ++i) text += "法の";
  std::vector<Link> links;
  abbreviation_linker::find_in_text(config, kinds, text, links, definitions_only(list.defines_at(0)));
  EXPECT_EQ(links.size(), 20000u);
}

}  // namespace
}  // namespace law_links::parser
