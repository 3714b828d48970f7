/*
 * Runs the relative reference recognisers and the exclude word parser on short Japanese texts and
 * compares the tokens with expected ones. Most cases sit in a table: each row builds a parser
 * state from its own settings, sends one position through all recognisers in order and compares
 * the result as text. Separate tests look at the records that same-law words and conjunctions
 * carry and at a very long run of one character. The exclude word test checks which words survive
 * next to existing links. All positions count characters, not bytes.
 */
#include "law-links/engine/relative_reference_recognisers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "law-links/engine/exclude_word_parser.hpp"
#include "law-links/engine/tokenizer_test_state.hpp"

namespace law_links::relative_reference_recognisers {
namespace {

using article_text_helpers::offset_table;

// The defaults let every recogniser work: a style that allows relative wording, current references
// switched on and no level named as a limit. A case changes only the field it is about.
struct Settings {
  NumberingStyle style = NumberingStyle::Other;
  bool recognise_current_references = true;
  std::optional<std::string> provision_level;
  std::optional<std::string> heading_level;
};

config::Config make_config(const Settings& s) {
  config::Config c;
  c.municipality_code = "131001";
  config::Municipality j;
  j.municipality_code = "131001";
  // The odd entries are deliberate. " 同法 " repeats 同法 once trimmed, "同令 " has a trailing space and
  // the last one is empty, so the parser's word list must come out as 同法 and 同令 only.
  j.citation_words.same_law_words = {{"同法", {"法律"}, {"法"}}, {" 同法 ", {}, {}}, {"同令 ", {"政令"}, {}}, {"", {}, {}}};
  // 又は begins 又は若しくは and stands before it, which lets a test show that list order wins over
  // length. The differing groups A and B tell which record was taken.
  j.citation_words.conjunctions = {{"又は", "A", "or"}, {"又は若しくは", "B", "or"}, {"", std::nullopt, std::nullopt}};
  j.parser_setting.recognise_current_references = s.recognise_current_references;
  j.parser_setting.provision_level = s.provision_level;
  j.parser_setting.heading_level = s.heading_level;
  j.exclude_word_list = config::TextList{"この限りでない", ""};
  // The municipality is moved into the list, so its fields have to be set before this line.
  c.municipality_list.push_back(std::move(j));
  return c;
}

// One parser state over a configuration made for the case.
struct State : tokenizer_test::ParserState {
  // The style is handed over on its own because make_config does not read it.
  explicit State(const Settings& s) : ParserState(make_config(s), s.style) {}
};

// The recognisers in the tokenizer's order; the first token wins.
std::optional<ArticleTextToken> chain(const ArticleTextParser& p, std::string_view text, std::size_t pos,
                                      OffsetTable offsets) {
  // Each step runs only when the ones before it gave nothing. A word dropped for its level is
  // therefore offered to the rest of the chain, and "none" in a case means that all seven refused
  // it.
  if (auto t = prev_next_each(p, text, pos, offsets)) return t;
  if (auto t = prev_next_count(p, text, pos, offsets)) return t;
  if (auto t = same_law(p, text, pos, offsets, p.same_law_words)) return t;
  if (auto t = same_provision(p, text, pos, offsets)) return t;
  if (auto t = curr(p, text, pos, offsets)) return t;
  if (auto t = range_word(p, text, pos, offsets)) return t;
  return conjunction_word(p, text, pos, offsets, p.conjunction_list);
}

struct Want {
  // Left empty when no token is expected, so a case written {} means none. The other members
  // follow in the order the table rows fill them.
  std::optional<TokenKind> type;
  TokenKind process = TokenKind::None;
  std::uint64_t length = 0, linked = 0, count = 0;
  std::optional<PositionKind> use;
  std::optional<ProvisionLevel> provision_level;
  std::optional<HeadingLevel> heading_level;
};

// Both sides of a comparison are turned into text, so a failure prints all the differing fields at
// once. For 前二条 the text contains "len 3/3 count 2". Offset and law part are left out and checked
// separately in the loop.
std::string shown(const std::optional<ArticleTextToken>& t) {
  if (!t) return "none";
  std::string s = std::string(name_of(t->token_type)) + "/" + std::string(name_of(t->process_type)) + " len " + std::to_string(t->length) + "/" +
                  std::to_string(t->linked_length) + " count " + std::to_string(t->relative_pos_count);
  if (t->position_kind) s += " " + std::string(name_of(*t->position_kind));
  if (t->provision_level) s += " " + std::string(name_of(*t->provision_level));
  if (t->heading_level) s += " " + std::string(name_of(*t->heading_level));
  return s;
}
std::string shown(const Want& w) {
  if (!w.type) return "none";
  ArticleTextToken t;
  t.token_type = *w.type;
  t.process_type = w.process;
  t.length = w.length;
  t.linked_length = w.linked;
  t.relative_pos_count = w.count;
  t.position_kind = w.use;
  t.provision_level = w.provision_level;
  t.heading_level = w.heading_level;
  // Uses the overload for tokens, so expected and actual text come from the same code and cannot
  // drift apart in format.
  return shown(std::optional<ArticleTextToken>(t));
}

constexpr auto kProvision = PositionKind::Provision;
constexpr auto kHeading = PositionKind::Heading;
constexpr TokenKind kPrev = TokenKind::Previous;
constexpr TokenKind kNext = TokenKind::Next;
constexpr TokenKind kSameProvision = TokenKind::SameProvision;
constexpr TokenKind kCurr = TokenKind::Current;

struct Case {
  std::string text;
  // Counts characters: in 及び同項 the word 同項 starts at 2, although that is byte 6.
  std::size_t pos;
  Settings settings;
  Want want;
};

TEST(RelativePosTokenizer, Tokens) {
  const Settings plain;
  Settings down_to_paragraph;
  // Limits provisions to Paragraph, which drops 前号, 同号 and 前各号 but keeps 前項. The heading limit
  // below does the same to 同款 and keeps この節, whose level equals the limit.
  down_to_paragraph.provision_level = "KOU";
  Settings down_to_section;
  down_to_section.heading_level = "SETSU";
  Settings vertical;
  vertical.style = NumberingStyle::NoneVertical;
  Settings none_horizontal;
  none_horizontal.style = NumberingStyle::NoneHorizontal;
  Settings horizontal;
  horizontal.style = NumberingStyle::Horizontal;
  Settings no_curr;
  no_curr.recognise_current_references = false;
  Settings odd_limit;
  odd_limit.provision_level = "kou";  // not a level name: no limit

  // Rows to keep in mind when changing a recogniser: 前１２条 reads full-width digits as 12 and counts
  // four characters, 前条各号 takes in the suffix with count 1 while 前各号 has count 0, and ないしは must
  // give nothing here although ないし is a range word.
  const std::vector<Case> cases = {
      {"前条の規定", 0, plain, {kPrev, kPrev, 2, 2, 1, kProvision, ProvisionLevel::Article, std::nullopt}},
      {"前二条の規定", 0, plain, {kPrev, kPrev, 3, 3, 2, kProvision, ProvisionLevel::Article, std::nullopt}},
      {"前１２条", 0, plain, {kPrev, kPrev, 4, 4, 12, kProvision, ProvisionLevel::Article, std::nullopt}},
      {"次項に", 0, plain, {kNext, kNext, 2, 2, 1, kProvision, ProvisionLevel::Paragraph, std::nullopt}},
      {"前章", 0, plain, {kPrev, kPrev, 2, 2, 1, kHeading, std::nullopt, HeadingLevel::Chapter}},
      {"前各号", 0, plain, {kPrev, kPrev, 3, 3, 0, kProvision, ProvisionLevel::Item, std::nullopt}},
      {"前各条", 0, plain, {kPrev, kPrev, 3, 3, 0, kProvision, ProvisionLevel::Article, std::nullopt}},
      {"次の各号に", 0, plain, {kNext, kNext, 4, 4, 0, kProvision, ProvisionLevel::Item, std::nullopt}},
      {"前条各号", 0, plain, {kPrev, kPrev, 4, 4, 1, kProvision, ProvisionLevel::Article, std::nullopt}},
      {"同条各号", 0, plain, {kSameProvision, kSameProvision, 4, 4, 0, kProvision, ProvisionLevel::Article, std::nullopt}},
      {"同条", 0, plain, {kSameProvision, kSameProvision, 2, 2, 0, kProvision, ProvisionLevel::Article, std::nullopt}},
      {"同款", 0, plain, {kSameProvision, kSameProvision, 2, 2, 0, kHeading, std::nullopt, HeadingLevel::Subsection}},
      {"同目", 0, plain, {kSameProvision, kSameProvision, 2, 2, 0, kHeading, std::nullopt, HeadingLevel::Division}},
      {"同意", 0, plain, {}},  // 同 before no level character
      {"同", 0, plain, {}},
      {"及び同項", 2, plain, {kSameProvision, kSameProvision, 2, 2, 0, kProvision, ProvisionLevel::Paragraph, std::nullopt}},
      // The article limit Paragraph drops item-level words; the chain goes on.
      {"前号", 0, down_to_paragraph, {}},
      {"同号", 0, down_to_paragraph, {}},
      {"前各号", 0, down_to_paragraph, {}},
      {"前項", 0, down_to_paragraph, {kPrev, kPrev, 2, 2, 1, kProvision, ProvisionLevel::Paragraph, std::nullopt}},
      {"前号", 0, odd_limit, {kPrev, kPrev, 2, 2, 1, kProvision, ProvisionLevel::Item, std::nullopt}},
      {"同款", 0, down_to_section, {}},
      {"この節", 0, down_to_section, {kCurr, kCurr, 3, 3, 0, kHeading, std::nullopt, HeadingLevel::Section}},
      // Styles without relative wording keep only 同….
      {"前条", 0, vertical, {}},
      {"前各号", 0, none_horizontal, {}},
      {"この条", 0, vertical, {}},
      {"本条", 0, none_horizontal, {}},
      {"同条", 0, vertical, {kSameProvision, kSameProvision, 2, 2, 0, kProvision, ProvisionLevel::Article, std::nullopt}},
      {"前条", 0, horizontal, {kPrev, kPrev, 2, 2, 1, kProvision, ProvisionLevel::Article, std::nullopt}},
      {"この条", 0, plain, {kCurr, kCurr, 3, 3, 0, kProvision, ProvisionLevel::Article, std::nullopt}},
      {"本条", 0, plain, {kCurr, kCurr, 2, 2, 0, kProvision, ProvisionLevel::Article, std::nullopt}},
      {"本号各号", 0, plain, {kCurr, kCurr, 2, 2, 0, kProvision, ProvisionLevel::Item, std::nullopt}},  // no each-item suffix
      {"この条", 0, no_curr, {}},
      {"本条", 0, no_curr, {}},
      {"本", 0, plain, {}},
      {"まで", 0, plain, {TokenKind::RangeTo, TokenKind::RangeTo, 2, 2, 0, std::nullopt, std::nullopt, std::nullopt}},
      {"から", 0, plain, {TokenKind::RangeFrom, TokenKind::None, 2, 2, 0, std::nullopt, std::nullopt, std::nullopt}},
      {"乃至", 0, plain, {TokenKind::RangeFrom, TokenKind::None, 2, 2, 0, std::nullopt, std::nullopt, std::nullopt}},
      {"ないし", 0, plain, {TokenKind::RangeFrom, TokenKind::None, 3, 3, 0, std::nullopt, std::nullopt, std::nullopt}},
      {"ないしは", 0, plain, {}},
      {"又は若しくは", 0, plain, {TokenKind::Conjunction, TokenKind::None, 2, 2, 0, std::nullopt, std::nullopt, std::nullopt}},  // first in list, not longest
      {"前", 0, plain, {}},
      {"前の規定", 0, plain, {}},
      {"前条", 2, plain, {}},  // at the end of the text
      {"", 0, plain, {}},
  };
  for (const auto& c : cases) {
    // A new state for each row, because style, limits and the current-reference switch are fixed
    // when the state is built.
    State s(c.settings);
    const auto got = chain(s.parser, c.text, c.pos, offset_table(c.text));
    EXPECT_EQ(shown(got), shown(c.want)) << c.text << " at " << c.pos;
    if (got) {
      EXPECT_EQ(got->offset, c.pos) << c.text;
      // Tokens with a kind have passed the shared level step, which also sets the law part. Range
      // words and conjunctions have no kind and are skipped.
      if (got->position_kind) {
        EXPECT_EQ(got->law_part, LawPart::MainProvisions) << c.text;
      }
    }
  }
}

TEST(RelativePosTokenizer, SameLawWords) {
  State s(Settings{});
  EXPECT_EQ(s.parser.same_law_words, (std::vector<std::string>{"同法", "同令"}));  // trimmed, each once, no empty
  // Character positions: 同法施行規則 at 0 to 5, 第二条 at 6 to 8, 及び at 9 and 10, 同法 at 11, the full stop
  // at 13 and 同令 at 14.
  const std::string text = "同法施行規則第二条及び同法。同令";
  const auto offsets = offset_table(text);
  auto related = same_law(s.parser, text, 0, offsets, s.parser.same_law_words);
  ASSERT_TRUE(related);
  EXPECT_EQ(related->token_type, TokenKind::SameLawRelated);
  EXPECT_EQ(related->process_type, TokenKind::SameLaw);
  EXPECT_EQ(related->length, 6u);
  EXPECT_EQ(related->law_part, LawPart::MainProvisions);
  ASSERT_TRUE(related->same_law_word);
  // 法律 belongs to the record spelt exactly 同法. The padded " 同法 " record has an empty format list,
  // so this also shows which of the two was chosen.
  EXPECT_EQ(related->same_law_word->format, (std::vector<std::string>{"法律"}));

  // A full stop follows this 同法, so there is no suffix to add and the length stays 2.
  auto plain = same_law(s.parser, text, 11, offsets, s.parser.same_law_words);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->token_type, TokenKind::SameLaw);
  EXPECT_EQ(plain->length, 2u);
  // Only an untrimmed record is written "同令 ": the word has no record.
  auto untrimmed = same_law(s.parser, text, 14, offsets, s.parser.same_law_words);
  ASSERT_TRUE(untrimmed);
  EXPECT_FALSE(untrimmed->same_law_word);
  // At the end of a paragraph.
  const std::string tail = "同法";
  // Nothing is left after the word here, so the search for a suffix has to cope with an empty
  // remainder.
  auto at_end = same_law(s.parser, tail, 0, offset_table(tail), s.parser.same_law_words);
  ASSERT_TRUE(at_end);
  EXPECT_EQ(at_end->token_type, TokenKind::SameLaw);
  EXPECT_EQ(at_end->length, 2u);
  // An empty word before a match ends the search.
  EXPECT_FALSE(same_law(s.parser, text, 0, offsets, {"", "同法"}));
  // Position 6 is 第, which starts none of the words.
  EXPECT_FALSE(same_law(s.parser, text, 6, offsets, s.parser.same_law_words));
}

TEST(RelativePosTokenizer, ConjunctionCarriesItsRecord) {
  State s(Settings{});
  ASSERT_EQ(s.parser.conjunction_list.size(), 2u);  // the empty conjunction is dropped
  const std::string text = "第一号又は第二号";
  // 又は starts at character 3, after 第一号.
  auto t = conjunction_word(s.parser, text, 3, offset_table(text), s.parser.conjunction_list);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->conjunction_word);
  EXPECT_EQ(t->conjunction_word->group, std::optional<std::string>("A"));
  EXPECT_EQ(t->conjunction_word->attribute, std::optional<std::string>("or"));
}

