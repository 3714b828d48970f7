#include "law-links/engine/article_text_tokenizer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "law-links/engine/article_text_recognisers.hpp"
#include "law-links/engine/tokenizer_test_state.hpp"

namespace law_links::article_text_tokenizer {
namespace {

using tokenizer_test::prepared;
using tokenizer_test::Settings;
using tokenizer_test::State;
using tokenizer_test::Text;

// The tokens of a walk over the whole text with the merged pass, each as
// "TYPE length/linked".
std::vector<std::string> walk(State& s, const Text& t) {
  std::vector<std::string> out;
  for (std::size_t p = 0; p < t.chars();) {
    const auto token = next_token_merged(s.parser, t.view(), p, t.offsets);
    if (!token) {
      out.push_back("none at " + std::to_string(p));
      break;
    }
    EXPECT_EQ(token->offset, p) << t.text;
    EXPECT_GE(token->length, 1u) << t.text << " at " << p;
    out.push_back(std::string(name_of(token->token_type)) + " " + std::to_string(token->length) + "/" +
                  std::to_string(token->linked_length));
    p += token->length;
  }
  return out;
}

Link law_link(std::uint64_t offset, std::uint64_t length) {
  Link l;
  l.link_type = LinkType::LawTitle;
  l.offset = offset;
  l.length = length;
  return l;
}

struct WalkCase {
  std::string name;
  Text text;
  Settings settings;
  std::vector<std::string> want;
};

TEST(ArticleTextTokenizer, Walks) {
  Settings vertical;
  vertical.style = NumberingStyle::NoneVertical;
  Settings foreign;
  foreign.own_municipality = false;
  const std::vector<WalkCase> cases = {
      {"range, relative words, conjunctions, parentheses and a proviso",
       Text("第三条から第五条までの規定は、前条又は同法第十条（ただし書を除く。）による。"),
       {},
       {"POS_KEY 3/3", "CONN_WORD_FROM 2/2", "POS_KEY 3/3", "CONN_WORD_TO 2/2", "OTHER_TEXT 5/5",
        "RELATE_POS_KEY_PREV 2/2", "CONN_WORD 2/2", "RELATE_POS_KEY_DOU_HOU 2/2", "POS_KEY 3/3", "PAREN_START 1/1",
        "TADASHIGAKI 4/0", "OTHER_TEXT 4/4", "PAREN_END 1/1", "OTHER_TEXT 4/4"}},
      {"a quotation hides its references and merges with the plain text after it",
       Text("「第三条」の規定"),
       {},
       {"OTHER_TEXT 8/8"}},
      {"an unclosed quotation swallows the rest", Text("甲は「第三条及び前条"), {}, {"OTHER_TEXT 10/10"}},
      {"supplementary provisions and each item", Text("附則第二条及び第三条各号"), {},
       {"FUSOKU 5/5", "CONN_WORD 2/2", "POS_KEY 5/5"}},
      {"附則 without a notation falls through", Text("附則の規定"), {}, {"OTHER_TEXT 5/5"}},
      {"a link already found",
       Text("地方自治法第二条", {law_link(0, 5)}),
       {},
       {"LINK_PARSED_TEXT 5/5", "POS_KEY 3/3"}},
      {"plain text runs up to a link and on after it",
       Text("甲乙地方自治法丙丁地方税法", {law_link(2, 5), law_link(9, 4)}),
       {},
       {"OTHER_TEXT 2/2", "LINK_PARSED_TEXT 5/5", "OTHER_TEXT 2/2", "LINK_PARSED_TEXT 4/4"}},
      {"half-width parentheses are plain text", Text("(第三条)"), {}, {"OTHER_TEXT 1/1", "POS_KEY 3/3", "OTHER_TEXT 1/1"}},
      {"styles without relative wording", Text("前条及び同条"), vertical,
       {"OTHER_TEXT 2/2", "CONN_WORD 2/2", "RELATE_POS_KEY_DOU_JOU 2/2"}},
      // Without the configuration's own municipality there are no
      // conjunctions, same-law words or suffix words; the rest is read, the
      // parts of an article among it.
      {"no municipality of its own", Text("前条又は同法第十条ただし書"), foreign,
       {"RELATE_POS_KEY_PREV 2/2", "OTHER_TEXT 4/4", "POS_KEY 3/3", "TADASHIGAKI 4/0"}},
      // 各号 before 列記以外の部分 is part of that word, not the each-item
      // suffix of the reference.
      {"各号列記以外の部分 after an article, 同条 and 前項", Text("第五条第二項各号列記以外の部分、同条各号列記以外の部分及び前項各号"), {},
       {"POS_KEY 6/6", "TADASHIGAKI 9/0", "OTHER_TEXT 1/1", "RELATE_POS_KEY_DOU_JOU 2/2", "TADASHIGAKI 9/0", "CONN_WORD 2/2",
        "RELATE_POS_KEY_PREV 4/4"}},
  };
  for (const auto& c : cases) {
    State s(c.settings);
    EXPECT_EQ(walk(s, c.text), c.want) << c.name;
  }
}

TEST(ArticleTextTokenizer, PreparedTokensComeFirst) {
  // この限りでない (7 characters) is an exclusion word and a link; the
  // annex lists are told apart by the lengths of their tokens at 別表第一.
  const std::vector<Link> links = {law_link(0, 7)};
  State s;
  s.parser.exclude_word_tokens = {prepared(0, 7)};
  s.parser.annexed_table_tokens = {prepared(7, 4, TokenKind::Position)};
  s.parser.form_tokens = {prepared(7, 3, TokenKind::Position)};
  s.parser.appendix_tokens = {prepared(7, 2, TokenKind::Position)};
  const Text linked("この限りでない別表第一", links);
  const Text plain("この限りでない別表第一");
  EXPECT_EQ(walk(s, linked), (std::vector<std::string>{"OTHER_TEXT 7/7", "POS_KEY 4/4"}));
  s.parser.exclude_word_tokens.clear();
  EXPECT_EQ(walk(s, linked), (std::vector<std::string>{"LINK_PARSED_TEXT 7/7", "POS_KEY 4/4"}));
  s.parser.annexed_table_tokens.clear();
  EXPECT_EQ(walk(s, plain), (std::vector<std::string>{"OTHER_TEXT 7/7", "POS_KEY 3/3", "OTHER_TEXT 1/1"}));
  s.parser.form_tokens.clear();
  EXPECT_EQ(walk(s, plain), (std::vector<std::string>{"OTHER_TEXT 7/7", "POS_KEY 2/2", "OTHER_TEXT 2/2"}));
  // A link comes before the annex tokens.
  const Text annex_link("この限りでない別表第一", {law_link(7, 4)});
  EXPECT_EQ(walk(s, annex_link), (std::vector<std::string>{"OTHER_TEXT 7/7", "LINK_PARSED_TEXT 4/4"}));
  // Inside a link the token runs from the position with the link's length.
  const auto inside = next_token(s.parser, annex_link.view(), 9, annex_link.offsets);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->offset, 9u);
  EXPECT_EQ(inside->length, 4u);
}

// The lists the paragraph preparation fills are searched by position; the
// token handed out is the first of its list that covers the position.
TEST(ArticleTextTokenizer, PreparedListsOfAParagraph) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "別表第一及び様式第二号による。ただし、この限りでない。付録第三を見よ。";
  const Text t(text);
  State s;
  s.parser.prepare_paragraph(t.view(), NumberingStyle::Other);
  ASSERT_EQ(s.parser.exclude_word_tokens.size(), 20u);
  ASSERT_FALSE(s.parser.annexed_table_tokens.empty());
  for (std::size_t p = 0; p < t.chars(); ++p) {
    std::optional<ArticleTextToken> want;
    for (const auto* list : {&s.parser.exclude_word_tokens, &s.parser.annexed_table_tokens, &s.parser.form_tokens,
                             &s.parser.appendix_tokens}) {
      if ((want = article_text_helpers::find_prepared_token(p, *list))) break;
    }
    if (!want) continue;
    const auto got = next_token(s.parser, t.view(), p, t.offsets);
    ASSERT_TRUE(got) << p;
    EXPECT_EQ(got->offset, want->offset) << p;
    EXPECT_EQ(got->length, want->length) << p;
    EXPECT_EQ(got->token_type, want->token_type) << p;
  }
}

