/*
 * Checks the numeral expansion, then runs the three compiled patterns over short phrases and
 * compares the first match with the expected wording. The start-anchored match has its own test,
 * including texts where the wording exists but comes later.
 */
#include "law-links/engine/annex_patterns.hpp"

#include <gtest/gtest.h>

#include <string>

namespace law_links::annex_patterns {
namespace {

TEST(Constant, ExpandNumeralPlaceholder) {
  // Written out again here rather than taken from the engine, so a change to the numeral class or
  // its repetition fails this test.
  const std::string group = "([〇一二三四五六七八九十百千０１２３４５６７８９0123456789])+";
  EXPECT_EQ(expand_numeral_placeholder("(別表第@の@)"), "(別表第" + group + "の" + group + ")");
  EXPECT_EQ(expand_numeral_placeholder("様式"), "様式");
  EXPECT_EQ(expand_numeral_placeholder(""), "");
  EXPECT_EQ(expand_numeral_placeholder("@"), group);
}

// The first match of each pattern in a text, or "" for none.
std::string first_match(const platform::regex::Regex& re, std::string_view text) {
  // Group 0 is the whole match. Returning "" for no match is unambiguous because none of the
  // patterns can match an empty text.
  platform::regex::Groups g;
  if (!re.find(text, 0, g)) return "";
  return std::string(g.text(0));
}

// The rows pin down which alternative wins. 別表第二号の三様式による must give 別表第二号の三様式, not the shorter
// 別表第二号, and この附則別表 must give 附則別表, because that match begins two characters before the plain 別表
// inside it.
TEST(Constant, AnnexPatterns) {
  struct Case {
    const platform::regex::Regex* re;
    std::string text;
    std::string match;
  } cases[] = {
      {&annexed_table_pattern(), "別表第二号の三様式による", "別表第二号の三様式"},
      {&annexed_table_pattern(), "別表に掲げる", "別表"},
      {&annexed_table_pattern(), "別表第１の区分", "別表第１"},
      {&annexed_table_pattern(), "別表第十二（第三条関係）", "別表第十二"},
      {&annexed_table_pattern(), "別表第二の三", "別表第二の三"},
      {&annexed_table_pattern(), "別表1―2―3", "別表1―2―3"},
      {&annexed_table_pattern(), "別表１－２", "別表１－２"},
      {&annexed_table_pattern(), "附則別表第一", "附則別表第一"},
      {&annexed_table_pattern(), "この附則別表", "附則別表"},
      {&annexed_table_pattern(), "付表を見よ", "付表"},
      {&annexed_table_pattern(), "表のとおり", ""},
      {&form_pattern(), "別記様式第一号（甲）により", "別記様式第一号（甲）"},
      {&form_pattern(), "様式第三号の二", "様式第三号の二"},
      {&form_pattern(), "第五号様式の二", "第五号様式の二"},
      {&form_pattern(), "書式第2号", "書式第2号"},
      {&form_pattern(), "様式（その２）", "様式（その２）"},
      {&form_pattern(), "様式第一（別表二から別表五まで）", "様式第一（別表二から別表五まで）"},
      {&form_pattern(), "式", ""},
      {&appendix_pattern(), "付録第一号の二", "付録第一号の二"},
      {&appendix_pattern(), "附録第三", "附録第三"},
      {&appendix_pattern(), "別記のとおり", "別記"},
      {&appendix_pattern(), "付図", "付図"},
      {&appendix_pattern(), "記録", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(first_match(*c.re, c.text), c.match) << c.text;
}

TEST(Constant, MatchAtStart) {
  EXPECT_EQ(match_at_start(annexed_table_pattern(), "別表第一（第三条関係）"), "別表第一");
  // A plain search would find 別表第一 here, two characters in; the anchored match must not.
  EXPECT_EQ(match_at_start(annexed_table_pattern(), "この別表第一"), std::nullopt);
  EXPECT_EQ(match_at_start(form_pattern(), "様式第一号（甲）"), "様式第一号（甲）");
  EXPECT_EQ(match_at_start(appendix_pattern(), ""), std::nullopt);
  // A long text costs no search beyond its start.
  std::string long_text(1 << 20, 'x');
  EXPECT_EQ(match_at_start(appendix_pattern(), "付録" + long_text), "付録");
  // The wording stands after a mebibyte of x, so the anchored match reports none.
  EXPECT_EQ(match_at_start(appendix_pattern(), long_text + "付録"), std::nullopt);
}

}  // namespace
}  // namespace law_links::annex_patterns
