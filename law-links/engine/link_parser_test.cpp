/*
 * Runs paragraphs through the parser and checks both what the passes return and what happens
 * between their steps. Two small configurations feed the tests: one without laws, where links are
 * made by hand, and one with two laws, where the first pass finds them. Steps inside the second
 * pass are observed through the parser's debug messages, which a shared sink collects. Those
 * checks count on four messages per linked paragraph, so the sink must be emptied before linking
 * begins.
 */
#include "law-links/engine/link_parser.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>

#include "law-links/engine/test_laws.hpp"
#include "platform/log/log.hpp"

namespace law_links::parser {
namespace {

// Keeps its own copies of the messages. Tests that read `messages` take the same mutex as
// on_event.
struct Capture : platform::log::Sink {
  std::mutex mu;
  std::vector<std::string> messages;
  void on_event(const platform::log::EventRecord& e) override {
    std::lock_guard lock(mu);
    // Other targets are left out, since one foreign message would shift the groups of four that
    // the tests index into.
    if (e.target == "tarn_core::parser") messages.emplace_back(e.message);
  }
  void on_span_end(const platform::log::SpanData&) override {}
};

std::shared_ptr<Capture> capture() {
  // The static makes the sink register once per process, however many tests ask for it; later
  // callers get the same object with its messages cleared.
  static std::shared_ptr<Capture> sink = [] {
    auto s = std::make_shared<Capture>();
    platform::log::add_sink(s);
    // Without this filter log::enabled may answer false for the target, and debug_info would then
    // write nothing to inspect.
    platform::log::install(*platform::log::Filter::parse("tarn_core::parser=debug"));
    return s;
  }();
  std::lock_guard lock(sink->mu);
  sink->messages.clear();
  return sink;
}

// B has no citation style, so its links must come out with an empty one. No laws are set, which
// leaves the second-pass test in control of the links it passes in.
config::Config make_config() {
  config::Config c;
  c.municipality_code = "A";
  config::Municipality a;
  a.municipality_code = "A";
  a.citation_style = "1";
  config::Municipality b;
  b.municipality_code = "B";
  config::Municipality a2;
  a2.municipality_code = "A";
  a2.citation_style = "9";  // a second record of one code is never looked up
  c.municipality_list.push_back(std::move(a));
  c.municipality_list.push_back(std::move(b));
  c.municipality_list.push_back(std::move(a2));
  return c;
}

LinkParagraph text(std::string position_key, std::string body, std::vector<Link> links = {}) {
  return TextParagraph{std::move(position_key), std::move(body), std::move(links), 0};
}

LinkParagraph table(std::string position_key, std::vector<Link> links = {}) {
  CellGroup g{std::move(position_key), {}};
  // One row with one cell of three characters, which is why a link of length 3 covers the whole
  // cell text.
  g.row_list.push_back(TableRow{CellType::Th, {Cell{"見出し", std::move(links), 0, 1, 1, 1}}});
  return g;
}

// Fields not set here keep their defaults, so a test states just the ones its case turns on.
Link link(std::string municipality_code, LinkType type = LinkType::LawTitle) {
  Link l;
  l.link_type = type;
  l.municipality_code = std::move(municipality_code);
  return l;
}

// The first two keys are read as headings by add_paragraph; `kArt1` is not, so it falls under the
// heading before it.
const char* kPart1 = "h:hK10:::1:1.0.0-0.0.0-0.0.0-0.0-0.0";
const char* kPart2 = "h:hK10:::1:2.0.0-0.0.0-0.0.0-0.0-0.0";
const char* kArt1 = "h:hL20:::2:1.0.0.0-0.0-0.0.0-0-0-0-0";

TEST(LinkParserFirstPass, RecordsHeadingsFreeTextAndDeletedProvisions) {
  const config::Config c = make_config();
  LinkParser p(c);
  p.set_options(std::nullopt, 5030101, NumberingStyle::Other);
  p.add_paragraph(text("", "前文"));
  p.add_paragraph(text(kPart1, "第一編"));
  // Follows a heading but has no key, so it must not be given that heading's index.
  p.add_paragraph(text("", "鍵のない段落"));
  p.add_paragraph(text(kArt1, "第一条　目的"));
  p.add_paragraph(text(kPart2, "第二編"));
  p.add_paragraph(text("h:bS10:::3:別表第一", "別表第一"));
  p.add_paragraph(table("h:bS10:::3:別表第二"));
  p.add_paragraph(text("", "第五条から第七条まで　削除〕"));
  p.add_paragraph(text("", "第八条　削除"));

  const auto& infos = p.first_pass().paragraphs;
  ASSERT_EQ(infos.size(), 9u);
  for (std::size_t i = 0; i < infos.size(); ++i) EXPECT_EQ(infos[i].index, i);
  struct Expected {
    std::optional<std::uint64_t> heading, prev, next;
  } expected[] = {
      {}, {std::nullopt, std::nullopt, 4}, {}, {1, std::nullopt, std::nullopt}, {std::nullopt, 1, std::nullopt},
      {4, std::nullopt, std::nullopt}, {4, std::nullopt, std::nullopt}, {}, {},
  };
  for (std::size_t i = 0; i < infos.size(); ++i) {
    EXPECT_EQ(infos[i].heading_index, expected[i].heading) << i;
    EXPECT_EQ(infos[i].previous_heading_index, expected[i].prev) << i;
    EXPECT_EQ(infos[i].next_heading_index, expected[i].next) << i;
  }
  ASSERT_EQ(p.first_pass().free_text_keys.size(), 1u);  // tables are not free-text paragraphs
  EXPECT_EQ(p.first_pass().free_text_keys[0].to_text(), "h:bS10:::3:別表第一");
  // Both texts contain 削除, yet only the first counts as a deleted provision, so the word alone
  // does not decide it.
  EXPECT_TRUE(infos[7].deleted_shell);
  EXPECT_FALSE(infos[8].deleted_shell);
  using numerals::position_key::PositionKey;
  // The checker knows the keys added in the first pass; the second key differs in its first number
  // and was never added.
  EXPECT_TRUE(p.checker().check(PositionKey::from_text(kArt1)));
  EXPECT_FALSE(p.checker().check(PositionKey::from_text("h:hL20:::2:2.0.0.0-0.0-0.0.0-0-0-0-0")));

  // set_options starts a new list of records.
  p.set_options(std::nullopt, 0, NumberingStyle::Other);
  EXPECT_TRUE(p.first_pass().paragraphs.empty());
  EXPECT_TRUE(p.first_pass().free_text_keys.empty());
}

TEST(LinkParserSecondPass, FiltersInheritsAndFillsCitationCodes) {
  // Called before linking, so that the log is switched on and message 0 belongs to this test's
  // first paragraph.
  auto log = capture();
  const config::Config c = make_config();
  LinkParser p(c);
  p.set_options(std::string("H1"), 5030101, NumberingStyle::Horizontal);

  // The first paragraph lies in the supplementary provisions, where the
  // article pass leaves its links as they are (and the final filter keeps
  // the abbreviations the text defined for named places there).
  const auto scoped = [](const char* municipality) {
    Link l = link(municipality, LinkType::Abbreviation);
    l.from_scoped_definition = true;
    return l;
  };
  Link inherited = scoped("A");
  inherited.inherited_by_table = true;
  Link deleted = scoped("A");
  deleted.marked_for_deletion = true;
  Link other_word = scoped("A");
  other_word.unsuitable_wording = UnsuitableKind::OtherWord;
  Link whole_law = scoped("A");
  // The same law code as the request's own and a whole-law key: a law linking to itself as a
  // whole, which the filter removes for municipality A but keeps for B.
  whole_law.law_code = "H1";
  whole_law.position_key_from = "h:A:::0:";
  Link whole_law_elsewhere = whole_law;
  whole_law_elsewhere.municipality_code = "B";
  Link article = scoped("B");
  // A law link covering the cell text comes back from the article pass.
  Link in_cell = link("A");
  in_cell.length = 3;
  in_cell.law_code = "X";

  // Six links go in and three come out: `other_word` is dropped before the article step, while
  // `deleted` and `whole_law` fall to the final filter.
  p.add_paragraph(text("h:sL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0", "本文",
                       {inherited, deleted, other_word, whole_law, whole_law_elsewhere, article}));
  // The order matters: two tables follow the text with the inherited link, then a text without
  // one, then a third table that must get nothing.
  p.add_paragraph(table("", {in_cell}));
  p.add_paragraph(table(""));
  p.add_paragraph(text("", "次の文"));
  p.add_paragraph(table(""));
  // Unlike the links of the first paragraph, none of these comes from a scoped definition, so none
  // survives the filter.
  p.add_paragraph(text("h:sL20:::2:1.0.0.0-0.0-0.0.0-0-0-0-0", "附則",
                       {link("A", LinkType::LawTitle), link("A", LinkType::Abbreviation), link("A", LinkType::PromulgationStatement)}));

  const auto out = p.link_paragraph({0, 1, 2, 3, 4, 5});
  ASSERT_EQ(out.size(), 6u);
  const auto& first = std::get<TextParagraph>(out[0]).link_info_list;
  ASSERT_EQ(first.size(), 3u);
  EXPECT_TRUE(first[0].inherited_by_table);
  EXPECT_EQ(first[0].citation_style, "1");   // the first municipality of code A
  EXPECT_EQ(first[1].municipality_code, "B");          // the whole law, but of another municipality
  EXPECT_EQ(first[1].citation_style, "");    // B has no code
  EXPECT_EQ(first[2].municipality_code, "B");
  EXPECT_EQ(first[2].law_code, "");
  EXPECT_EQ(std::get<CellGroup>(out[1]).row_list[0].cell_list[0].link_info_list[0].citation_style, "1");
  const auto& supplementary = std::get<TextParagraph>(out[5]).link_info_list;
  EXPECT_TRUE(supplementary.empty());  // no law's name is linked in the supplementary provisions

  // The first pass is untouched: a second call gives the same.
  EXPECT_EQ(std::get<TextParagraph>(p.link_paragraph({0})[0]).link_info_list.size(), 3u);
  EXPECT_TRUE(p.link_paragraph({}).empty());
  // The records are 0 to 5, so 6 is the first index past the end.
  EXPECT_THROW(p.link_paragraph({6}), std::out_of_range);

  // Tables after a text paragraph with an inherited link carry a copy of it;
  // a text paragraph without one clears it.
  {
    // The lock must end with this block: link_each below logs again, and on_event would wait
    // forever for a mutex this thread still holds.
    std::lock_guard lock(log->mu);
    std::vector<bool> carries;
    // Message i + 1 of each group is the dump taken just after inheritance; the condition i + 3 <
    // size ignores an incomplete group.
    for (std::size_t i = 0; i + 3 < log->messages.size(); i += 4)
      carries.push_back(log->messages[i + 1].find("hyo_keisyo_link: Some(Link {") != std::string::npos);
    // Seven groups: six from the first call and one from the repeated paragraph 0. The empty list
    // and the bad index log nothing, since no paragraph is reached.
    EXPECT_EQ(carries, (std::vector<bool>{false, true, true, false, false, false, false}));
    ASSERT_FALSE(log->messages.empty());
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(log->messages[0].rfind("\tp_info = ParagraphInfo { index: 0, paragraph: Text(TextParagraph { poskey: "
                                     "\"h:sL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0\", text: \"本文\", link_info_list: [Link { "
                                     "link_type: HouNmRyaku, offset: 0, ",
                                     0),
              0u)
        << log->messages[0];
  }

  // Released records hand their paragraphs over as linked as kept ones, and
  // keep their keys and kinds.
  const auto shown = [](const LinkParagraph& paragraph) {
    ParagraphInfo info;
    info.paragraph = paragraph;
    return debug_text(info);
  };
  std::size_t taken = 0;
  // Placed last because it empties the records; linking them again afterwards would find no text
  // or links. `taken` also checks that paragraphs arrive in the order of the indexes.
  p.link_each(
      {0, 1, 2, 3, 4, 5},
      [&](LinkParagraph&& paragraph) {
        EXPECT_EQ(shown(paragraph), shown(out.at(taken))) << "paragraph " << taken;
        ++taken;
        return true;
      },
      {}, LinkParser::Records::Release);
  EXPECT_EQ(taken, 6u);
  const auto& records = p.first_pass().paragraphs;
  const auto& released_text = std::get<TextParagraph>(records[0].paragraph);
  EXPECT_EQ(released_text.position_key, "h:sL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0");
  EXPECT_TRUE(released_text.text.empty());
  EXPECT_TRUE(released_text.link_info_list.empty());
  // std::get would throw if the released record had lost its kind, so this checks that it is still
  // a table as well as that its rows are gone.
  EXPECT_TRUE(std::get<CellGroup>(records[1].paragraph).row_list.empty());
}

// A municipality with laws and unsuitable wording, and one with a law of
// its own.
config::Config law_config() {
  config::Config c;
  c.municipality_code = "A";
  config::Municipality a;
  a.municipality_code = "A";
  a.citation_style = "1";
  // The numbers are the kind codes inside the two law codes below: 10000 in H322100000067 and
  // 12345 in H504123450007.
  a.law_kinds = {{"法律", "10000"}, {"条例", "12345"}};
  a.unsuitable_wording = config::UnsuitableWording{};
  // In the wording test, 旧 before a title leads to DropLink, while 案 after it leads to OtherWord.
  a.unsuitable_wording->title_preceding_words = {"旧"};
  a.unsuitable_wording->title_following_words = {"案"};
  // Leaves the words empty and names a law code, so a link can be judged by its law and not by the
  // text around it.
  a.unsuitable_wording->other_law_surrounding_words = std::vector<config::TextList>{config::TextList{"", "", "", "H322100000067"}};
  test_laws::set_laws(a, {test_laws::law("H322100000067", 3220417, "地方自治法"),
                          test_laws::law("H504123450007", 3220417, "甲条例の一部を改正する条例", 0, true)});
  c.municipality_list.push_back(std::move(a));
  return c;
}

TEST(LinkParserLawNames, FirstPassLinksMentionsAndFlags) {
  const config::Config c = law_config();
  LinkParser p(c);
  p.set_options(std::nullopt, 5060501, NumberingStyle::Other);
  p.add_paragraph(text("", "地方自治法（昭和二十二年法律第六十七号。以下「法」という。）の規定"));
  // Names a known law inside a deleted provision; it must add neither a link nor a mention.
  p.add_paragraph(text("", "第三条　地方自治法　削除〕"));
  p.add_paragraph(table("", {}));
  CellGroup g;
  g.row_list.push_back(TableRow{CellType::Td, {Cell{"甲条例の一部を改正する条例", {}, 0, 1, 1, 1}}});
  p.add_paragraph(g);

  const auto& infos = p.first_pass().paragraphs;
  const auto& first = std::get<TextParagraph>(infos[0].paragraph).link_info_list;
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].link_type, LinkType::LawTitleWithStatement);
  // Five characters of title and 25 of note, brackets included; lengths count characters, not
  // bytes.
  EXPECT_EQ(first[0].length, 30u);
  EXPECT_EQ(first[0].law_kind_name, "法律");
  EXPECT_EQ(first[0].law_title, "地方自治法");
  EXPECT_EQ(first[0].position_key_from, "h:A:::0:");
  // The abbreviation 法 is defined in the note, so just the first of the three flags is set.
  EXPECT_TRUE(infos[0].defines_abbreviation_in_note);
  EXPECT_FALSE(infos[0].defines_abbreviation_in_item || infos[0].defines_abbreviation_in_article);
  EXPECT_TRUE(infos[1].deleted_shell);
  EXPECT_TRUE(std::get<TextParagraph>(infos[1].paragraph).link_info_list.empty());
  const auto& cell = std::get<CellGroup>(infos[3].paragraph).row_list[0].cell_list[0].link_info_list;
  ASSERT_EQ(cell.size(), 1u);
  EXPECT_EQ(cell[0].link_type, LinkType::AmendingLaw);
  EXPECT_TRUE(cell[0].marked_for_deletion);  // an amending law is never kept

