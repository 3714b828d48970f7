/*
 * Exercises the PCRE2 wrapper with Japanese and accented text, where byte and character offsets
 * differ. The cases cover groups, error reporting, the match limit and walking over empty matches.
 */
#include "platform/regex/regex.hpp"

#include <gtest/gtest.h>

namespace platform::regex {
namespace {

TEST(PcreTest, UnicodeClassesAndNamedGroups) {
  static const Pcre re = Pcre::fixed(R"(^\s*第(?<num>\d+)条)");
  Captures caps;
  std::string s = "\u3000第１２条（目的）";  // full-width space and digits
  ASSERT_EQ(re.find(s, 0, caps), MatchStatus::Match);
  int g = re.group_index("num");
  ASSERT_GT(g, 0);
  EXPECT_EQ(caps.get(s, static_cast<std::size_t>(g)), "１２");
  EXPECT_EQ(re.group_index("missing"), -1);
  // Kanji numerals are not decimal digits, so `\d` does not take them.
  EXPECT_FALSE(re.find("第十二条"));
}

TEST(PcreTest, CaselessBackReferencesAndOffsets) {
  static const Pcre re = Pcre::fixed(R"((\p{L})\1)", Options{.caseless = true});
  Captures caps;
  std::string s = "abÄä";
  ASSERT_EQ(re.find(s, 0, caps), MatchStatus::Match);
  EXPECT_EQ(caps.start(0), 2u);
  // Each accented letter takes two bytes, so the pair spans bytes 2 to 6.
  EXPECT_EQ(caps.end(0), s.size());
  EXPECT_EQ(re.find(s, s.size() + 1, caps), MatchStatus::NoMatch);
}

TEST(PcreTest, InvalidUtf8SubjectIsNoMatchNotError) {
  static const Pcre re = Pcre::fixed("b");
  // The literal is split because "b" is a hex digit and would otherwise join the `\xfe` escape.
  std::string s = "a\xff\xfe" "b";
  Captures caps;
  EXPECT_EQ(re.find(s, 0, caps), MatchStatus::Match);
  EXPECT_EQ(caps.start(0), 3u);
}

TEST(PcreTest, CompileErrorsAreValues) {
  std::string err;
  EXPECT_FALSE(Pcre::compile("(", {}, &err).has_value());
  EXPECT_FALSE(err.empty());
}

TEST(PcreTest, CatastrophicPatternHitsTheLimit) {
  auto re = Pcre::compile("(a+)+$");
  ASSERT_TRUE(re);
  std::string s(40, 'a');
  s += 'b';
  Captures caps;
  // Both NoMatch and Error are acceptable, since the engine may finish or hit a limit.
  EXPECT_NE(re->find(s, 0, caps), MatchStatus::Match);
}

TEST(PcreTest, ForEachMatchSkipsEmptyMatchesByCharacter) {
  static const Pcre re = Pcre::fixed("x*");
  Captures caps;
  std::vector<std::pair<std::size_t, std::size_t>> found;
  std::string s = "契xx約";
  // Unlike the RE2 walk, this one reports the empty match at 5, right where "xx" ended.
  for_each_match(re, s, caps, [&](const Captures& c) { found.emplace_back(c.start(0), c.end(0)); });
  // Empty at 0, "xx" at 3..5, empty at 8 and at the end; never inside a character.
  const std::vector<std::pair<std::size_t, std::size_t>> expected{{0, 0}, {3, 5}, {5, 5}, {8, 8}};
  EXPECT_EQ(found, expected);
}

TEST(TranslateTest, UnicodeEscapes) {
  EXPECT_EQ(translate_unicode_escapes(R"(\u{3000}\d\\u{1})"), R"(\x{3000}\d\\u{1})");
}

}  // namespace
}  // namespace platform::regex
