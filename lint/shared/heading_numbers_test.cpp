/*
 * Checks the shared heading matcher against tables of sample lines. One table pairs lines with the
 * pattern that must win and the text it must capture; the other covers patterns that a lower
 * number hides from find(). The remaining tests pin down the capture group find() relies on, the
 * order of letters inside a pattern's text, the translation of escapes and the byte offsets handed
 * to callers.
 */
#include "lint/shared/heading_numbers.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "platform/regex/re2_dialect.hpp"

#include <algorithm>
#include <string>

namespace {

// The group is compared as exact text, so it includes the punctuation or white space that the
// pattern captures: "1. 総則" expects "1." and not "1".
struct HeadingCase {
  const char* line;
  int pattern;        // lowest matching pattern, -1 for none
  const char* group;  // capture group 1 of that pattern
};

// One line per reachable pattern, plus lines without a heading number.
const HeadingCase kCases[] = {
    {"第3条 本文", 0, "第3条"},
    {"第３条の２ 本文", 1, "第３条の２"},
    {"第3 総則", 2, "第3"},
    {"第十二条", 3, "第十二条"},
    {"第十二条の三　本文", 4, "第十二条の三"},
    {"第十二 総則", 5, "第十二"},
    {"三．\u3000定義", 6, "三．"},
    {"三", 6, "三"},
    {"1. 総則", 7, "1."},
    {"１\u3000総則", 7, "１\u3000"},
    {"1.2.3 Title", 7, "1."},
    {"1|2 目的", 8, "1|2"},
    {"1|2|3 目的", 8, "1|2"},
    {"\u3000(1) 本文", 15, "(1)"},
    {"（１２）本文", 15, "（１２）"},
    {"② 本文", 16, "②"},
    {"㊿本文", 16, "㊿"},
    {"(A) 本文", 17, "(A)"},
    {"(ｂｂ) 本文", 17, "(ｂｂ)"},
    {"(iv) 本文", 20, "(iv)"},
    {"（ＩＶ）本文", 21, "（ＩＶ）"},
    {"(ア) 本文", 22, "(ア)"},
    {"(ｦ) 本文", 22, "(ｦ)"},
    {"a) 本文", 24, "a)"},
    {"B） 本文", 25, "B）"},
    {"iv) x", 26, "iv)"},
    {"XV) x", 27, "XV)"},
    {"ア) x", 28, "ア)"},
    {"12) x", 30, "12)"},
    {"a. 本文", 31, "a."},
    {"i. x", 31, "i."},
    {"A. x", 32, "A."},
    {"iv. x", 33, "iv."},
    {"IV, x", 34, "IV,"},
    {"ア．x", 35, "ア．"},
    {"Article 5. Definitions", 37, "Article 5."},
    {"ARTICLE ５: Term", 37, "ARTICLE ５:"},
    {"Article IV: x", 38, "Article IV:"},
    {"Section 2. x", 39, "Section 2."},
    {"SECTION II x", 40, "SECTION II "},
    // Leading white space of several kinds, Unicode white space included.
    {"\t第3条", 0, "第3条"},
    {"\u00A0\u3000第3条\u3000（目的）", 0, "第3条"},
    {"\u2003第 3 条 本文", 0, "第 3 条"},
    {"第3条\u2003本文", 0, "第3条"},
    // No heading number.
    {"", -1, ""},
    {"本契約は、第3条に定める。", -1, ""},
    {"This is prose.", -1, ""},
    {"一般に適用する。", -1, ""},
    {"第3条本文", -1, ""},
    {"(1本文", -1, ""},
};

TEST(HeadingMatcher, FindsLowestPatternAndGroupOne) {
  const auto& m = heading_numbers::heading_matcher();
  for (const HeadingCase& c : kCases) {
    SCOPED_TRACE(c.line);
    auto found = m.find(c.line);
    if (c.pattern < 0) {
      EXPECT_FALSE(found.has_value());
      // Rows with -1 stop here, so the cast to std::size_t below only sees numbers from 0 up.
      continue;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->pattern, static_cast<std::size_t>(c.pattern));
    // The end is exclusive: for a tab followed by 第3条 the range is [1, 8), and substr(1, 7) gives
    // back the seven bytes of 第3条.
    std::string_view line(c.line);
    EXPECT_EQ(line.substr(found->start, found->end - found->start), c.group);
  }
}

// Comparing whole vectors checks order as well as content. The loop collects numbers in ascending
// order, so matching_patterns() must return them sorted too.
TEST(HeadingMatcher, SetAgreesWithTryingEachPattern) {
  const auto& m = heading_numbers::heading_matcher();
  for (const HeadingCase& c : kCases) {
    SCOPED_TRACE(c.line);
    std::vector<int> one_by_one;
    for (std::size_t i = 0; i < heading_numbers::kHeadingPatternCount; ++i) {
      if (re2::RE2::PartialMatch(c.line, m.expression(i))) one_by_one.push_back(static_cast<int>(i));
    }
    EXPECT_EQ(m.matching_patterns(c.line), one_by_one);
  }
}

// Patterns that a lower-numbered pattern always shadows are still checked on
// their own expressions.
struct ShadowedCase {
  int pattern;
  const char* line;
  const char* group;
};

// Pattern 8 needs only the first two numbers and an optional tail, so it matches wherever 9 to 14
// do. Pattern 17 takes both letter cases and so covers 18 and 19. The range ア-ン already contains ヰ
// and ヱ, which lets 22, 28 and 35 cover 23, 29 and 36.
const ShadowedCase kShadowed[] = {
    {9, "1|2|3 目的", "1|2|3"},
    {10, "1.2.3.4 目的", "1.2.3.4"},
    {11, "1．2．3．4．5 目的", "1．2．3．4．5"},
    {12, "1.2.3.4.5.6", "1.2.3.4.5.6"},
    {13, "1|2|3|4|5|6|7 x", "1|2|3|4|5|6|7"},
    {14, "１.２.３.４.５.６.７.８ x", "１.２.３.４.５.６.７.８"},
    {18, "(ａ) x", "(ａ)"},
    {19, "(ZZZ) x", "(ZZZ)"},
    {23, "(ヰ) x", "(ヰ)"},
    {29, "ヱ) x", "ヱ)"},
    {36, "ヰ. x", "ヰ."},
};

// find() would report the lower number for these lines, so each expression is run directly. The
// set must still list the shadowed number among its hits.
TEST(HeadingMatcher, ShadowedPatternsMatchOnTheirOwn) {
  const auto& m = heading_numbers::heading_matcher();
  for (const ShadowedCase& c : kShadowed) {
    SCOPED_TRACE(c.line);
    std::string group;
    ASSERT_TRUE(re2::RE2::PartialMatch(c.line, m.expression(c.pattern), &group));
    EXPECT_EQ(group, c.group);
    auto hits = m.matching_patterns(c.line);
    EXPECT_NE(std::find(hits.begin(), hits.end(), c.pattern), hits.end());
  }
}

// find() reads group 1 of the winning pattern, so a pattern added without a capture group would
// never yield a range.
TEST(HeadingMatcher, EveryPatternHasGroupOne) {
  const auto& m = heading_numbers::heading_matcher();
  for (std::size_t i = 0; i < heading_numbers::kHeadingPatternCount; ++i) {
    EXPECT_GE(m.expression(i).NumberOfCapturingGroups(), 1) << i;
  }
  // 41 is one past the last valid number, the smallest value that must throw.
  EXPECT_THROW(m.expression(heading_numbers::kHeadingPatternCount), std::out_of_range);
}

// The expected order is ASCII lower case, full-width lower case, ASCII upper case, full-width
// upper case. Pattern 24 is built from lower case alone.
TEST(HeadingMatcher, LetterAlternativesFollowListOrder) {
  const std::string& p17 = heading_numbers::heading_patterns()[17];
  EXPECT_NE(p17.find("(?:a{1,3}|b{1,3}|"), std::string::npos);
  EXPECT_NE(p17.find("z{1,3}|ａ{1,3}|"), std::string::npos);
  EXPECT_NE(p17.find("ｚ{1,3}|A{1,3}|"), std::string::npos);
  EXPECT_NE(p17.find("Ｚ{1,3})[)）]"), std::string::npos);
  EXPECT_EQ(heading_numbers::heading_patterns()[24].find("A{1,3}"), std::string::npos);
}

TEST(HeadingMatcher, TranslatesUnicodeEscapes) {
  // The patterns' dialect: "\s" is Unicode white space, "\u3000" a code point.
  static const platform::regex::Regex re = platform::regex::Regex::fixed(R"(^[\s\u3000]\.$)");
  for (const char* yes : {"\u3000.", "\u0085.", "\u2003.", "\t.", "\n."}) EXPECT_TRUE(re.is_match(yes)) << yes;
  // U+200B, the zero width space, does not have the Unicode White_Space property, so \s must
  // reject it.
  for (const char* no : {"a.", "\u3000x", "\u200B."}) EXPECT_FALSE(re.is_match(no)) << no;
}

// Offsets count bytes, not characters: the ideographic space takes bytes 0 to 2, and 第3条 takes 3 +
// 1 + 3 bytes, which ends the range at 10.
TEST(HeadingMatcher, FindHeadingNumberGivesByteRange) {
  auto r = heading_numbers::find_heading_number("\u3000第3条 目的");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first, 3u);
  EXPECT_EQ(r->second, 10u);
}

}  // namespace
