/*
 * Runs prepare_paragraph on small configurations and texts and then reads the parser's public
 * fields. A State owns the objects the parser refers to, and own_config surrounds the municipality
 * under test with one that must be ignored. The tests follow the preparation through its settings,
 * the item series of the alternate readers, and the annex and exclusion tokens. Several prepare
 * the same State again, because a preparation has to replace the lists and readers that the one
 * before it left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "law-links/engine/article_text_parser.hpp"
#include "law-links/numerals/text_util.hpp"

namespace law_links::article_text_parser {
namespace {

// own_config gives this code to the configuration; a municipality counts as its own by carrying
// the same code.
constexpr std::string_view kOwn = "131001";

config::Municipality municipality(std::string code) {
  config::Municipality j;
  j.municipality_code = std::move(code);
  return j;
}

// A parser state over a configuration the test fills in.
struct State {
  explicit State(config::Config c) : config(std::move(c)) {}
  config::Config config;
  std::optional<std::string> law_code;
  NumberingStyle style = NumberingStyle::Other;
  std::vector<numerals::position_key::PositionKey> free_text_keys;
  std::vector<ParagraphInfo> paragraphs;
  target_checker::TargetChecker checker;
  // Declared last so that the members it refers to are constructed before it and destroyed after
  // it.
  ArticleTextParser parser{config, law_code, style, free_text_keys, paragraphs, checker};

  // The style passed here decides the item series alone; the style member, which the parser refers
  // to, stays Other.
  void prepare(std::string_view text, NumberingStyle s = NumberingStyle::Other, std::span<const Link> links = {}) {
    parser.prepare_paragraph(LinkedText{text, links}, s);
  }
};

config::Config own_config(config::Municipality own) {
  config::Config c;
  c.municipality_code = std::string(kOwn);
  // Placed ahead of the own municipality, so that taking the first entry of the list instead of
  // the one with the matching code would change the settings.
  c.municipality_list.push_back(municipality("999999"));
  c.municipality_list.back().parser_setting.recognise_current_references = true;  // not the own one
  c.municipality_list.push_back(std::move(own));
  return c;
}

TEST(PrepareParagraph, SettingsOfTheOwnMunicipality) {
  config::Municipality j = municipality(std::string(kOwn));
  // The middle conjunction has no text and is left out, so two of the three remain.
  j.citation_words.conjunctions = {{"又は", "A", "or"}, {"", "B", "or"}, {"及び", std::nullopt, std::nullopt}};
  // Trimming makes the first and third entries the same word, so the third is dropped as a
  // duplicate. The fourth trims to nothing and is dropped too, which leaves 同法 and 同令 in that
  // order.
  j.citation_words.same_law_words = {{" 同法", {"法律"}, {}}, {"同令", {"政令"}, {}}, {"同法\t", {"条例"}, {}}, {"  ", {}, {}}};
  j.parser_setting.suffix_list = config::TextList{"の表", "本文"};
  // load_settings starts from true, so false can come only from the configuration.
  j.parser_setting.suffix_joins_link = false;
  j.parser_setting.recognise_current_references = true;
  j.parser_setting.provision_level = "GOU";
  j.parser_setting.heading_level = "SETSU";
  j.exclude_word_list = config::TextList{"この限りでない"};
  State s(own_config(std::move(j)));
  s.prepare("第三条");
  // Twice: the second preparation starts from empty lists again.
  s.prepare("第三条");

  const ArticleTextParser& p = s.parser;
  EXPECT_EQ(p.conjunction_list, (std::vector<config::ConjunctionWord>{{"又は", "A", "or"}, {"及び", {}, {}}}));
  EXPECT_EQ(p.same_law_words, (std::vector<std::string>{"同法", "同令"}));
  EXPECT_EQ(p.suffix_words, (std::vector<std::string>{"の表", "本文"}));
  EXPECT_EQ(p.provision_level_limit, ProvisionLevel::Item);
  EXPECT_EQ(p.heading_level_limit, HeadingLevel::Section);
  EXPECT_FALSE(p.suffix_joins_link);
  EXPECT_TRUE(p.recognise_current_references);
  // The check stops the test before the next line dereferences the pointer, which leads into the
  // configuration held by the State and not to a copy.
  ASSERT_NE(p.exclude_words, nullptr);
  EXPECT_EQ(*p.exclude_words, config::TextList{"この限りでない"});
}

TEST(PrepareParagraph, LevelNamesAreExact) {
  struct Case {
    std::optional<std::string> provision_level, heading_level;
    std::optional<ProvisionLevel> want_provision;
    std::optional<HeadingLevel> want_heading;
  };
  // A name that is not recognised sets no limit, just as an absent one does. Different case, an
  // empty string and a leading space all count as not recognised.
  const std::vector<Case> cases = {
      {"JOU", "HEN", ProvisionLevel::Article, HeadingLevel::Part},
      {"GOU_SAIBUN4", "MOKU", ProvisionLevel::Subitem4, HeadingLevel::Division},
      {"Gou", "setsu", std::nullopt, std::nullopt},
      {"", " KAN", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    config::Municipality j = municipality(std::string(kOwn));
    j.parser_setting.provision_level = c.provision_level;
    j.parser_setting.heading_level = c.heading_level;
    State s(own_config(std::move(j)));
    s.prepare("第三条");
    EXPECT_EQ(s.parser.provision_level_limit, c.want_provision) << c.provision_level.value_or("(none)");
    EXPECT_EQ(s.parser.heading_level_limit, c.want_heading) << c.heading_level.value_or("(none)");
  }
}

TEST(PrepareParagraph, WithoutTheOwnMunicipality) {
  config::Config c;
  // No entry of the list carries this code, so load_settings returns after its resets and never
  // reaches the municipality's words.
  c.municipality_code = std::string(kOwn);
  config::Municipality other = municipality("999999");
  other.citation_words.same_law_words = {{"同法", {}, {}}};
  other.parser_setting.provision_level = "GOU";
  other.parser_setting.recognise_current_references = true;
  c.municipality_list.push_back(std::move(other));
  State s(std::move(c));
  // The exclusion words of an earlier preparation stay.
  const config::TextList earlier{"この限りでない"};
  // The parser keeps the address and no copy, so this list must live as long as preparations read
  // it.
  s.parser.exclude_words = &earlier;
  s.prepare("ただし、この限りでない。");

  const ArticleTextParser& p = s.parser;
  EXPECT_TRUE(p.conjunction_list.empty() && p.same_law_words.empty() && p.suffix_words.empty());
  EXPECT_FALSE(p.provision_level_limit || p.heading_level_limit);
  // The field is initialised to false, so true shows that the resets ran before the early return.
  EXPECT_TRUE(p.suffix_joins_link);
  // The other municipality sets this flag, so false shows that its settings were not borrowed.
  EXPECT_FALSE(p.recognise_current_references);
  EXPECT_EQ(p.exclude_words, &earlier);
  ASSERT_EQ(p.exclude_word_tokens.size(), 1U);
  // ただし、 takes positions 0 to 3, which puts the exclusion word at 4.
  EXPECT_EQ(p.exclude_word_tokens[0].offset, 4U);
}

TEST(PrepareParagraph, WithoutExclusionWords) {
  State s(own_config(municipality(std::string(kOwn))));
  const config::TextList earlier{"この限りでない"};
  s.parser.exclude_words = &earlier;
  // A blank leftover token, so that the empty list checked below has to come from the preparation
  // clearing it.
  s.parser.exclude_word_tokens.resize(1);
  s.prepare("ただし、この限りでない。");
  // Here the own municipality exists but has no exclusion list, so the earlier pointer is replaced
  // by null; without the municipality it would have stayed.
  EXPECT_EQ(s.parser.exclude_words, nullptr);
  EXPECT_TRUE(s.parser.exclude_word_tokens.empty());
}

// The value an item-subdivision level of a reader gives the label at its
// start, or 0 when the level does not read it.
std::uint64_t read_value(NotationReader& parser, std::size_t level, std::string_view label) {
  const std::u32string chars = numerals::text_util::decode_chars(label);
  // Levels are counted from 1, the reader's order sets from 0.
  const auto* order = parser.orders()[level - 1].match_at(chars, 0);
  // The match must span the whole label, counted in decoded characters; a level that reads just
  // the beginning of it gives 0.
  if (order == nullptr || static_cast<std::size_t>(parser.orders()[level - 1].match_len()) != chars.size()) return 0;
  return order->value();
}

TEST(PrepareParagraph, ItemSeriesOfTheAlternateReaders) {
  enum class Reader { Own, Other };
  struct Case {
    NumberingStyle style;
    Reader reader;
    std::size_t level;
    std::string label;
    std::uint64_t want;
  };
  const std::string bracketed_a = "\xEE\x9A\x9C";  // U+E69C, the bracketed ア glyph
  // イ tells the two series apart: it is second in gojuon order but first in iroha order, where ア
  // comes thirty-sixth. A wanted value of 0 means that the level does not read the label, as with
  // （a） at level 4 of the vertical series.
  const std::vector<Case> cases = {
      {NumberingStyle::Horizontal, Reader::Own, 1, "ア", 1},
      {NumberingStyle::Horizontal, Reader::Own, 1, "イ", 2},
      {NumberingStyle::Horizontal, Reader::Own, 2, "（ア）", 1},
      {NumberingStyle::Horizontal, Reader::Own, 2, "(イ)", 2},
      {NumberingStyle::Horizontal, Reader::Own, 2, bracketed_a, 1},
      {NumberingStyle::Horizontal, Reader::Own, 3, "a", 1},
      {NumberingStyle::Horizontal, Reader::Own, 3, "ｂ", 2},
      {NumberingStyle::Horizontal, Reader::Own, 3, "A", 0},
      {NumberingStyle::Horizontal, Reader::Own, 4, "（a）", 1},
      {NumberingStyle::Horizontal, Reader::Other, 1, "イ", 1},
      {NumberingStyle::Horizontal, Reader::Other, 2, "（１）", 1},
      {NumberingStyle::Horizontal, Reader::Other, 3, "(i)", 1},
      {NumberingStyle::Horizontal, Reader::Other, 3, "（ii）", 2},
      {NumberingStyle::Horizontal, Reader::Other, 4, "（a）", 0},
      // Only Horizontal gives the own-law reader the gojuon series.
      {NumberingStyle::NoneHorizontal, Reader::Own, 1, "イ", 1},
      {NumberingStyle::NoneHorizontal, Reader::Own, 1, "ア", 36},
      {NumberingStyle::NoneHorizontal, Reader::Other, 1, "イ", 1},
      {NumberingStyle::NoneHorizontal, Reader::Own, 4, "（a）", 0},
      {NumberingStyle::Other, Reader::Own, 2, "（２）", 2},
      {NumberingStyle::NoneVertical, Reader::Own, 3, "(iii)", 3},
  };
  // One state for all cases: each preparation replaces what the last one set.
  State s(own_config(municipality(std::string(kOwn))));
  for (const Case& c : cases) {
    s.prepare("第三条", c.style);
    NotationReader& reader = c.reader == Reader::Own ? s.parser.own_law_parser : s.parser.other_law_parser;
    EXPECT_EQ(read_value(reader, c.level, c.label), c.want)
        << c.label << " level " << c.level << " style " << static_cast<int>(c.style);
    // The preparation installs item series in the two alternate readers alone, so the main
    // reader's order sets stay empty.
    for (const auto& set : s.parser.main_parser.orders()) EXPECT_TRUE(set.empty());
  }
}

TEST(PrepareParagraph, ReadersStartFresh) {
  State s(own_config(municipality(std::string(kOwn))));
  s.prepare("第三条", NumberingStyle::Horizontal);
  // These values, set by hand, stand for what a walk may leave in the readers; assigning new
  // readers must wipe them.
  s.parser.main_parser.match_length = 3;
  s.parser.main_parser.is_provision = true;
  s.parser.own_law_parser.limited_length = 2;
  s.prepare("第三条", NumberingStyle::Other);
  EXPECT_EQ(s.parser.main_parser.match_length, 0U);
  EXPECT_FALSE(s.parser.main_parser.is_provision);
  EXPECT_EQ(s.parser.own_law_parser.limited_length, 0U);
  // The horizontal series fills the fourth level and the vertical one leaves it empty, so this
  // shows that nothing of the first preparation's series remains.
  EXPECT_TRUE(s.parser.own_law_parser.orders()[3].empty());
  EXPECT_EQ(s.parser.own_law_parser.orders()[0].match_pos(), -1);
}

// Writes a token list as offset+length pairs parted by spaces, so a case can state a whole list in
// one string: "0+4 6+2" is two tokens, and an empty string is an empty list.
std::string offsets_of(const std::vector<ArticleTextToken>& tokens) {
  std::string s;
  for (const ArticleTextToken& t : tokens)
    s += (s.empty() ? "" : " ") + std::to_string(t.offset) + "+" + std::to_string(t.length);
  return s;
}

TEST(PrepareParagraph, AnnexAndExclusionTokens) {
  struct Case {
    std::string text;
    std::string annexed_tables, forms, appendices, excluded;
    std::vector<Link> links;
  };
  // The exclusion word in the last two cases covers positions 4 to 10. A link 3+3 covers 3 to 5
  // and cuts into it, while 4+7 matches it exactly and leaves the token in place.
  auto link = [](std::uint64_t offset, std::uint64_t length) {
    Link l;
    l.offset = offset;
    l.length = length;
    return l;
  };
  // Numbers count characters: in 別表第一及び様式第二 the table reference takes 0 to 3 and 及び takes 4 and 5,
  // so the form starts at 6.
  const std::vector<Case> cases = {
      {"第三条の規定による。", "", "", "", "", {}},
      {"附表に掲げる", "0+2", "", "", "", {}},
      {"別表第一及び様式第二", "0+4", "6+4", "", "", {}},
      {"書式第三による", "", "0+4", "", "", {}},
      // A form read inside an annexed-table reference is not read again, nor
      // an appendix word inside a form reference.
      {"別表第一号様式による", "0+7", "", "", "", {}},
      {"別記様式第一及び別記", "", "0+6", "8+2", "", {}},
      {"付録第一及び別記", "", "", "0+4 6+2", "", {}},
      {"附属の図。ただし、この限りでない。", "", "", "0+2", "9+7", {}},
      // A link that cuts into an exclusion word keeps it from being a token.
      {"ただし、この限りでない。", "", "", "", "", {link(3, 3)}},
      {"ただし、この限りでない。", "", "", "", "4+7", {link(4, 7)}},
  };
  config::Municipality own = municipality(std::string(kOwn));
  own.exclude_word_list = config::TextList{"この限りでない"};
  State s(own_config(std::move(own)));
  for (const Case& c : cases) {
    // covered_links keeps a span of these links after the call; they stay valid because cases
    // outlives the loop.
    s.prepare(c.text, NumberingStyle::Other, c.links);
    EXPECT_EQ(offsets_of(s.parser.annexed_table_tokens), c.annexed_tables) << c.text;
    // The form finder is given the annexed-table tokens to avoid, and the appendix finder the form
    // tokens, so a wrong list can also upset the one checked after it.
    EXPECT_EQ(offsets_of(s.parser.form_tokens), c.forms) << c.text;
    EXPECT_EQ(offsets_of(s.parser.appendix_tokens), c.appendices) << c.text;
    EXPECT_EQ(offsets_of(s.parser.exclude_word_tokens), c.excluded) << c.text;
  }
}

}  // namespace
}  // namespace law_links::article_text_parser
