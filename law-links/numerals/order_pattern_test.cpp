/*
 * Checks which readings of an order series a pattern accepts, what state a refusal leaves behind,
 * and how a set picks among its patterns. Texts are decoded to char32_t first, so positions and
 * lengths count characters. Real series do the reading, so the expected lengths also depend on
 * their affix rules.
 */
#include "law-links/numerals/order_pattern.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "law-links/numerals/glyph_series.hpp"
#include "law-links/numerals/text_util.hpp"

namespace numerals::order_pattern {
namespace {

using order_series::AlphabetOrder;
using order_series::IrohaKataOrder;
using text_util::decode_chars;

std::unique_ptr<OrderSeries> iroha() { return std::make_unique<IrohaKataOrder>(); }
std::unique_ptr<OrderSeries> alphabet() { return std::make_unique<AlphabetOrder>(); }

TEST(OrderPattern, Filters) {
  struct Case {
    const char* name;
    // A factory, because a pattern owns its series through a unique_ptr and cannot be copied out
    // of the table; each row also starts without a skip left by another.
    std::function<OrderPattern()> pattern;
    std::string text;
    std::int32_t want;
  };
  // Styles 0 and 1 are the ASCII and full-width parentheses; 8 is a symbol without affixes.
  auto paren_styles = [] { return OrderPattern::with_affix_lists(iroha(), std::nullopt, {0, 1}, CaseRule::Unchecked); };
  // Width 3 sets no width filter, so both a and ａ pass.
  auto lower = [] { return OrderPattern::with_affixes(alphabet(), 3, 8, CaseRule::Lower); };
  auto upper = [] { return OrderPattern::with_affixes(alphabet(), 3, 8, CaseRule::Upper); };
  auto bare = [] { return OrderPattern::with_affix_lists(iroha(), std::nullopt, {8}, CaseRule::Either); };
  auto full_width = [] { return OrderPattern::with_affixes(iroha(), 0, 8, CaseRule::Either); };
  // A present but empty list sets no bits and so accepts every width, just like nullopt.
  auto no_width = [] { return OrderPattern::with_affix_lists(iroha(), std::vector<std::uint8_t>{}, {}, CaseRule::Either); };
  auto bracketed = [] {
    return OrderPattern::with_affix_lists(std::make_unique<glyph_series::BracketedNumberOrder>(), {{0}}, {5},
                                          CaseRule::Lower);
  };
  auto any = [] { return OrderPattern(iroha()); };
  std::string bracketed_one;
  text_util::append_chars(bracketed_one, U"\uE524");
  const std::vector<Case> cases = {
      {"ascii paren accepted", paren_styles, "(イ)", 3},
      {"full paren accepted", paren_styles, "（イ）", 3},
      {"bare refused", paren_styles, "イ", -1},
      {"bracket refused", paren_styles, "[イ]", -1},
      {"lower ascii", lower, "a", 1},
      {"lower full-width", lower, "ａ", 1},
      {"lower refuses upper", lower, "A", -1},
      {"upper", upper, "A", 1},
      {"upper refuses lower", upper, "a", -1},
      {"a dot is read, so bare refuses it", bare, "イ.", -1},
      {"bare", bare, "イ", 1},
      {"width 0 refuses half-width", full_width, "ｲ", -1},
      {"width 0", full_width, "イ", 1},
      {"empty width list accepts every width", no_width, "ｲ", 1},
      {"no affixes on a bracketed kind", bracketed, bracketed_one, 1},
      {"new accepts every style", any, "［イ］", 3},
      {"no symbol", any, "甲", -1},
  };
  for (const Case& c : cases) {
    OrderPattern p = c.pattern();
    EXPECT_EQ(p.match_at(decode_chars(c.text), 0), c.want) << c.name;
  }
}

TEST(OrderPattern, RefusalSkipsTheFollowingAttempts) {
  OrderPattern p = OrderPattern::with_affix_lists(iroha(), std::nullopt, {8}, CaseRule::Either);
  const std::u32string refused = decode_chars("(イ)");
  const std::u32string bare = decode_chars("ロ");
  EXPECT_EQ(p.match_at(refused, 0), -1);
  EXPECT_EQ(p.skip(), 2u);
  EXPECT_EQ(p.order().value(), 1u);  // what the refused match read
  // The two skipped attempts refuse even a different text that would match, without asking the
  // series; the third reads ロ, the second iroha character.
  EXPECT_EQ(p.match_at(bare, 0), -1);
  EXPECT_EQ(p.match_at(bare, 0), -1);
  EXPECT_EQ(p.match_at(bare, 0), 1);
  EXPECT_EQ(p.order().value(), 2u);
}

TEST(OrderPatternSet, FirstAcceptingPatternWins) {
  OrderPatternSet set;
  std::vector<OrderPattern> patterns;
  patterns.push_back(OrderPattern::with_affix_lists(iroha(), std::nullopt, {8}, CaseRule::Either));
  patterns.push_back(OrderPattern::with_affix_lists(iroha(), std::nullopt, {1}, CaseRule::Either));
  set.replace(std::move(patterns));
  // （ロ） covers characters 3 to 5 of six, so position 6 below is past the last one.
  const std::u32string text = decode_chars("第一号（ロ）");
  for (int round = 0; round < 2; ++round) {  // the refusal leaves no skip behind
    // The first pattern reads （ロ） too but refuses its style, so the result must come from the
    // second.
    OrderSeries* o = set.match_at(text, 3);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o, &set.patterns()[1].order());
    EXPECT_EQ(o->value(), 2u);
    EXPECT_EQ(o->to_text(), "（ロ）");
    EXPECT_EQ(set.match_pos(), 3);
    EXPECT_EQ(set.match_len(), 3);
  }
  EXPECT_EQ(set.match_at(text, 0), nullptr);
  EXPECT_EQ(set.match_pos(), -1);
  EXPECT_EQ(set.match_len(), 0);
  // Matches again first, so that the -1 and 0 below can only come from the attempt past the end.
  ASSERT_NE(set.match_at(text, 3), nullptr);
  EXPECT_EQ(set.match_at(text, 6), nullptr);  // beyond the end
  EXPECT_EQ(set.match_pos(), -1);
  EXPECT_EQ(set.match_len(), 0);
}

TEST(OrderPatternSet, EmptySetRecordsNothing) {
  OrderPatternSet set;
  std::vector<OrderPattern> patterns;
  patterns.emplace_back(iroha());
  set.replace(std::move(patterns));
  const std::u32string text = decode_chars("イ");
  ASSERT_NE(set.match_at(text, 0), nullptr);
  set.clear();
  EXPECT_TRUE(set.empty());
  EXPECT_EQ(set.match_at(text, 0), nullptr);
  // Position 0 and length 1 are left from the match before clear(), so a caller must test the
  // returned pointer before using them.
  EXPECT_EQ(set.match_pos(), 0);
  EXPECT_EQ(set.match_len(), 1);
}

}  // namespace
}  // namespace numerals::order_pattern
