/*
 * Runs short statute texts through the notation reader and compares kind, key text, start and
 * length with tables of expected results. The first test uses PositionNotationParser and then
 * read_notation with default options. The second calls read_notation alone, with the pre-scan and
 * the labels after articles switched off and with level limits set. Both take their subdivision
 * patterns from level_patterns. Expected positions count characters, so 第三条 has length 3.
 */
#include "law-links/numerals/position_notation.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "law-links/numerals/glyph_series.hpp"

namespace numerals::position_notation {
namespace {

using position_key::HeadingDetail;
using position_key::FullProvisionDetail;
using order_series::IrohaKataOrder;
using order_series::OrderStyle;
using order_series::style_code;
using order_pattern::CaseRule;

// The subdivision labels a case configures. Both non-empty choices fill level 1, only the last
// fills level 2, and levels 3 and 4 stay empty throughout.
enum Sets { kNoSets, kIroha, kIrohaAndParenNumbers };

// Level 1 (index 0): iroha katakana written bare; level 2: numbers in
// full-width parentheses.
std::vector<OrderPattern> level_patterns(Sets sets, int level) {
  std::vector<OrderPattern> out;
  if (level == 0 && sets != kNoSets) {
    out.push_back(OrderPattern::with_affixes(std::make_unique<IrohaKataOrder>(), 3, style_code(OrderStyle::Bare),
                                             CaseRule::Either));
  }
  if (level == 1 && sets == kIrohaAndParenNumbers) {
    out.push_back(OrderPattern::with_affixes(std::make_unique<glyph_series::NumberOrder>(), 3,
                                             style_code(OrderStyle::FullWidthParen), CaseRule::Either));
  }
  return out;
}

// Builds new sets on each call, because read_notation records the last match in the sets it is
// given and shared ones would carry it into the next case.
std::array<OrderPatternSet, 4> pattern_sets(Sets sets) {
  std::array<OrderPatternSet, 4> orders;
  for (int level = 0; level < 4; ++level) orders[level].replace(level_patterns(sets, level));
  return orders;
}

// Pads the lists with zeros to 9 and 4 entries, so a case may stop at its last nonzero number: {3,
// 2, 0, 0, 2} is article 3, branch 2, paragraph 2. Entries beyond those sizes are dropped without
// an error. An empty list gives a provision detail of zeros, which is a different kind from None.
FullProvisionDetail provision_detail(std::vector<std::uint64_t> n, std::vector<std::uint64_t> subitems = {}) {
  n.resize(9);
  subitems.resize(4);
  FullProvisionDetail r;
  r.provision = {n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8]};
  r.subitem1 = subitems[0], r.subitem2 = subitems[1], r.subitem3 = subitems[2], r.subitem4 = subitems[3];
  return r;
}

// Padded to 13 numbers: three each for part, chapter and section, two each for subsection and
// division. The chapter number sits at index 3, so {0, 0, 0, 2} is chapter 2.
HeadingDetail heading_detail(std::vector<std::uint64_t> n) {
  n.resize(13);
  return {n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10], n[11], n[12]};
}

// The detail as its kind and key text, for readable failures.
std::string shown(const position_key::PositionDetail::Value& v) {
  position_key::PositionDetail d;
  d.value = v;
  // The variant index in front keeps details of different kinds unequal even if their key texts
  // agree.
  return std::to_string(v.index()) + ":" + d.to_text();
}

// The defaults are the state expected after a failed parse, so a row with found false needs no
// more fields.
struct Case {
  std::string text;
  Sets sets;
  bool found;
  position_key::PositionDetail::Value detail = position_key::PositionDetail::None{};
  std::size_t start = 0, length = 0;
};

