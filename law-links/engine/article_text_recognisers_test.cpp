#include "law-links/engine/article_text_recognisers.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "law-links/engine/string_util.hpp"
#include "law-links/engine/tokenizer_test_state.hpp"
#include "law-links/numerals/text_util.hpp"

namespace law_links::article_text_recognisers {
namespace {

using article_notation::NotationReader;
using tokenizer_test::prepared;
using tokenizer_test::Settings;
using tokenizer_test::State;
using tokenizer_test::Text;

// What a token should look like; an empty type means no token.
struct Want {
  std::optional<TokenKind> type;
  std::uint64_t length = 0, linked = 0;
  std::string detail;  // the detail's key text; empty when it has none
  std::optional<PositionKind> use;
  std::optional<LawPart> part;
};

std::string shown(const std::optional<ArticleTextToken>& t) {
  if (!t) return "none";
  std::string s = std::string(name_of(t->token_type)) + "/" + std::string(name_of(t->process_type)) + " " + std::to_string(t->offset) + "+" +
                  std::to_string(t->length) + "/" + std::to_string(t->linked_length);
  if (t->position_detail) s += " [" + t->position_detail->to_text() + "]";
  if (t->position_kind) s += " " + std::string(name_of(*t->position_kind));
  if (t->law_part) s += " " + std::string(name_of(*t->law_part));
  return s;
}

std::string shown(const Want& w, std::size_t pos) {
  if (!w.type) return "none";
  ArticleTextToken t;
  t.token_type = *w.type;
  t.process_type = t.token_type == TokenKind::Supplementary ? TokenKind::Position : t.token_type;
  if (t.token_type == TokenKind::PlainText || t.token_type == TokenKind::OpenParen ||
      t.token_type == TokenKind::CloseParen)
    t.process_type = TokenKind::None;
  t.offset = pos;
  t.length = w.length;
  t.linked_length = w.linked;
  if (!w.detail.empty()) {
    numerals::position_key::PositionDetail d;
    if (w.use == PositionKind::Heading) {
      numerals::position_key::HeadingDetail h;
      EXPECT_TRUE(h.parse(w.detail)) << w.detail;
      d.value = h;
    } else {
      numerals::position_key::FullProvisionDetail j;
      EXPECT_TRUE(j.parse(w.detail)) << w.detail;
      d.value = j;
    }
    t.position_detail = d;
  }
  t.position_kind = w.use;
  t.law_part = w.part;
  return shown(std::optional<ArticleTextToken>(t));
}

constexpr auto kProvision = PositionKind::Provision;
constexpr auto kHeading = PositionKind::Heading;
constexpr auto kMainProvisions = LawPart::MainProvisions;
constexpr auto kOriginalSupplementary = LawPart::OriginalSupplementary;

Want pos_token(std::uint64_t length, std::uint64_t linked, std::string detail, PositionKind use = kProvision) {
  return {TokenKind::Position, length, linked, std::move(detail), use, kMainProvisions};
}

struct NotationCase {
  std::string text;
  std::size_t pos;
  Settings settings;
  std::vector<ArticleTextToken> exclusions;
  Want want;
};

TEST(ArticleTextRecognisers, PositionKeyPlain) {
  Settings down_to_article;
  down_to_article.provision_level = "JOU";
  Settings down_to_part;
  down_to_part.heading_level = "HEN";
  const std::string spaces(70, ' ');
  const std::vector<NotationCase> cases = {
      {"第三条の規定", 0, {}, {}, pos_token(3, 3, "3.0.0.0-0.0-0.0.0-0-0-0-0")},
      {"第三条の二第二項の規定", 0, {}, {}, pos_token(8, 8, "3.2.0.0-2.0-0.0.0-0-0-0-0")},
      {"及び第三条第二項第一号に", 2, {}, {}, pos_token(9, 9, "3.0.0.0-2.0-1.0.0-0-0-0-0")},
      {"第二章第三節の規定", 0, {}, {}, pos_token(6, 6, "0.0.0-2.0.0-3.0.0-0.0-0.0", kHeading)},
      // The each-item suffix joins only a notation linked to its end.
      {"第三条各号に", 0, {}, {}, pos_token(5, 5, "3.0.0.0-0.0-0.0.0-0-0-0-0")},
      {"第三条第二項各号", 0, down_to_article, {}, pos_token(6, 3, "3.0.0.0-0.0-0.0.0-0-0-0-0")},
      {"第二章", 0, down_to_part, {}, pos_token(3, 0, "0.0.0-0.0.0-0.0.0-0.0-0.0", kHeading)},
      // The plain candidate stops at kana: the item label is not read.
      {"第一号イに", 0, {}, {}, pos_token(3, 3, "0.0.0.0-0.0-1.0.0-0-0-0-0")},
      // The candidate ends before the next exclusion word.
      {"第三条第二項", 0, {}, {prepared(3, 3)}, pos_token(3, 3, "3.0.0.0-0.0-0.0.0-0-0-0-0")},
      // The first exclusion token that starts at or after the position.
      {"及び第三条第二項第一号", 2, {}, {prepared(0, 2), prepared(8, 3), prepared(10, 1)},
       pos_token(6, 6, "3.0.0.0-2.0-0.0.0-0-0-0-0")},
      // Long candidates: blanks before the number, and a lower level beyond
      // the first prefix the reader is given.
      {"第" + spaces + "三条第二項", 0, {}, {}, pos_token(76, 76, "3.0.0.0-2.0-0.0.0-0-0-0-0")},
      {"第三条" + spaces + "第二項規定規定", 0, {}, {}, pos_token(76, 76, "3.0.0.0-2.0-0.0.0-0-0-0-0")},
      {"第三条" + spaces + "規定", 0, {}, {}, pos_token(3, 3, "3.0.0.0-0.0-0.0.0-0-0-0-0")},
      {"第", 0, {}, {}, {}},
      {"第第第三条", 0, {}, {}, {}},
      {"第一第二条", 0, {}, {}, {}},
      {"第三の規定", 0, {}, {}, {}},
      {"三条", 0, {}, {}, {}},
      {"次第三条", 0, {}, {}, {}},
      {"第三条", 3, {}, {}, {}},
  };
  for (const auto& c : cases) {
    State s(c.settings);
    s.parser.exclude_word_tokens = c.exclusions;
    const Text t(c.text);
    EXPECT_EQ(shown(pos_key(s.parser, t.view(), c.pos, t.offsets, false, false)), shown(c.want, c.pos))
        << c.text << " at " << c.pos;
  }
}

// pos_key at 0 against the readers run over the whole candidates: the
// tokenizer gives its readers only prefixes of a candidate, and the result
// must not change. Texts hold no stray "）" and no exclusion word.
void expect_as_whole(State& s, const std::string& text, bool alternate) {
  const Text t(text);
  const auto got = pos_key(s.parser, t.view(), 0, t.offsets, alternate, false);

  std::size_t run = 0;  // the plain candidate: kanji-like characters and の / ノ
  while (run < t.chars()) {
    const auto c = numerals::text_util::char_at(text, t.offsets[run]).cp;
    if (c != U'の' && c != U'ノ' && utils::string_util::kana_class(c) != 2) break;
    ++run;
  }
  NotationReader main;
  const bool main_found = main.parse(std::string_view(text).substr(0, t.offsets[run]), ProvisionLevel::None,
                                     HeadingLevel::None) &&
                          main.match_start == 0 && main.match_length > 0;
  if (!alternate) {
    ASSERT_EQ(got.has_value(), main_found) << text;
    if (!got) return;
    ArticleTextToken want;
    want.length = want.linked_length = main.match_length;
    article_text_helpers::extend_by_suffix(text, want, {"各号"}, t.offsets);
    EXPECT_EQ(got->length, want.length) << text;
    EXPECT_EQ(got->linked_length, main.limited_length) << text;
    ASSERT_TRUE(got->position_detail) << text;
    EXPECT_EQ(got->position_detail->to_text(), main.detail.to_text()) << text;
    return;
  }
  NotationReader alt;
  tokenizer_test::set_item_series(alt);
  if (!main_found || !alt.parse(text, ProvisionLevel::None, HeadingLevel::None) || alt.match_length <= main.match_length) {
    EXPECT_FALSE(got) << text;
    return;
  }
  const std::size_t linked = alt.match_start + alt.limited_length;
  const std::string_view after = article_text_helpers::rest_from(text, t.offsets, linked);
  bool follows = after.empty();
  for (std::string_view w : {"に", "及", "の", "ノ", "、", "（", "\u3000"}) follows = follows || after.starts_with(w);
  ASSERT_EQ(got.has_value(), follows) << text;
  if (!got) return;
  EXPECT_EQ(got->length, alt.match_start + alt.match_length) << text;
  EXPECT_EQ(got->linked_length, linked) << text;
  if (main.is_provision && alt.is_provision) {
    ASSERT_TRUE(got->position_detail) << text;
    EXPECT_EQ(got->position_detail->to_text(), alt.detail.to_text()) << text;
  }
}

// Texts starting with 第 made of notation pieces, runs of blanks of any
// length up to 80, and, with `words`, kana that end the plain candidate,
// item labels and follower words.
std::string generated_text(std::mt19937& rng, bool words) {
  static const std::vector<std::string> kPieces = {"第", "三", "十", "一", "２", "百", "条", "項", "号",
                                                   "章", "節", "の", "ノ", "規定", "、"};
  static const std::vector<std::string> kWords = {"イ", "ロ", "（１）", "に", "及び"};
  std::string text = "第";
  const std::size_t count = 1 + rng() % 60;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t pick = rng() % (kPieces.size() + 2 + (words ? kWords.size() : 0));
    if (pick < kPieces.size()) {
      text += kPieces[pick];
    } else if (pick < kPieces.size() + 2) {
      const std::size_t blanks = 1 + rng() % 80;
      for (std::size_t i = 0; i < blanks; ++i) text += pick == kPieces.size() ? " " : "\u3000";
    } else {
      text += kWords[pick - kPieces.size() - 2];
    }
  }
  return text;
}

TEST(ArticleTextRecognisers, PositionKeyReadsAsTheWholeCandidate) {
  State s;
  tokenizer_test::set_item_series(s.parser.own_law_parser);
  // Every part of a notation, and what the reader looks at after it, placed
  // across the ends of the prefixes the reader is given.
  const std::vector<std::pair<std::string, std::string>> around = {
      {"第三条", "第二項"},   {"第三条", "第十二万三千四百五十六項"}, {"第三条の", "二第一号"},
      {"第三条", "の二"},     {"第一号", "イ（１）に"},               {"第一号イ", "（１）"},
      {"第二章", "第三節の"}, {"第", "三条第二項"},                   {"第三条", "規定"},
  };
  for (const auto& [head, tail] : around) {
    for (std::size_t blanks = 40; blanks < 140; ++blanks) {
      const std::string text = head + std::string(blanks, ' ') + tail;
      expect_as_whole(s, text, false);
      expect_as_whole(s, text, true);
    }
  }
  std::mt19937 rng(31);
  for (int n = 0; n < 4000; ++n) {
    const bool words = n % 2 == 0;
    expect_as_whole(s, generated_text(rng, words), words);
  }
}

struct AlternateCase {
  std::string text;
  bool other_law;
  bool series_on_other;  // the item series is on the other-law reader (else the own-law one)
  Settings settings;
  Want want;
};

TEST(ArticleTextRecognisers, PositionKeyAlternate) {
  Settings down_to_item;
  down_to_item.provision_level = "GOU";
  const std::vector<AlternateCase> cases = {
      {"第一号イ及びロ", false, false, {}, pos_token(4, 4, "0.0.0.0-0.0-1.0.0-1-0-0-0")},
      {"第一号イ（２）に", false, false, {}, pos_token(7, 7, "0.0.0.0-0.0-1.0.0-1-2-0-0")},
      {"第三条第一号イ", false, false, {}, pos_token(7, 7, "3.0.0.0-0.0-1.0.0-1-0-0-0")},
      {"第一号イ各号", false, false, {}, {}},  // 各号 is no follower word
      {"第一号イの規定", false, false, {}, pos_token(4, 4, "0.0.0.0-0.0-1.0.0-1-0-0-0")},
      {"第一号イ\u3000", false, false, {}, pos_token(4, 4, "0.0.0.0-0.0-1.0.0-1-0-0-0")},
      // Under the limit Item the linked text ends before the label, and a
      // label is no follower word.
      {"第一号イに", false, false, down_to_item, {}},
      {"第一号イ規定", false, false, {}, {}},  // no follower word
      {"第一号に", false, false, {}, {}},      // nothing read beyond the plain reading
      {"第一号イ及びロ", true, false, {}, {}},  // the other-law reader has no series
      {"第一号イ及びロ", true, true, {}, pos_token(4, 4, "0.0.0.0-0.0-1.0.0-1-0-0-0")},
      // A "）" closing nothing is left out of the reading and stays covered.
      {"第一号）イに", false, false, {}, pos_token(5, 5, "0.0.0.0-0.0-1.0.0-1-0-0-0")},
      // A heading notation keeps the plain reading's detail.
      {"第二章ﾉ二に", false, false, {}, pos_token(5, 5, "0.0.0-2.0.0-0.0.0-0.0-0.0", kHeading)},
      {"三号イ", false, false, {}, {}},
  };
  for (const auto& c : cases) {
    State s(c.settings);
    tokenizer_test::set_item_series(c.series_on_other ? s.parser.other_law_parser : s.parser.own_law_parser);
    const Text t(c.text);
    EXPECT_EQ(shown(pos_key(s.parser, t.view(), 0, t.offsets, true, c.other_law)), shown(c.want, 0)) << c.text;
  }
}

TEST(ArticleTextRecognisers, SupplementaryReference) {
  const std::vector<std::pair<std::string, Want>> cases = {
      {"附則第二条の規定", {TokenKind::Supplementary, 5, 5, "2.0.0.0-0.0-0.0.0-0-0-0-0", kProvision, kOriginalSupplementary}},
      {"附則第二条各号", {TokenKind::Supplementary, 7, 7, "2.0.0.0-0.0-0.0.0-0-0-0-0", kProvision, kOriginalSupplementary}},
      {"附則第三章", {TokenKind::Supplementary, 5, 5, "0.0.0-3.0.0-0.0.0-0.0-0.0", kHeading, kOriginalSupplementary}},
      {"附則", {}},
      {"附則の規定", {}},
      {"附則三条", {}},
  };
  for (const auto& [text, want] : cases) {
    State s;
    const Text t(text);
    EXPECT_EQ(shown(supplementary(s.parser, t.view(), 0, t.offsets, false, false)), shown(want, 0)) << text;
  }
  // Alternate mode reads the item labels after the inner notation.
  State s;
  tokenizer_test::set_item_series(s.parser.own_law_parser);
  const Text t("附則第一号イに");
  EXPECT_EQ(shown(supplementary(s.parser, t.view(), 0, t.offsets, true, false)),
            shown(Want{TokenKind::Supplementary, 6, 6, "0.0.0.0-0.0-1.0.0-1-0-0-0", kProvision, kOriginalSupplementary}, 0));
}

// The first link in list order covers a position, whether the links are
// looked up one by one or through the table the preparation makes.
TEST(ArticleTextRecognisers, LinkParsedText) {
  auto link = [](std::size_t offset, std::size_t length, std::string name) {
    Link l;
    l.offset = offset;
    l.length = length;
    l.law_title = std::move(name);
    return l;
  };
  // 地方自治法 (2+5), one character inside it, then a link that starts before
  // the first and overlaps it, and one past the end of the text.
  const Text t("及び地方自治法第二条", {link(2, 5, "a"), link(3, 1, "b"), link(0, 3, "c"), link(8, 9, "d")});
  const std::vector<std::pair<std::size_t, std::string>> want = {
      {0, "c 0+3"}, {1, "c 1+3"}, {2, "a 2+5"}, {3, "a 3+5"}, {6, "a 6+5"}, {7, ""}, {8, "d 8+9"}, {9, "d 9+9"},
  };
  for (const bool prepared : {false, true}) {
    State s;
    if (prepared) s.parser.prepare_paragraph(t.view(), NumberingStyle::Other);
    for (const auto& [pos, expected] : want) {
      const auto got = link_parsed_text(s.parser, t.view(), pos, t.offsets);
      std::string seen;
      if (got) {
        ASSERT_TRUE(got->law_link);
        EXPECT_EQ(got->token_type, TokenKind::LinkedText);
        seen = got->law_link->law_title + " " + std::to_string(got->offset) + "+" + std::to_string(got->length);
      }
      EXPECT_EQ(seen, expected) << "position " << pos << (prepared ? ", prepared" : "");
    }
  }
}

TEST(ArticleTextRecognisers, QuotedText) {
  const std::vector<std::tuple<std::string, std::size_t, std::string>> cases = {
      {"「第三条」の規定", 0, "OTHER_TEXT/NONE 0+5/5"},
      {"前に「甲「乙」丙」丁", 2, "OTHER_TEXT/NONE 2+7/7"},
      {"「第三条の規定", 0, "OTHER_TEXT/NONE 0+7/7"},     // unclosed: to the end
      {"「甲「乙」丙", 0, "OTHER_TEXT/NONE 0+6/6"},      // nested and never closed
      {"甲」「乙」", 2, "OTHER_TEXT/NONE 2+3/3"},
      {"」第三条", 0, "none"},
      {"第三条", 0, "none"},
  };
  const State s;
  for (const auto& [text, pos, want] : cases) {
    const Text t(text);
    EXPECT_EQ(shown(quoted_text(s.parser, t.view(), pos, t.offsets)), want) << text;
  }
}

TEST(ArticleTextRecognisers, ParenProvisoPlainText) {
  Settings linked;
  linked.suffix_joins_link = true;
  struct Case {
    std::string text;
    std::size_t pos;
    Settings settings;
    std::string paren, proviso, other;
  };
  const std::vector<Case> cases = {
      {"（甲）", 0, {}, "PAREN_START/NONE 0+1/1", "none", "OTHER_TEXT/NONE 0+1/1"},
      {"（甲）", 2, {}, "PAREN_END/NONE 2+1/1", "none", "OTHER_TEXT/NONE 2+1/1"},
      {"(甲)", 0, {}, "none", "none", "OTHER_TEXT/NONE 0+1/1"},
      {"ただし書の規定", 0, {}, "none", "TADASHIGAKI/TADASHIGAKI 0+4/0 Honsoku", "OTHER_TEXT/NONE 0+1/1"},
      {"ただし書の規定", 0, linked, "none", "TADASHIGAKI/TADASHIGAKI 0+4/4 Honsoku", "OTHER_TEXT/NONE 0+1/1"},
      // The empty suffix word ends the word search before 前段: it is read
      // as a part of an article all the same, without joining the link.
      {"前段", 0, linked, "none", "TADASHIGAKI/TADASHIGAKI 0+2/0 Honsoku", "OTHER_TEXT/NONE 0+1/1"},
      {"の表", 0, linked, "none", "TADASHIGAKI/TADASHIGAKI 0+2/0 Honsoku", "OTHER_TEXT/NONE 0+1/1"},
      {"列記以外の部分", 0, {}, "none", "TADASHIGAKI/TADASHIGAKI 0+7/0 Honsoku", "OTHER_TEXT/NONE 0+1/1"},
      // The parts of an article the configuration does not list: one word
      // each, never joining the link.
      {"各号列記以外の部分の規定", 0, linked, "none", "TADASHIGAKI/TADASHIGAKI 0+9/0 Honsoku", "OTHER_TEXT/NONE 0+1/1"},
      {"本文及び", 0, linked, "none", "TADASHIGAKI/TADASHIGAKI 0+2/0 Honsoku", "OTHER_TEXT/NONE 0+1/1"},
      {"後段から", 0, {}, "none", "TADASHIGAKI/TADASHIGAKI 0+2/0 Honsoku", "OTHER_TEXT/NONE 0+1/1"},
      {"柱書きないし", 0, {}, "none", "TADASHIGAKI/TADASHIGAKI 0+3/0 Honsoku", "OTHER_TEXT/NONE 0+1/1"},
      {"但し書", 0, {}, "none", "TADASHIGAKI/TADASHIGAKI 0+3/0 Honsoku", "OTHER_TEXT/NONE 0+1/1"},
      {"本則", 0, {}, "none", "none", "OTHER_TEXT/NONE 0+1/1"},
      {"の表", 2, {}, "none", "none", "none"},
      {"", 0, {}, "none", "none", "none"},
  };
  for (const auto& c : cases) {
    const State s(c.settings);
    const Text t(c.text);
    EXPECT_EQ(shown(paren(s.parser, t.view(), c.pos, t.offsets)), c.paren) << c.text;
    EXPECT_EQ(shown(proviso(s.parser, t.view(), c.pos, t.offsets, s.parser.suffix_words)), c.proviso)
        << c.text;
    EXPECT_EQ(shown(other_text(s.parser, t.view(), c.pos, t.offsets)), c.other) << c.text;
  }
}

ArticleTextToken previous(TokenKind type, std::optional<PositionKind> use, std::string detail,
                          std::optional<ProvisionLevel> level = std::nullopt) {
  ArticleTextToken t = prepared(0, 4, type);
  t.position_kind = use;
  t.provision_level = level;
  if (!detail.empty()) {
    numerals::position_key::FullProvisionDetail j;
    EXPECT_TRUE(j.parse(detail)) << detail;
    t.position_detail = numerals::position_key::PositionDetail{j};
  }
  return t;
}

TEST(ArticleTextRecognisers, ItemContinuation) {
  const std::string item = "0.0.0.0-0.0-1.0.0-1-0-0-0";
  const std::string article = "3.0.0.0-0.0-0.0.0-0-0-0-0";
  const Want ro{TokenKind::Position, 1, 1, "0.0.0.0-0.0-0.0.0-2-0-0-0", kProvision, kMainProvisions};
  const Want ro_paren{TokenKind::Position, 4, 4, "0.0.0.0-0.0-0.0.0-2-1-0-0", kProvision, kMainProvisions};
  Settings down_to_item;
  down_to_item.provision_level = "GOU";
  Settings down_to_subitem1;
  down_to_subitem1.provision_level = "GOU_SAIBUN1";
  ArticleTextToken conn = prepared(4, 2, TokenKind::Conjunction);
  conn.inherited_token_index = 0;
  ArticleTextToken lone_conn = conn;
  lone_conn.inherited_token_index = -1;
  struct Case {
    std::string text;
    std::size_t pos;
    std::vector<ArticleTextToken> tokens;
    Settings settings;
    Want want;
  };
  const std::vector<Case> cases = {
      {"第一号イ及びロ", 6, {previous(TokenKind::Position, kProvision, item)}, {}, ro},
      {"第一号イ及びロ（１）に", 6, {previous(TokenKind::Position, kProvision, item)}, {}, ro_paren},
      {"第一号イ及びロ（１）に", 6, {previous(TokenKind::Position, kProvision, item)}, down_to_subitem1,
       {TokenKind::Position, 4, 1, "0.0.0.0-0.0-0.0.0-2-0-0-0", kProvision, kMainProvisions}},
      {"第一号イ及びロ", 6, {previous(TokenKind::Supplementary, kProvision, "")}, {}, ro},
      {"第一号イ及びロ", 6, {previous(TokenKind::Position, kProvision, item), conn}, {}, ro},
      {"前各号イ及びロ", 6, {previous(TokenKind::Previous, kProvision, "", ProvisionLevel::Item)}, {}, ro},
      {"同号イ及びロ", 5, {previous(TokenKind::SameProvision, std::nullopt, "")}, {}, ro},
      // Nothing to continue: an article, a paragraph-level relative word, a
      // conjunction that names no antecedent, a heading notation, a range word.
      {"第三条及びロ", 5, {previous(TokenKind::Position, kProvision, article)}, {}, {}},
      {"前項イ及びロ", 5, {previous(TokenKind::Previous, kProvision, "", ProvisionLevel::Paragraph)}, {}, {}},
      {"第一号イ及びロ", 6, {previous(TokenKind::Position, kProvision, item), lone_conn}, {}, {}},
      {"第一号イ及びロ", 6, {previous(TokenKind::Position, kHeading, "")}, {}, {}},
      {"第一号イ及びロ", 6, {previous(TokenKind::RangeFrom, std::nullopt, "")}, {}, {}},
      // Labels read but none recorded under the limit Item.
      {"第一号イ及びロ", 6, {previous(TokenKind::Position, kProvision, item)}, down_to_item, {}},
      {"第一号イ及び規定", 6, {previous(TokenKind::Position, kProvision, item)}, {}, {}},
      {"第一号イ及びロ", 6, {}, {}, {}},
      {"第一号イ及びロ", 7, {previous(TokenKind::Position, kProvision, item)}, {}, {}},  // at the end
  };
  for (const auto& c : cases) {
    State s(c.settings);
    tokenizer_test::set_item_series(s.parser.own_law_parser);
    const Text t(c.text);
    const std::size_t prev = c.tokens.empty() ? 0 : c.tokens.size() - 1;
    EXPECT_EQ(shown(item_continuation(s.parser, t.view(), c.pos, t.offsets, prev, false, c.tokens)),
              shown(c.want, c.pos))
        << c.text << " after " << (c.tokens.empty() ? std::string_view("nothing") : name_of(c.tokens.back().token_type));
  }
  // The other-law reader is used when asked for.
  State s;
  tokenizer_test::set_item_series(s.parser.own_law_parser);
  const Text t("第一号イ及びロ");
  const std::vector<ArticleTextToken> tokens = {previous(TokenKind::Position, kProvision, item)};
  EXPECT_FALSE(item_continuation(s.parser, t.view(), 6, t.offsets, 0, true, tokens));
  tokenizer_test::set_item_series(s.parser.other_law_parser);
  EXPECT_TRUE(item_continuation(s.parser, t.view(), 6, t.offsets, 0, true, tokens));
}

}  // namespace
}  // namespace law_links::article_text_recognisers
