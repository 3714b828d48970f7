/*
 * Checks how cross-references resolve to paragraph indices and popover ranges, using small
 * hand-built paragraph lists. Builder helpers make numberings, paragraphs and anchors; most cases
 * then pass through one checker that calls resolve_anchor and compares the target and the range.
 * Anchors are placed by text offset, while expected results are indices into the list, so the
 * order of a list matters as much as its offsets. The key functions are tested directly, and the
 * empty input goes through resolve_references.
 */
#include "numbering-matcher/resolver.hpp"

#include <gtest/gtest.h>

#include "numbering-matcher/entry.hpp"

namespace numbering_matcher::resolver {
namespace {

// The text is stored whole and never parsed, so number and branch must be passed to agree with it:
// nb("第3条の2", 3, 2) keeps that full text with number 3 and adds a branch element "の2".
NumberingBranch nb(std::string_view text, std::int32_t num, std::optional<std::int32_t> branch = std::nullopt) {
  NumberingBranch b{{std::string(text), num}, std::nullopt, true};
  if (branch) b.branch = NumberingElement{"の" + std::to_string(*branch), *branch};
  return b;
}

Numbering article(std::string_view text, std::int32_t num, std::optional<std::int32_t> branch = std::nullopt) {
  return Numbering{nb(text, num, branch), std::nullopt, std::nullopt};
}

// Works on its own copy and sets only the levels given, so a level left out keeps what the
// numbering already had.
Numbering with_levels(Numbering n, std::optional<std::int32_t> paragraph,
                      std::optional<std::int32_t> item = std::nullopt) {
  if (paragraph) n.paragraph = NumberingBranch{{std::to_string(*paragraph), *paragraph}, std::nullopt, false};
  if (item) n.item = NumberingBranch{{std::to_string(*item), *item}, std::nullopt, false};
  return n;
}

// The end is 10 past the start whatever the spacing, so lists stepping by 100 have gaps between
// paragraphs and those stepping by 10 have none.
ResolverParagraph para(std::string id, std::int32_t start, std::optional<Numbering> n = std::nullopt) {
  return {std::move(id), start, start + 10, std::move(n)};
}

ReferenceAnchor anchor(std::int32_t paragraph_start, Numbering n, std::optional<std::string> target = std::nullopt) {
  return {"a", paragraph_start, std::move(n), std::move(target)};
}

ResolvedAnchor unresolved(std::string id) {
  ResolvedAnchor r;
  r.id = std::move(id);
  return r;
}

// Indices into the paragraph list; `end` is exclusive, so a range reaching the last paragraph ends
// at the list's size.
struct Want {
  std::size_t target, start, end;
};

void expect_resolved(std::span<const ResolverParagraph> ps, const ReferenceAnchor& a, std::optional<Want> want) {
  const ResolvedAnchor got = resolve_anchor(ps, a);
  EXPECT_EQ(got.id, a.id);
  if (!want) {
    // Comparing the whole record also proves that no target id or popover bound is left set.
    EXPECT_EQ(got, unresolved(a.id));
    return;
  }
  // Stops this helper before the dereference below; the calling test still goes on to its next
  // expectation.
  ASSERT_TRUE(got.target_index);
  EXPECT_EQ(*got.target_index, want->target);
  EXPECT_EQ(got.target_paragraph_id, ps[want->target].id);
  EXPECT_EQ(got.popover_start_index, want->start);
  EXPECT_EQ(got.popover_end_index, want->end);
}

TEST(NumberingKindTest, Keys) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Article 5", "en:article"}, {"  articles 2", "en:article"}, {"SECTION 1", "en:section"},
      {"Chapter 3", "en:chapter"}, {"Paragraph 2", "en:paragraph"}, {"clause 9", "en:clause"},
      {"第３条", "ja:jou"},        {"1.2", "en:list"},              {"3)", "en:list"},
      {"(4).", "en:list"},         {" 7 ", "en:list"},              {"(4)", "other:(4)"},
      {"一", "other:一"},          {"", "other:"},                  {"1..2", "other:1..2"},
      {"()", "other:()"},          {".", "other:."},                {"§ 4", "other:§ 4"},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(numbering_kind(text), key) << text;
  EXPECT_TRUE(kinds_compatible("3.", "Article 3"));
  EXPECT_TRUE(kinds_compatible("Section 3", "3."));
  EXPECT_FALSE(kinds_compatible("Section 3", "Article 3"));
  EXPECT_FALSE(kinds_compatible("Article 3", "第3条"));
  // Texts of no known kind carry themselves in the key, "other:(4)" against "other:(5)", so they
  // match only when identical.
  EXPECT_FALSE(kinds_compatible("(4)", "(5)"));
  EXPECT_TRUE(kinds_compatible("(4)", "(4)"));
  // The looser check would accept this pair, since a plain list number is compatible with any
  // English key.
  EXPECT_FALSE(kinds_equal("Section 4", "4."));
  EXPECT_TRUE(kinds_equal("Section 4", "section 9"));
}

TEST(ResolverTest, ArticlesWithDifferentTexts) {
  const std::vector<ResolverParagraph> ps = {
      para("h1", 0, article("第3条", 3)), para("x", 100), para("h2", 200, article("第三条", 3)), para("y", 300)};
  expect_resolved(ps, anchor(250, article("第3条", 3)), Want{2, 2, 4});
  // The heading at 200 is closer (50 against 150), but the one at 0 wins because it lies before
  // the position.
  expect_resolved(ps, anchor(150, article("第3条", 3)), Want{0, 0, 4});
  expect_resolved(ps, anchor(-50, article("第3条", 3)), Want{0, 0, 4});
}

TEST(ResolverTest, EqualTextsCountOnce) {
  const std::vector<ResolverParagraph> ps = {
      para("h1", 0, article("第3条", 3)), para("h4", 100, article("第4条", 4)), para("h3b", 200, article("第3条", 3))};
  // Both headings read 第3条, so only the first is a candidate, even though the second starts just
  // 50 before the position.
  expect_resolved(ps, anchor(250, article("第3条", 3)), Want{0, 0, 1});
}

TEST(ResolverTest, ParagraphsInsideAnArticle) {
  std::vector<ResolverParagraph> ps;
  for (int i = 0; i < 4; ++i) ps.push_back(para("p" + std::to_string(i), i * 10, article("第2条", 2)));
  for (int i = 4; i < 8; ++i) {
    // Index 4 stays the bare article heading; indices 5 to 7 carry paragraphs 2 to 4.
    Numbering n = article("第3条", 3);
    if (i > 4) n = with_levels(n, i - 3);  // paragraph 5 carries paragraph 2
    ps.push_back(para("p" + std::to_string(i), i * 10, n));
  }
  ps.push_back(para("p8", 80, article("第4条", 4)));
  expect_resolved(ps, anchor(0, with_levels(article("第3条", 3), 2)), Want{5, 4, 8});
  expect_resolved(ps, anchor(0, article("第3条", 3)), Want{4, 4, 8});
  expect_resolved(ps, anchor(0, article("第4条", 4)), Want{8, 8, 9});  // the last article ends at the count
  // A missing paragraph number leaves the reference unresolved instead of falling back to the
  // article heading.
  expect_resolved(ps, anchor(0, with_levels(article("第3条", 3), 9)), std::nullopt);
}

TEST(ResolverTest, ItemsAndBranches) {
  const std::vector<ResolverParagraph> ps = {
      para("a3", 0, article("第3条", 3)),
      para("a3k2", 10, with_levels(article("第3条", 3), 2)),
      para("a3b2", 20, article("第3条の2", 3, 2)),
      para("a4", 30, article("第4条", 4)),
  };
  // Item 2 of paragraph 1 matches a paragraph numbered by that item.
  expect_resolved(ps, anchor(0, with_levels(article("第3条", 3), 1, 2)), Want{1, 0, 3});
  // Without item paragraphs, 第3条第2号 finds the branch article 第3条の2,
  // whose own heading starts the popover.
  expect_resolved(ps, anchor(0, with_levels(article("第3条", 3), std::nullopt, 2)), Want{2, 2, 3});
  // With A = 第3条の2 the range ends at the next article.
  expect_resolved(ps, anchor(0, article("第3条の2", 3, 2)), Want{2, 2, 3});
  // The check is one-sided: a branch still belongs to its plain article, as in the first range
  // above, which runs past index 2 to 3, but the plain article is foreign to the branch.
  EXPECT_FALSE(starts_other_article(nb("第3条", 3), nb("第3条の2", 3, 2)));
  EXPECT_TRUE(starts_other_article(nb("第3条の2", 3, 2), nb("第3条", 3)));
}

// The number is 3 throughout, so the kind of the article text alone decides each result.
TEST(ResolverTest, KindsOfArticleNumbers) {
  const std::vector<ResolverParagraph> list = {para("l", 0, article("3.", 3))};
  const std::vector<ResolverParagraph> art = {para("r", 0, article("Article 3", 3))};
  const std::vector<ResolverParagraph> japanese = {para("j", 0, article("第3条", 3))};
  expect_resolved(list, anchor(0, article("Section 3", 3)), Want{0, 0, 1});
  expect_resolved(art, anchor(0, article("Section 3", 3)), std::nullopt);
  expect_resolved(japanese, anchor(0, article("Article 3", 3)), std::nullopt);
}

TEST(ResolverTest, ProposedTargets) {
  const std::vector<ResolverParagraph> ps = {
      para("a3", 0, article("第3条", 3)), para("a5", 10, article("第5条", 5)), para("b3", 20, article("第3条", 3))};
  // A matching proposal wins although another paragraph lies nearer.
  expect_resolved(ps, anchor(0, article("第3条", 3), "b3"), Want{2, 2, 3});
  // A proposal with another article number is ignored.
  expect_resolved(ps, anchor(0, article("第3条", 3), "a5"), Want{0, 0, 1});
  // An unknown id is no error; the usual search runs as if nothing had been proposed.
  expect_resolved(ps, anchor(0, article("第3条", 3), "missing"), Want{0, 0, 1});
  // No article: never resolved, not even by id.
  Numbering only_paragraph;
  only_paragraph.paragraph = NumberingBranch{{"2", 2}, std::nullopt, false};
  expect_resolved(ps, anchor(0, only_paragraph, "a3"), std::nullopt);
}

TEST(ResolverTest, EmptyLists) {
  const std::vector<ReferenceAnchor> anchors = {anchor(0, article("第3条", 3))};
  const auto got = resolve_references({}, anchors);
  // Each anchor gets an answer even without paragraphs; the size must hold before the first
  // element is read.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], unresolved("a"));
  EXPECT_TRUE(resolve_references({}, {}).empty());
}

}  // namespace
}  // namespace numbering_matcher::resolver
