/*
 * Tests the verdicts on short Japanese phrases in which the link is marked by angle quotes, so
 * each case shows the words around it. One helper builds a configuration around the lists under
 * test, another turns a marked phrase into plain text and a link with character positions. The
 * first test runs a table of phrases against a single set of lists, the second covers
 * wildcard-only patterns, missing lists, short entries and links that overrun the text, and the
 * last checks what the batch form stores in the links.
 */
#include "law-links/engine/unsuitable_wording.hpp"

#include <gtest/gtest.h>

namespace law_links::parser::unsuitable_wording {
namespace {

// The lists under test go into the last of three records, so a lookup that stopped at the first
// record, or at the first with the right code, would miss them and the expected drops would fail.
config::Config with_lists(config::UnsuitableWording f) {
  config::Config c;
  c.municipality_code = "131000";
  config::Municipality other;
  other.municipality_code = "132000";
  other.unsuitable_wording = config::UnsuitableWording{};
  other.unsuitable_wording->title_preceding_words = {"地方"};
  config::Municipality own_without;  // the own code without lists is passed over
  own_without.municipality_code = "131000";
  config::Municipality own;
  own.municipality_code = "131000";
  own.unsuitable_wording = std::move(f);
  c.municipality_list = {std::move(other), std::move(own_without), std::move(own)};
  return c;
}

// The text with the link marked by ‹ and ›.
struct Marked {
  std::string text;
  Link link;
};
// Each mark takes three bytes in UTF-8, hence the steps of 3, while the link's place is counted in
// characters. For 旧‹法›等 the marks are at bytes 3 and 9, and the link gets offset 1 and length 1.
// Both marks must be present, as the searches are not checked.
Marked mark(std::string_view marked, LinkType type, std::string law_code = "") {
  Marked m;
  const std::size_t a = marked.find("‹");
  const std::size_t b = marked.find("›");
  m.text = std::string(marked.substr(0, a)) + std::string(marked.substr(a + 3, b - a - 3)) +
           std::string(marked.substr(b + 3));
  m.link.link_type = type;
  m.link.offset = numerals::text_util::char_count(marked.substr(0, a));
  m.link.length = numerals::text_util::char_count(marked.substr(a + 3, b - a - 3));
  m.link.law_code = std::move(law_code);
  return m;
}

constexpr auto O = UnsuitableKind::OtherWord;
constexpr auto D = UnsuitableKind::DropLink;
constexpr auto N = UnsuitableKind::None;

TEST(UnsuitableWording, Check) {
  config::UnsuitableWording f;
  f.title_preceding_words = {"旧"};
  f.title_following_words = {"案"};
  f.title_following_words_drop_link = {"施行前"};
  using L = config::TextList;
  using Entries = std::vector<L>;
  f.title_surrounding_words = Entries{L{"新", "地方自治法", "案"}};
  // One pattern for each form: contained, before the link, at the start, at the end, and the exact
  // title. The last is why 都市計画法 is dropped but 都市計画法施行令 is not.
  f.title_patterns = {"*規則*", "廃止^", "特別*", "*細則", "都市計画法"};
  f.abbreviation_preceding_words = Entries{L{"同"}, L{"旧", "法"}};
  f.abbreviation_following_words = Entries{L{"", "人"}, L{"令", "等"}};
  f.abbreviation_preceding_words_drop_link = Entries{L{"新"}};
  f.abbreviation_following_words_drop_link = Entries{L{"法", "律"}};
  f.abbreviation_surrounding_words = Entries{L{"本", "法", "文"}};
  // The first entry can match by its law code or by its words, the second has a blank code and so
  // only its words count, and the third has no code at all.
  f.other_law_surrounding_words = Entries{L{"前", "民法", "後", "H100000000001"}, L{"旧", "刑法", "の", " \t"}, L{"新", "商法", "の"}};
  const config::Config c = with_lists(std::move(f));

  struct Case {
    std::string marked;
    LinkType type;
    UnsuitableKind want;
    // Left empty in most rows, so that those OutsideLaw cases can match by words alone.
    std::string law_code = "";
  };
  using enum LinkType;
  const std::vector<Case> cases = {
      {"旧‹地方自治法›の規定", LawTitle, D},
      {"‹地方自治法›案の規定", LawTitleWithStatement, O},
      {"旧‹地方自治法›案", LawTitle, D},  // the preceding word is tested first
      {"新‹地方自治法›案", LawTitle, O},  // the three-word entry comes before both
      {"新‹地方自治法›の規定", LawTitle, N},
      {"‹地方自治法›施行前", LawTitle, D},
      {"‹まちづくり規則›", LawTitle, D},
      {"‹規則›", LawTitle, D},
      {"廃止‹地方自治法›", LawTitle, D},
      {"‹特別区条例›", LawTitle, D},
      {"‹施行細則›", LawTitle, D},
      {"‹都市計画法›", LawTitle, D},
      {"‹都市計画法施行令›", LawTitle, N},
      {"旧‹地方自治法›の規定", RepealedLaw, N},
      {"旧‹地方自治法›の規定", AmendingLaw, N},
      {"旧‹地方自治法›の規定", PromulgationStatement, N},
      // Abbreviations.
      {"本‹法›文", Abbreviation, O},
      {"同‹法›", Abbreviation, O},
      {"旧‹法›", Abbreviation, O},
      {"旧‹自治法›", Abbreviation, N},
      {"‹法›人", Abbreviation, O},
      {"‹令›等", Abbreviation, O},
      {"‹法令›等", Abbreviation, N},
      {"新‹法›", Abbreviation, D},
      {"‹法›律", Abbreviation, D},
      {"‹法›の規定", Abbreviation, N},
      // Laws outside the municipality.
      {"‹民法›", OutsideLaw, D, "H100000000001"},
      {"前‹民法›後", OutsideLaw, D},
      {"‹民法›後", OutsideLaw, N},
      {"旧‹刑法›の", OutsideLaw, D, ""},  // a blank law code never matches, the words do
      {"‹刑法›", OutsideLaw, N, " \t"},
      {"新‹商法›の", OutsideLaw, D},
      {"新‹商法›の", LawTitle, N},
  };
  for (const Case& k : cases) {
    const Marked m = mark(k.marked, k.type, k.law_code);
    EXPECT_EQ(check(c, m.text, m.link), k.want) << k.marked << " " << name_of(k.type);
  }
}

TEST(UnsuitableWording, AsteriskPatternsAndEmptyLists) {
  config::UnsuitableWording f;
  // A lone asterisk has nothing to look for, so it matches any title; the double one below must do
  // the same without cutting the pattern out of range.
  f.title_patterns = {"*"};
  EXPECT_EQ(check(with_lists(f), "地方自治法", mark("‹地方自治法›", LinkType::LawTitle).link), D);
  f.title_patterns = {"**"};
  EXPECT_EQ(check(with_lists(f), "地方自治法", mark("‹地方自治法›", LinkType::LawTitle).link), D);
  // No lists at all, an empty text, a configuration whose own code has none.
  EXPECT_EQ(check(with_lists({}), "旧地方自治法", mark("旧‹地方自治法›", LinkType::LawTitle).link), N);
  f.title_preceding_words = {"旧"};
  // The default link has no place in the empty text; the check returns before it looks at lists or
  // positions.
  EXPECT_EQ(check(with_lists(f), "", Link{}), N);
  config::Config c = with_lists(f);
  // No record has this code, so the lists that would drop the title after 旧 are not found.
  c.municipality_code = "999999";
  EXPECT_EQ(check(c, "旧地方自治法", mark("旧‹地方自治法›", LinkType::LawTitle).link), N);
  // A short entry is never read past its end.
  config::UnsuitableWording s;
  using L = config::TextList;
  // The two words present do match the phrase tested below, so only the missing third word keeps
  // this entry from giving a verdict.
  s.title_surrounding_words = std::vector<L>{L{"旧", "地方自治法"}};
  s.abbreviation_following_words = std::vector<L>{L{"法"}};
  // An entry with no words at all: the check must see that it is empty before reading its first
  // word.
  s.abbreviation_preceding_words = std::vector<config::TextList>{config::TextList{}};
  s.other_law_surrounding_words = std::vector<L>{L{"旧"}};
  const config::Config short_entries = with_lists(s);
  EXPECT_EQ(check(short_entries, "旧地方自治法", mark("旧‹地方自治法›", LinkType::LawTitle).link), N);
  EXPECT_EQ(check(short_entries, "旧法等", mark("旧‹法›等", LinkType::Abbreviation).link), N);
  EXPECT_EQ(check(short_entries, "旧民法", mark("旧‹民法›", LinkType::OutsideLaw).link), N);
  // A link reaching past the text's end is read up to the end.
  Link beyond = mark("旧‹地方自治法›", LinkType::LawTitle).link;
  // Offset 1 plus 100 is cut to the text's 6 characters, and 旧 before the link still gives the
  // drop.
  beyond.length = 100;
  EXPECT_EQ(check(with_lists(f), "旧地方自治法", beyond), D);
}

TEST(UnsuitableWording, CheckLinks) {
  config::UnsuitableWording f;
  f.title_preceding_words = {"旧"};
  f.other_law_surrounding_words = std::vector<config::TextList>{config::TextList{"旧", "民法", "の"}};
  const config::Config c = with_lists(f);
  // Counted in characters, 民法 is at 1 and 2 and 地方自治法 at 9 to 13, each right after a 旧, so both
  // links have a reason to be dropped.
  const std::string text = "旧民法の規定及び旧地方自治法の規定";
  std::vector<Link> links(2);
  links[0].link_type = LinkType::OutsideLaw;
  links[0].offset = 1;
  links[0].length = 2;
  links[1].link_type = LinkType::LawTitle;
  links[1].offset = 9;
  links[1].length = 5;

  // The filtered run works on a copy, so the unfiltered run below starts from links that carry no
  // verdict yet.
  std::vector<Link> only_other = links;
  check_links(c, text, only_other, {LinkType::OutsideLaw});
  EXPECT_EQ(only_other[0].unsuitable_wording, D);
  EXPECT_TRUE(only_other[0].marked_for_deletion);
  EXPECT_EQ(only_other[1].unsuitable_wording, N);  // another type: left alone
  EXPECT_FALSE(only_other[1].marked_for_deletion);

  // Without a type list both links are checked, each against the lists of its own type.
  check_links(c, text, links);
  EXPECT_EQ(links[0].unsuitable_wording, D);
  EXPECT_EQ(links[1].unsuitable_wording, D);
  EXPECT_TRUE(links[1].marked_for_deletion);
}

}  // namespace
}  // namespace law_links::parser::unsuitable_wording