TEST(RelativePosTokenizer, LongRunsOfSame) {
  State s(Settings{});
  std::string text;
  // The chain runs at each of 100,001 positions, so a recogniser that scanned the whole remaining
  // text every time would make the work grow with the square of the length. The offset table is
  // built once, outside the loop, for the same reason.
  for (int i = 0; i < 100000; ++i) text += "同";
  text += "条";
  const auto offsets = offset_table(text);
  std::size_t tokens = 0;
  // Stops before the table's last entry. Writing p + 1 on the left avoids subtracting from an
  // unsigned size, which would wrap round for an empty table.
  for (std::size_t p = 0; p + 1 < offsets.size(); ++p)
    if (chain(s.parser, text, p, offsets)) ++tokens;
  EXPECT_EQ(tokens, 1u);  // only the last 同 is followed by 条
}

// Only the span matters to the exclude word parser's cases, so the other fields keep their
// defaults.
Link link_at(std::uint64_t offset, std::uint64_t length) {
  Link l;
  l.offset = offset;
  l.length = length;
  return l;
}

TEST(ExcludeWordParser, WordsAgainstLinks) {
  // 自治法 is also the tail of 地方自治法, yet it is expected only at 7: after a word is taken the search
  // goes on behind it. The empty word must not match anywhere.
  const config::TextList words = {"", "地方自治法", "自治法", "この限り"};
  const std::string text = "地方自治法及び自治法はこの限り";  // 地方自治法 0-5, 自治法 7-10, この限り 11-15
  const auto offsets = offset_table(text);
  struct Case {
    std::vector<Link> links;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> want;  // (offset, length)
  };
  // A link that coincides with a word, lies inside it or only touches its end leaves the word
  // standing. One that overlaps it otherwise drops the word and moves the search to the link's
  // end. The link 0 to 8 thus hides 地方自治法 and also 自治法, which starts at 7; the link 9 to 12 hides
  // 自治法 and also この限り, which starts at 11. In the last row the link 0 to 9 comes first and
  // decides, although the next one coincides with the word.
  const std::vector<Case> cases = {
      {{}, {{0, 5}, {7, 3}, {11, 4}}},
      {{link_at(0, 5)}, {{0, 5}, {7, 3}, {11, 4}}},          // coincides with a link
      {{link_at(0, 8)}, {{11, 4}}},                           // inside a longer link: resume at its end
      {{link_at(6, 2)}, {{0, 5}, {11, 4}}},                   // a link reaching into 自治法
      {{link_at(9, 3)}, {{0, 5}}},  // starts inside 自治法, ends after it: resume at 12
      {{link_at(1, 2)}, {{0, 5}, {7, 3}, {11, 4}}},           // wholly inside the word
      {{link_at(5, 1), link_at(0, 5)}, {{0, 5}, {7, 3}, {11, 4}}},
      {{link_at(0, 9), link_at(0, 5)}, {{11, 4}}},            // the first deciding link wins
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The word list goes in as a pointer because null is accepted too, as the checks after the
    // loop show.
    const auto got = exclude_word_parser::parse(&words, text, cases[i].links, offsets);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    for (const auto& t : got) {
      EXPECT_EQ(t.token_type, TokenKind::PlainText);
      EXPECT_EQ(t.process_type, TokenKind::None);
      EXPECT_EQ(t.linked_length, t.length);
      spans.emplace_back(t.offset, t.length);
    }
    // The row number is printed because the spans alone do not tell which links were given.
    EXPECT_EQ(spans, cases[i].want) << "case " << i;
  }
  // A null list, an empty list and an empty text each give no tokens.
  EXPECT_TRUE(exclude_word_parser::parse(nullptr, text, {}, offsets).empty());
  const config::TextList empty;
  EXPECT_TRUE(exclude_word_parser::parse(&empty, text, {}, offsets).empty());
  EXPECT_TRUE(exclude_word_parser::parse(&words, "", {}, offset_table("")).empty());
}

}  // namespace
}  // namespace law_links::relative_reference_recognisers