// The item series the preparation gives the own-law reader follow the
// heading style: イ is the first iroha label and the second gojuon one.
TEST(ArticleTextTokenizer, ReReadingWithThePreparedSeries) {
  const Text t("第一号イ及びロ");
  for (const auto& [style, label] : {std::pair{NumberingStyle::Other, 1}, std::pair{NumberingStyle::Horizontal, 2}}) {
    State s;
    s.parser.prepare_paragraph(t.view(), style);
    const auto got = article_text_recognisers::pos_key(s.parser, t.view(), 0, t.offsets, true, false);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->length, 4u);
    ASSERT_TRUE(got->position_detail && got->position_detail->provision());
    EXPECT_EQ(got->position_detail->provision()->subitem1, static_cast<std::uint64_t>(label));
  }
}

TEST(ArticleTextTokenizer, EveryPositionGivesAToken) {
  State s;
  for (const std::string text : {"第三条の二第二項", "「（前条）」", "附則第一条", "a"}) {
    const Text t(text);
    for (std::size_t p = 0; p < t.chars(); ++p) {
      const auto token = next_token(s.parser, t.view(), p, t.offsets);
      ASSERT_TRUE(token) << text << " at " << p;
      EXPECT_EQ(token->offset, p);
      EXPECT_GE(token->length, 1u);
    }
  }
  const Text empty("");
  EXPECT_FALSE(next_token(s.parser, empty.view(), 0, empty.offsets));
  EXPECT_FALSE(next_token_merged(s.parser, empty.view(), 0, empty.offsets));
}

TEST(ArticleTextTokenizer, MergedRunLengths) {
  State s;
  // A run of plain characters is one token; the proviso word after it ends
  // the run and is asked for again at its own position.
  const Text t("甲乙丙ただし書");
  const auto run = next_token_merged(s.parser, t.view(), 0, t.offsets);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->length, 3u);
  EXPECT_EQ(run->linked_length, 3u);
  const auto proviso = next_token_merged(s.parser, t.view(), 3, t.offsets);
  ASSERT_TRUE(proviso);
  EXPECT_EQ(proviso->token_type, TokenKind::Proviso);
}

TEST(ArticleTextTokenizer, LongInputs) {
  State s;
  {
    std::string ordinal_marks;
    for (int i = 0; i < 100000; ++i) ordinal_marks += "第";
    EXPECT_EQ(walk(s, Text(ordinal_marks)), (std::vector<std::string>{"OTHER_TEXT 100000/100000"}));
  }
  {
    std::string articles;
    for (int i = 0; i < 5000; ++i) articles += "第一条";
    const auto tokens = walk(s, Text(articles));
    EXPECT_EQ(tokens.size(), 5000u);
    EXPECT_EQ(std::count(tokens.begin(), tokens.end(), "POS_KEY 3/3"), 5000);
  }
}

}  // namespace
}  // namespace law_links::article_text_tokenizer