  const auto& mentions = p.first_pass().mentions;
  // One from paragraph 0 and one from the table at 3. The deleted provision and the empty table
  // add none.
  ASSERT_EQ(mentions.size(), 2u);
  EXPECT_EQ(mentions[0].abbreviation, "法");
  EXPECT_EQ(mentions[0].scope_info.scope_type, ScopeType::From);
  EXPECT_EQ(mentions[0].paragraph_index, 0u);
  // The first law of the list under its first title.
  EXPECT_EQ(mentions[0].law_ref, (config::LawRef{0, 0}));
  EXPECT_EQ(mentions[0].link.link_type, LinkType::LawTitleWithStatement);
  EXPECT_EQ(mentions[1].abbreviation, "");
  EXPECT_EQ(mentions[1].scope_info.scope_type, ScopeType::None);
  EXPECT_EQ(mentions[1].paragraph_index, 3u);

  // The mentions travel with the first pass.
  FirstPass moved = p.take_first_pass();
  EXPECT_EQ(moved.mentions.size(), 2u);
}

// A word a note defines as the name of an instrument the configuration does
// not know, for its later uses too, is a definition as a title's note makes
// one, in force over the scope the note gives; its link is the walk's to make.
// A note for its own reference only, or one that defines a term, defines none.
TEST(LinkParserLawNames, FirstPassMentionsOfNamesANoteDefines) {
  const config::Config c = law_config();
  LinkParser p(c);
  p.set_options(std::nullopt, 5060501, NumberingStyle::Other);
  p.add_paragraph(text("", "自治法（消防組織法（昭和二十二年法律第二百二十六号）をいう。以下同じ。）第二条の規定"));
  // The second note here has no 以下, so it serves its own reference alone and 令 gets no mention.
  // The paragraph still passes the early word test because of the first note.
  p.add_paragraph(text("", "規則（桜台市消防団規則をいう。以下この条において同じ。）第三条及び令（消防法施行令をいう。）第四条"));
  // Has both words the early test looks for, so the refusal must come from the search itself: 団員
  // is a term, not an instrument.
  p.add_paragraph(text("", "団員（消防団員をいう。以下同じ。）の定員"));

  const auto& infos = p.first_pass().paragraphs;
  // Of the first paragraph only the law number in the note is a link.
  const auto& first = std::get<TextParagraph>(infos[0].paragraph).link_info_list;
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].link_type, LinkType::PromulgationStatement);
  EXPECT_TRUE(infos[0].defines_abbreviation_in_note);
  EXPECT_TRUE(infos[1].defines_abbreviation_in_note);
  EXPECT_FALSE(infos[2].defines_abbreviation_in_note);
  // Mentions without an abbreviation, which define nothing, are left out before counting.
  std::vector<LawTitleMention> mentions;
  for (const LawTitleMention& m : p.first_pass().mentions)
    if (!m.abbreviation.empty()) mentions.push_back(m);
  ASSERT_EQ(mentions.size(), 2u);
  EXPECT_EQ(mentions[0].abbreviation, "自治法");
  EXPECT_EQ(mentions[0].scope_info.scope_type, ScopeType::From);
  EXPECT_EQ(mentions[0].paragraph_index, 0u);
  // No configured law stands behind the name, so there is no reference and the law code below is
  // empty too.
  EXPECT_FALSE(mentions[0].law_ref);
  EXPECT_EQ(mentions[0].link.offset, 0u);
  // The word starts at 0 and its note closes at character 35, giving 35 + 1 - 0 = 36, the inner
  // brackets included.
  EXPECT_EQ(mentions[0].link.length, 36u);
  EXPECT_EQ(mentions[0].link.law_title, "消防組織法");
  EXPECT_EQ(mentions[0].link.law_code, "");
  EXPECT_TRUE(mentions[0].link.names_unknown_law);
  EXPECT_TRUE(mentions[0].link.marked_for_deletion);
  EXPECT_EQ(mentions[1].abbreviation, "規則");
  EXPECT_EQ(mentions[1].scope_info.scope_type, ScopeType::Single);
  ASSERT_EQ(mentions[1].scope_info.scope_list.size(), 1u);
  // 以下この条において limits the definition to one named place, whereas the plain 以下同じ of the first
  // paragraph gives a scope that runs onward.
  EXPECT_EQ(mentions[1].scope_info.scope_list[0].scope_text, "この条");
  EXPECT_EQ(mentions[1].paragraph_index, 1u);
}