// provision_detail(...) numbers: article_number article_branch1 article_branch2 article_branch3 paragraph_number paragraph_branch item_number item_branch1 item_branch2.
// heading_detail(...) numbers: part_number part_branch1 part_branch2 chapter_number chapter_branch1 chapter_branch2 section_number section_branch1 section_branch2
//                   subsection_number subsection_branch division_number division_branch.
const std::vector<Case>& cases() {
  static const std::vector<Case> c = {
      {"第三条の二第二項第一号イ", kIroha, true, provision_detail({3, 2, 0, 0, 2, 0, 1}, {1}), 0, 12},
      {"第二章　総則", kNoSets, true, heading_detail({0, 0, 0, 2}), 0, 3},
      {"第一編第二章第三節第一款第二目", kNoSets, true, heading_detail({1, 0, 0, 2, 0, 0, 3, 0, 0, 1, 0, 2}), 0, 15},
      {"５条", kNoSets, true, provision_detail({5}), 0, 2},
      {"附則第三条", kNoSets, true, provision_detail({3}), 2, 3},
      {"第五条の規定により", kNoSets, true, provision_detail({5}), 0, 3},
      {"第十条 の 二", kNoSets, true, provision_detail({10, 2}), 0, 7},
      {"第十条ノ二", kNoSets, true, provision_detail({10, 2}), 0, 5},
      {"第十条ﾉ2", kNoSets, true, provision_detail({10, 2}), 0, 5},
      {"第２条の３", kNoSets, true, provision_detail({2, 3}), 0, 5},
      {"第二条　第 三項", kNoSets, true, provision_detail({2, 0, 0, 0, 3}), 0, 8},
      {"第二条\t第三項", kNoSets, true, provision_detail({2}), 0, 3},  // a tab is no blank
      {"第一条の二の三の四の五", kNoSets, true, provision_detail({1, 2, 3, 4}), 0, 9},
      {"第一号　イ　（１）", kIrohaAndParenNumbers, true, provision_detail({0, 0, 0, 0, 0, 0, 1}, {1, 1}), 0, 9},
      {"第一号の二の三の四", kNoSets, true, provision_detail({0, 0, 0, 0, 0, 0, 1, 2, 3}), 0, 7},
      {"第三項の二第一号", kNoSets, true, provision_detail({0, 0, 0, 0, 3, 2, 1}), 0, 8},
      {"第三条イ", kIroha, true, provision_detail({3}, {1}), 0, 4},
      {"第三条第一号", kNoSets, true, provision_detail({3, 0, 0, 0, 0, 0, 1}), 0, 6},
      {"イ　第一号に掲げる者", kIroha, true, provision_detail({}, {1}), 0, 1},
      {"イ　この項において第一号", kIroha, true, provision_detail({}, {1}), 0, 1},
      {"イ　（１）に掲げる者", kIrohaAndParenNumbers, true, provision_detail({}, {1, 1}), 0, 5},
      {"　ロ　第一号", kIroha, true, provision_detail({}, {2}), 1, 1},
      {"第一号ハ", kIroha, true, provision_detail({0, 0, 0, 0, 0, 0, 1}, {3}), 0, 4},
      {"イ　定義", kIroha, false},
      {"２　前項の場合", kNoSets, false},
      {"事項第三条", kNoSets, false},
      {"第二章第一編", kNoSets, true, heading_detail({0, 0, 0, 2}), 0, 3},
      {"第一章の二第三款", kNoSets, true, heading_detail({0, 0, 0, 1, 2, 0, 0, 0, 0, 3}), 0, 8},
      {"第一節第二目", kNoSets, true, heading_detail({0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2}), 0, 6},
      {"第3款の2の3", kNoSets, true, heading_detail({0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 2}), 0, 5},
      {"条", kNoSets, false},
      {"第条", kNoSets, false},
      {"三", kNoSets, false},
      {"", kNoSets, false},
  };
  return c;
}

TEST(PositionNotationParser, Notations) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.text);
    PositionNotationParser p;
    p.set_orders1(level_patterns(c.sets, 0));
    p.set_orders2(level_patterns(c.sets, 1));
    p.set_orders3(level_patterns(c.sets, 2));
    p.set_orders4(level_patterns(c.sets, 3));
    // A previous result never leaks into the next parse.
    ASSERT_TRUE(p.parse("第九十九編"));
    ASSERT_EQ(p.parse(c.text), c.found);
    EXPECT_EQ(shown(p.detail.value), shown(c.detail));
    EXPECT_EQ(p.match_start, c.start);
    EXPECT_EQ(p.match_length, c.length);
    // Derived from the row's kind of detail: a heading, or a row that is not found, expects false.
    EXPECT_EQ(p.is_provision, c.found && std::holds_alternative<FullProvisionDetail>(c.detail));
    // Without level limits every number read is recorded.
    auto orders = pattern_sets(c.sets);
    const auto n = read_notation(c.text, orders, GrammarOptions{});
    ASSERT_EQ(n.has_value(), c.found);
    if (n) {
      EXPECT_EQ(n->limited_length, n->length);
    }
  }
}

