/*
 * Pins down the text form of position keys by checking both directions: values written to text,
 * and text parsed into fields, a status and the text written back. The first tests build values
 * and compare their text, the next ones parse detail texts on their own, and the last ones take
 * whole keys through parsing and writing. Larger tests run a table of cases through one loop and
 * add the input to the failure message. The tests share only one constant, so their order doesn't
 * matter. Inside a test, a record is sometimes reused on purpose to show that parsing clears old
 * values.
 */
#include "law-links/numerals/position_key.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace numerals::position_key {
namespace {

// Six parts: prefix "h", three empty parts, kind "2", then the article detail. It serves both as
// the expected output of a built key and as a parse input that must come back unchanged.
constexpr const char* kDefaultKey = "h::::2:1.0.0.0-1.0-1.0.0-0-0-0-0";

TEST(PositionKey, NewKey) {
  const PositionKey k;
  EXPECT_EQ(k.prefix, "h");
  EXPECT_EQ(k.status, kStatusNew);
  EXPECT_TRUE(k.detail.is_none());
  // Five colons separate six parts even when five of them are empty. Parsing this text doesn't
  // restore the new state: the empty kind gives kStatusBadDetail, as the status table shows.
  EXPECT_EQ(k.to_text(), "h:::::");
}

TEST(PositionKey, BuiltKeysWriteTheirText) {
  PositionKey k;
  k.set_detail_kind("2");
  FullProvisionDetail d;
  d.provision.article_number = d.provision.paragraph_number = d.provision.item_number = 1;
  k.set_detail(PositionDetail{d});
  EXPECT_EQ(k.to_text(), kDefaultKey);
  EXPECT_EQ(k.status, kStatusNew);  // setters leave the status alone

  k.set_prefix("p");
  k.set_part_letter("s");
  k.set_part_code("O10");
  k.set_law_code("H503123450035");
  k.set_law_mark("h");
  k.set_detail_kind("3");
  k.set_detail(PositionDetail{FreeTextDetail{"別表第一"}});
  EXPECT_EQ(k.to_text(), "p:sO10:H503123450035:h:3:別表第一");

  // The code "O10" stays in the key but drops out of the text, so two unequal keys can write the
  // same text.
  k.set_part_letter("");  // the code is written only after a letter
  EXPECT_EQ(k.to_text(), "p::H503123450035:h:3:別表第一");
}

// num1 is written only when it is positive, and the "num2-num3" pair only when num1 and num2 both
// are. Once the pair is written, num3 goes out whatever its value.
TEST(PositionKey, ExtraNumbersInTheText) {
  struct Case {
    std::int32_t num1, num2, num3;
    const char* tail;
  };
  // With 3, 0, 7 the text stops at ":3" and the 7 is lost. With 3, 5, -1 it becomes ":3:5--1",
  // which the parser doesn't read back: the status table expects num2 and num3 to be 0 for that
  // tail.
  for (const auto& c : std::vector<Case>{{0, 5, 7, ""},
                                         {-2, 5, 7, ""},
                                         {3, 0, 7, ":3"},
                                         {3, -1, 7, ":3"},
                                         {3, 5, 7, ":3:5-7"},
                                         {3, 5, 0, ":3:5-0"},
                                         {3, 5, -1, ":3:5--1"}}) {
    PositionKey k;
    k.num1 = c.num1;
    k.num2 = c.num2;
    k.num3 = c.num3;
    EXPECT_EQ(k.to_text(), std::string("h:::::") + c.tail) << c.num1 << " " << c.num2 << " " << c.num3;
  }
}

TEST(PositionKey, DetailTexts) {
  HeadingDetail h;
  h.part_number = 2;
  EXPECT_EQ(h.to_text(), "2.0.0-0.0.0-0.0.0-0.0-0.0");
  h = {};
  // The thirteen fields get thirteen different values, so two swapped fields would show in the
  // text. The last is the largest 64-bit value, which must be written in full and unsigned.
  h.part_number = 1, h.part_branch1 = 2, h.part_branch2 = 3, h.chapter_number = 4, h.chapter_branch1 = 5, h.chapter_branch2 = 6;
  h.section_number = 7, h.section_branch1 = 8, h.section_branch2 = 9, h.subsection_number = 10, h.subsection_branch = 11, h.division_number = 12,
  h.division_branch = 18446744073709551615u;
  EXPECT_EQ(h.to_text(), "1.2.3-4.5.6-7.8.9-10.11-12.18446744073709551615");

  FullProvisionDetail j;
  j.provision.article_number = 3, j.provision.article_branch1 = 2, j.provision.paragraph_number = 1, j.provision.item_number = 4, j.subitem1 = 1;
  EXPECT_EQ(j.to_text(), "3.2.0.0-1.0-4.0.0-1-0-0-0");
  EXPECT_EQ(j.provision.to_text(), "3.2.0.0-1.0-4.0.0");
  // The flag only remembers how a parsed text was spelled, so setting it must leave the written
  // text as it was.
  j.separator_dot = true;
  EXPECT_EQ(j.to_text(), "3.2.0.0-1.0-4.0.0-1-0-0-0");

  EXPECT_EQ(PositionDetail{}.to_text(), "");
  EXPECT_EQ(PositionDetail{PositionDetail::Unknown{}}.to_text(), "");
  // Spaces and the colon are written as they stand; trimming happens only when a key is parsed.
  EXPECT_EQ(PositionDetail{FreeTextDetail{" a:b "}}.to_text(), " a:b ");
}

TEST(PositionKey, ArticleDetailParse) {
  struct Case {
    const char* text;
    bool ok;
    std::uint64_t article_number = 0, article_branch3 = 0, paragraph_number = 0, item_number = 0, item_branch2 = 0;
  };
  // A separator at the end adds no element, so "1.0-" and "1.0." pass, but an empty element before
  // another one fails, as in "1..2" and "1--2". One leading plus is accepted, a minus or a
  // full-width digit is not. The limit is exact: 18446744073709551615 passes and one more fails.
  // In "1-2-3.0.9-x-y" the three groups are complete after "3.0.9", so the letters behind them
  // don't matter.
  for (const auto& c : std::vector<Case>{
           {"12", true, 12, 0, 0, 0, 0},
           {"12.3.4.5.6", true, 12, 5, 0, 0, 0},
           {"12.3.4.5.x", true, 12, 5, 0, 0, 0},  // elements beyond the group are not read
           {"1.0-", true, 1, 0, 0, 0, 0},
           {"1.0.", true, 1, 0, 0, 0, 0},
           {"+1", true, 1, 0, 0, 0, 0},
           {"1-2-3.0.9-x-y", true, 1, 0, 2, 3, 9},
           {"18446744073709551615", true, 18446744073709551615u, 0, 0, 0, 0},
           {"1..2", false},
           {"-1", false},
           {"1.+", false},
           {"+", false},
           {"++1", false},
           {"1--2", false},
           {".", false},
           {"-", false},
           {"", false},
           {"a", false},
           {"１", false},
           {" 1", false},
           {"18446744073709551616", false},
       }) {
    ProvisionDetail d;
    d.article_branch1 = 99;  // reset by parse
    EXPECT_EQ(d.parse(c.text), c.ok) << c.text;
    // What a record holds after a failed parse is not checked, so callers can't rely on it.
    if (!c.ok) continue;
    EXPECT_EQ(d.article_number, c.article_number) << c.text;
    EXPECT_EQ(d.article_branch3, c.article_branch3) << c.text;
    EXPECT_EQ(d.paragraph_number, c.paragraph_number) << c.text;
    EXPECT_EQ(d.item_number, c.item_number) << c.text;
    EXPECT_EQ(d.item_branch2, c.item_branch2) << c.text;
    // The table has no column for this field; the two texts starting "12.3" are the ones that set
    // it, to 3. Wrapping the literal in std::string makes the comparison look at characters, since
    // two `const char*` would compare addresses.
    EXPECT_EQ(d.article_branch1, c.text == std::string("12.3.4.5.6") || c.text == std::string("12.3.4.5.x") ? 3u : 0u);
  }
}

TEST(PositionKey, HeadingDetailParse) {
  HeadingDetail h;
  // The fourth group holds two numbers, so its third element, 99, is dropped as well.
  ASSERT_TRUE(h.parse("1.2.3-4.5.6-7.8.9-10.11.99-12.13-x"));  // sixth group ignored
  EXPECT_EQ(h.to_text(), "1.2.3-4.5.6-7.8.9-10.11-12.13");
  // The same record is parsed again, so the zeros below also prove that the earlier numbers were
  // cleared.
  ASSERT_TRUE(h.parse("5"));
  EXPECT_EQ(h.to_text(), "5.0.0-0.0.0-0.0.0-0.0-0.0");
  // In the last text the "x" is the second element of a two-number group, so it is read and fails,
  // unlike the surplus 99 above.
  for (const char* bad : {"", "-", "--", "1-.-2", "1-a", "1.2.3-4.5.6-7.8.9-10.x"})
    EXPECT_FALSE(h.parse(bad)) << bad;
}

// The fourth group decides the style. With a dot in it, all subdivisions come from that group;
// without one, each comes from a group of its own. That is why "1.2-7-x" passes while "1-x" fails.
TEST(PositionKey, SubdivisionsParse) {
  struct Case {
    const char* text;
    bool ok;
    std::uint64_t s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    bool dot = false;
  };
  for (const auto& c : std::vector<Case>{
           {"1.0.0.0-1.0-1.0.0-1.2", true, 1, 2, 0, 0, true},
           {"1.0.0.0-1.0-1.0.0-1-2", true, 1, 2, 0, 0, false},
           {"1.0.0.0-1.0-1.0.0-1.2.3.4.5", true, 1, 2, 3, 4, true},
           {"1.0.0.0-1.0-1.0.0-1.2-7-x", true, 1, 2, 0, 0, true},  // groups after a dotted one are ignored
           {"1.0.0.0-1.0-1.0.0-1-2-3-4-x", true, 1, 2, 3, 4, false},
           {"1.0.0.0-1.0-1.0.0", true, 0, 0, 0, 0, false},
           {"1.0.0.0-1.0-1.0.0-1-", true, 1, 0, 0, 0, false},
           {"1.0.0.0-1.0-1.0.0-.", false},
           {"1.0.0.0-1.0-1.0.0--1", false},
           {"1.0.0.0-1.0-1.0.0-1-x", false},
           {"1.0.0.0-1.0-1.0.0-1.x", false},
           {"x-1.0-1.0.0-1", false},
       }) {
    FullProvisionDetail d;
    EXPECT_EQ(d.parse(c.text), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(d.subitem1, c.s1) << c.text;
    EXPECT_EQ(d.subitem2, c.s2) << c.text;
    EXPECT_EQ(d.subitem3, c.s3) << c.text;
    EXPECT_EQ(d.subitem4, c.s4) << c.text;
    EXPECT_EQ(d.separator_dot, c.dot) << c.text;
  }
  // The two spellings are compared by text because the records themselves are unequal: the
  // defaulted operator== includes separator_dot.
  FullProvisionDetail a, b;
  ASSERT_TRUE(a.parse("1.0.0.0-1.0-1.0.0-1.2"));
  ASSERT_TRUE(b.parse("1.0.0.0-1.0-1.0.0-1-2"));
  EXPECT_EQ(a.to_text(), "1.0.0.0-1.0-1.0.0-1-2-0-0");
  EXPECT_EQ(b.to_text(), a.to_text());
}

TEST(PositionKey, ParseStatusAndFields) {
  struct Case {
    std::string text;
    int status;
    const char* prefix;
    const char* part_letter;
    const char* part_code;
    const char* law_code;
    const char* detail_kind;
    int detail;  // variant index: 0 None, 1 HeadingDetail, 2 FullProvisionDetail, 3 FreeTextDetail, 4 Unknown
    std::int32_t num1, num2, num3;
    const char* written;
  };
  // Part codes are measured in characters: "D100" has four and is dropped, while "あ" fits despite
  // its three bytes. Blanks alone are not empty text, so they give status 3. The extra numbers
  // depend on each other: if num1 doesn't parse or overflows 32 bits, as 2147483648 does, the pair
  // after it is skipped. In the pair, "5-x" keeps the 5, but "5" and "5--1" leave both numbers 0.
  const std::vector<Case> cases = {
      {"", 2, "h", "", "", "", "", 0, 0, 0, 0, "h:::::"},
      {"x:z:1:h:2", 3, "h", "", "", "", "", 0, 0, 0, 0, "h:::::"},
      {"   ", 3, "h", "", "", "", "", 0, 0, 0, 0, "h:::::"},
      {kDefaultKey, 0, "h", "", "", "", "2", 2, 0, 0, 0, kDefaultKey},
      {" h : zD10 : 12345 : h : 1 : 1.0.0-2.0.0-0.0.0-0.0-0.0 ", 0, "h", "z", "D10", "12345", "1", 1, 0, 0, 0,
       "h:zD10:12345:h:1:1.0.0-2.0.0-0.0.0-0.0-0.0"},
      {"h:zD1:::1:1", 0, "h", "z", "", "", "1", 1, 0, 0, 0, "h:z:::1:1.0.0-0.0.0-0.0.0-0.0-0.0"},
      {"h:zD100:::1:1", 0, "h", "z", "", "", "1", 1, 0, 0, 0, "h:z:::1:1.0.0-0.0.0-0.0.0-0.0-0.0"},
      {"h:zあ:::3:x", 0, "h", "z", "あ", "", "3", 3, 0, 0, 0, "h:zあ:::3:x"},  // four bytes
      {"h:あz:::3:x", 0, "h", "あ", "z", "", "3", 3, 0, 0, 0, "h:あz:::3:x"},
      {"h:zA10:::0::1:", 5, "h", "z", "A10", "", "0", 4, 1, 0, 0, "h:zA10:::0::1"},
      {"h::::0:", 5, "h", "", "", "", "0", 4, 0, 0, 0, "h::::0:"},
      {"h::::12:1", 5, "h", "", "", "", "12", 4, 0, 0, 0, "h::::12:"},
      {"h::::4:1", 5, "h", "", "", "", "4", 4, 0, 0, 0, "h::::4:"},
      {"h:::::", 5, "h", "", "", "", "", 4, 0, 0, 0, "h:::::"},
      {"h::::3:", 5, "h", "", "", "", "3", 4, 0, 0, 0, "h::::3:"},
      {"h::::3: 別表第一（第二条関係） ", 0, "h", "", "", "", "3", 3, 0, 0, 0, "h::::3:別表第一（第二条関係）"},
      {"h::::2:1..2", 5, "h", "", "", "", "2", 4, 0, 0, 0, "h::::2:"},
      // the numbers are read even when the detail fails, and kept
      {"p:hL30:H503:h:2:x:4", 5, "p", "h", "L30", "H503", "2", 4, 4, 0, 0, "p:hL30:H503:h:2::4"},
      {"h::::2:1:x", 0, "h", "", "", "", "2", 2, 0, 0, 0, "h::::2:1.0.0.0-0.0-0.0.0-0-0-0-0"},
      {"h::::2:1:x:5-7", 0, "h", "", "", "", "2", 2, 0, 0, 0, "h::::2:1.0.0.0-0.0-0.0.0-0-0-0-0"},
      {"h::::2:1:3:5-7", 0, "h", "", "", "", "2", 2, 3, 5, 7, "h::::2:1.0.0.0-0.0-0.0.0-0-0-0-0:3:5-7"},
      {"h::::2:1:3:5", 0, "h", "", "", "", "2", 2, 3, 0, 0, "h::::2:1.0.0.0-0.0-0.0.0-0-0-0-0:3"},
      {"h::::2:1:3:5-x", 0, "h", "", "", "", "2", 2, 3, 5, 0, "h::::2:1.0.0.0-0.0-0.0.0-0-0-0-0:3:5-0"},
      {"h::::2:1:3:5-7-", 0, "h", "", "", "", "2", 2, 3, 5, 7, "h::::2:1.0.0.0-0.0-0.0.0-0-0-0-0:3:5-7"},
      {"h::::2:1:3:5--1", 0, "h", "", "", "", "2", 2, 3, 0, 0, "h::::2:1.0.0.0-0.0-0.0.0-0-0-0-0:3"},
      {"h::::2:1:+3:5-7:junk:9", 0, "h", "", "", "", "2", 2, 3, 5, 7, "h::::2:1.0.0.0-0.0-0.0.0-0-0-0-0:3:5-7"},
      {"h::::2:1:-3:5-7", 0, "h", "", "", "", "2", 2, -3, 5, 7, "h::::2:1.0.0.0-0.0-0.0.0-0-0-0-0"},
      {"h::::2:1:2147483648:5-7", 0, "h", "", "", "", "2", 2, 0, 0, 0, "h::::2:1.0.0.0-0.0-0.0.0-0-0-0-0"},
      {"h::::2:1:-2147483648", 0, "h", "", "", "", "2", 2, INT32_MIN, 0, 0, "h::::2:1.0.0.0-0.0-0.0.0-0-0-0-0"},
  };
  for (const auto& c : cases) {
    const PositionKey k = PositionKey::from_text(c.text);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(k.status, c.status);
    EXPECT_EQ(k.prefix, c.prefix);
    EXPECT_EQ(k.part_letter, c.part_letter);
    EXPECT_EQ(k.part_code, c.part_code);
    EXPECT_EQ(k.law_code, c.law_code);
    EXPECT_EQ(k.detail_kind, c.detail_kind);
    // The shortcut must agree with a full parse on failing texts too: "x:z:1:h:2" has a "2" in
    // fifth place, yet both give an empty kind because a part is lacking.
    EXPECT_EQ(PositionKey::detail_kind_of(c.text), c.detail_kind);
    // The index follows the order of the alternatives in PositionDetail::Value, so reordering them
    // there means renumbering this column.
    EXPECT_EQ(static_cast<int>(k.detail.value.index()), c.detail);
    EXPECT_EQ(k.num1, c.num1);
    EXPECT_EQ(k.num2, c.num2);
    EXPECT_EQ(k.num3, c.num3);
    EXPECT_EQ(k.to_text(), c.written);
  }
}

TEST(PositionKey, ParsedDetailValues) {
  const auto h = PositionKey::from_text(" h : zD10 : 12345 : h : 1 : 1.0.0-2.0.0-0.0.0-0.0-0.0 ");
  // Stops the test here if another alternative is held, since the null pointer would be
  // dereferenced next.
  ASSERT_NE(h.detail.heading(), nullptr);
  EXPECT_EQ(h.detail.heading()->part_number, 1u);
  EXPECT_EQ(h.detail.heading()->chapter_number, 2u);
  // The status table has no column for the mark, so it is checked here.
  EXPECT_EQ(h.law_mark, "h");

  const auto j = PositionKey::from_text("h::::2:3.2.0.0-1.0-4.0.0-1.2");
  ASSERT_NE(j.detail.provision(), nullptr);
  EXPECT_EQ(j.detail.provision()->provision.article_branch1, 2u);
  EXPECT_EQ(j.detail.provision()->subitem2, 2u);
  // The dotted spelling survives in the flag although the key is written back with dashes.
  EXPECT_TRUE(j.detail.provision()->separator_dot);
  EXPECT_EQ(j.to_text(), "h::::2:3.2.0.0-1.0-4.0.0-1-2-0-0");

  const auto s = PositionKey::from_text("h:b:::3:別表第一");
  ASSERT_NE(s.detail.free_text(), nullptr);
  EXPECT_EQ(s.detail.free_text()->text, "別表第一");
}

TEST(PositionKey, ParseResetsAReusedKey) {
  // Starts from a key with its fields and all three extra numbers filled, so anything parse fails
  // to clear would show up in the text below.
  PositionKey k = PositionKey::from_text("p:hL30:H503:h:2:1:3:5-7");
  k.parse("h::::1:2");
  EXPECT_EQ(k.to_text(), "h::::1:2.0.0-0.0.0-0.0.0-0.0-0.0");
  EXPECT_EQ(k.status, kStatusOk);
  k.parse("a:b");
  // Equality covers the status as well. Both texts have too few parts and different words, so
  // equal keys show that nothing of the old key or of the failed text is kept.
  EXPECT_EQ(k, PositionKey::from_text("h:too:few"));
  EXPECT_EQ(k.to_text(), "h:::::");
}

}  // namespace
}  // namespace numerals::position_key
