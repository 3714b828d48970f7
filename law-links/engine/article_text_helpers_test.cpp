/*
 * Checks the helpers on short Japanese strings, with offset tables made from the same text by
 * offset_table. Positions and lengths are in characters, so 第三条 counts as 3 although it takes nine
 * bytes. Beside the plain cases stand positions at and past the end, empty lists and empty words,
 * where a helper must give nothing or leave the token as it was.
 */
#include "law-links/engine/article_text_helpers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace law_links::article_text_helpers {
namespace {

// The two kinds keep their defaults, since the helpers tested with these tokens read just the
// offset and the two lengths.
ArticleTextToken span_token(std::uint64_t offset, std::uint64_t length, std::uint64_t linked) {
  ArticleTextToken t;
  t.offset = offset;
  t.length = length;
  t.linked_length = linked;
  return t;
}

TEST(ArticleTextHelpers, OffsetTable) {
  // 第 takes three bytes in UTF-8, so b starts at byte 4 and the text ends at 5.
  EXPECT_EQ(offset_table("a第b"), (std::vector<std::size_t>{0, 1, 4, 5}));
  EXPECT_EQ(offset_table(""), (std::vector<std::size_t>{0}));
  // The literal is split because a is a hexadecimal digit and would otherwise be read as part of
  // the escape.
  EXPECT_EQ(offset_table("\xff" "a"), (std::vector<std::size_t>{0, 1, 2}));  // an ill-formed byte is one character
}

TEST(ArticleTextHelpers, PreparedTokensAndCuts) {
  const std::vector<ArticleTextToken> tokens = {span_token(2, 2, 2), span_token(6, 1, 1)};
  EXPECT_EQ(find_prepared_token(3, tokens)->offset, 2u);  // last character of the token
  EXPECT_FALSE(find_prepared_token(4, tokens));
  EXPECT_EQ(find_prepared_token(6, tokens)->offset, 6u);

  // By character, 第 stands at 0, 3 and 8, 項 at 5 and 及 at 6; the text has 11 characters.
  const std::string text = "第三条第四項及び第五条";
  const auto offsets = offset_table(text);
  EXPECT_TRUE(is_ordinal_mark_at(text, offsets, 0));
  EXPECT_FALSE(is_ordinal_mark_at(text, offsets, 1));
  const auto single = offset_table("第");
  EXPECT_TRUE(is_ordinal_mark_at("第", single, 0));
  // Position 1 is the closing entry of a two-entry table, the end of the text and not a character.
  EXPECT_FALSE(is_ordinal_mark_at("第", single, 1));
  EXPECT_FALSE(is_ordinal_mark_at("", offset_table(""), 0));

  // List order, not the nearest.
  EXPECT_EQ(cut_before_token(text, 5, std::vector<ArticleTextToken>{span_token(8, 1, 1), span_token(6, 1, 1)}, offsets),
            "項及び");
  // The token starts before position 5, so it does not cut and the text runs to its end.
  EXPECT_EQ(cut_before_token(text, 5, std::vector<ArticleTextToken>{span_token(1, 1, 1)}, offsets), "項及び第五条");
  EXPECT_EQ(cut_before_token(text, 5, std::vector<ArticleTextToken>{}, offsets), "項及び第五条");
}

TEST(ArticleTextHelpers, DropUnopenedParen) {
  EXPECT_EQ(drop_unopened_paren("第三条）の規定"), "第三条の規定");
  EXPECT_EQ(drop_unopened_paren("（第三条）の規定"), "（第三条）の規定");
  EXPECT_EQ(drop_unopened_paren("第三条"), "第三条");
  EXPECT_EQ(drop_unopened_paren("甲）（乙）"), "甲（乙）");
}

TEST(ArticleTextHelpers, ExtendBySuffix) {
  const std::string text = "第三条各号";
  const auto offsets = offset_table(text);
  const std::vector<std::string> each_item_words = {"各号"};
  ArticleTextToken t = span_token(0, 3, 3);
  extend_by_suffix(text, t, each_item_words, offsets);
  EXPECT_EQ(t.length, 5u);
  EXPECT_EQ(t.linked_length, 5u);
  ArticleTextToken shorter = span_token(0, 3, 2);
  extend_by_suffix(text, shorter, each_item_words, offsets);
  EXPECT_EQ(shorter.length, 3u);
  // This token ends at 5, where the text ends, so no rest is left to compare.
  ArticleTextToken at_end = span_token(3, 2, 2);
  extend_by_suffix(text, at_end, each_item_words, offsets);
  EXPECT_EQ(at_end.length, 2u);
  // The end, 11, lies outside the six-entry table; rest_from answers with an empty view instead of
  // reading there.
  ArticleTextToken past_end = span_token(9, 2, 2);
  extend_by_suffix(text, past_end, each_item_words, offsets);
  EXPECT_EQ(past_end.length, 2u);
  // The first word that fits decides; an empty word changes nothing.
  ArticleTextToken first = span_token(0, 3, 3);
  extend_by_suffix(text, first, {"", "各号"}, offsets);
  EXPECT_EQ(first.length, 3u);
  const std::string lettered_annex = "別表甲";
  ArticleTextToken annex = span_token(0, 2, 2);
  extend_by_suffix(lettered_annex, annex, {"甲", "乙"}, offset_table(lettered_annex));
  EXPECT_EQ(annex.length, 3u);
}

TEST(ArticleTextHelpers, FindConjunction) {
  const std::string text = "第一号又は若しくは第二号";
  const auto offsets = offset_table(text);
  const std::vector<config::ConjunctionWord> list = {{"又は", "A", std::nullopt}, {"又は若しくは", "B", std::nullopt}};
  // 又 stands at 3 and both words fit there; the shorter one is listed first and is taken.
  auto found = find_conjunction(text, 3, list, offsets);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text, "又は");
  EXPECT_EQ(found->group, std::optional<std::string>("A"));
  EXPECT_FALSE(find_conjunction(text, 0, list, offsets));
  EXPECT_FALSE(find_conjunction(text, 3, {}, offsets));
  // text.size() counts bytes, 36 for these 12 characters, and so lies well outside the table of 13
  // entries.
  EXPECT_FALSE(find_conjunction(text, text.size(), list, offsets));
  EXPECT_FALSE(find_conjunction(text, 3, {{"", std::nullopt, std::nullopt}}, offsets));
}

}  // namespace
}  // namespace law_links::article_text_helpers