// The engine's reading: no pre-scan, subdivisions only after an item, and
// level limits below which numbers are read but not recorded.
TEST(ReadNotation, LevelLimits) {
  // Has no found flag, because every row must give a notation, even where the limit leaves all its
  // numbers 0.
  struct LimitCase {
    std::string text;
    Sets sets;
    std::uint8_t provision_limit, heading_limit;
    position_key::PositionDetail::Value detail;
    std::size_t start, length, limited_length;
  };
  constexpr std::uint8_t kArticle = 0, kParagraph = 1, kItem = 2, kSubitem1 = 3, kSubitem2 = 4;
  constexpr std::uint8_t kPart = 0, kSection = 2, kSubsection = 3;
  const std::vector<LimitCase> cases = {
      {"第三条の二第二項", kNoSets, kProvisionNoLimit, kHeadingNoLimit, provision_detail({3, 2, 0, 0, 2}), 0, 8, 8},
      {"第二項", kNoSets, kArticle, kHeadingNoLimit, provision_detail({}), 0, 3, 0},
      {"第三条第二項第一号", kNoSets, kParagraph, kHeadingNoLimit, provision_detail({3, 0, 0, 0, 2}), 0, 9, 6},
      {"第一号イ", kIroha, kItem, kHeadingNoLimit, provision_detail({0, 0, 0, 0, 0, 0, 1}), 0, 4, 3},
      {"第一号イ", kIroha, kSubitem1, kHeadingNoLimit, provision_detail({0, 0, 0, 0, 0, 0, 1}, {1}), 0, 4, 4},
      {"第一号イ（１）", kIrohaAndParenNumbers, kSubitem2, kHeadingNoLimit, provision_detail({0, 0, 0, 0, 0, 0, 1}, {1, 1}), 0, 7, 7},
      {"第一号イ（１）", kIrohaAndParenNumbers, kSubitem1, kHeadingNoLimit, provision_detail({0, 0, 0, 0, 0, 0, 1}, {1}), 0, 7, 4},
      {"第一条イ", kIroha, kProvisionNoLimit, kHeadingNoLimit, provision_detail({1}), 0, 3, 3},
      {"第二項イ", kIroha, kProvisionNoLimit, kHeadingNoLimit, provision_detail({0, 0, 0, 0, 2}), 0, 3, 3},
      {"イ　第一号", kIroha, kProvisionNoLimit, kHeadingNoLimit, provision_detail({0, 0, 0, 0, 0, 0, 1}), 2, 3, 3},
      {"第一章第二節第三款", kNoSets, kProvisionNoLimit, kSection, heading_detail({0, 0, 0, 1, 0, 0, 2}), 0, 9, 6},
      {"第二目", kNoSets, kProvisionNoLimit, kSubsection, heading_detail({}), 0, 3, 0},
      {"第二章", kNoSets, kProvisionNoLimit, kPart, heading_detail({}), 0, 3, 0},
      {"第一編第二章", kNoSets, kProvisionNoLimit, kPart, heading_detail({1}), 0, 6, 3},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto orders = pattern_sets(c.sets);
    // The two false values are subdivision_prescan and subdivisions_after_article, matched by
    // their order in GrammarOptions.
    const GrammarOptions engine{false, false, c.provision_limit, c.heading_limit};
    const auto n = read_notation(c.text, orders, engine);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(shown(n->detail.value), shown(c.detail));
    EXPECT_EQ(n->start, c.start);
    EXPECT_EQ(n->length, c.length);
    EXPECT_EQ(n->limited_length, c.limited_length);
  }
  auto orders = pattern_sets(kIroha);
  // 項 has no number before it, and without the pre-scan the leading イ is no result on its own.
  EXPECT_FALSE(read_notation("イ　定義の項", orders, GrammarOptions{false, false, kProvisionNoLimit, kHeadingNoLimit}));
}

}  // namespace
}  // namespace numerals::position_notation