TEST(LinkParserLawNames, OtherWordsGoFirstDeletionsLast) {
  auto log = capture();
  const config::Config c = law_config();
  LinkParser p(c);
  p.set_options(std::nullopt, 5060501, NumberingStyle::Other);
  // One text with three finds, each ending differently: a title after 旧, a title before 案 and an
  // amending law.
  p.add_paragraph(text("", "旧地方自治法の規定と地方自治法案と甲条例の一部を改正する条例"));
  Link other;
  other.link_type = LinkType::OutsideLaw;
  other.law_code = "H322100000067";
  other.offset = 1;
  other.length = 5;
  p.add_paragraph(text("", "同法の規定", {other}));

  const auto& links = std::get<TextParagraph>(p.first_pass().paragraphs[0].paragraph).link_info_list;
  // The first pass removes nothing: even the links marked for deletion are still in the record's
  // list.
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].unsuitable_wording, UnsuitableKind::DropLink);
  EXPECT_EQ(links[1].unsuitable_wording, UnsuitableKind::OtherWord);
  EXPECT_EQ(links[2].link_type, LinkType::AmendingLaw);

  const auto out = p.link_paragraph({0, 1});
  EXPECT_TRUE(std::get<TextParagraph>(out[0]).link_info_list.empty());
  EXPECT_TRUE(std::get<TextParagraph>(out[1]).link_info_list.empty());  // judged by its law code
  // After the removal of other words, the deleted links are still there.
  std::lock_guard lock(log->mu);
  ASSERT_GE(log->messages.size(), 4u);
  // The third dump of paragraph 0, taken after the other-word links are dropped but before the
  // final filter. The link judged DropLink and the amending law are therefore still visible,
  // though the returned list is empty.
  const std::string& after_drop = log->messages[2];
  EXPECT_NE(after_drop.find("futekikaku: LinkDel"), std::string::npos);
  EXPECT_NE(after_drop.find("link_type: HouNmKaisei"), std::string::npos);
  EXPECT_EQ(after_drop.find("futekikaku: OtherWord"), std::string::npos);
  // Four messages of paragraph 0 come first, so 7 is the fourth dump of paragraph 1, taken after
  // the outside-law check and before the filter.
  EXPECT_NE(log->messages[7].find("futekikaku: LinkDel"), std::string::npos);  // the second pass's own check
}

}  // namespace
}  // namespace law_links::parser
