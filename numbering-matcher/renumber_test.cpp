/*
 * Checks reference renumbering at two levels: text rewriting, called directly on hand-built
 * inputs, and planning, run through plan_renumbering on small documents. Builder functions make
 * the numberings and writing styles, and most tests loop over a table of cases. In those tables an
 * empty expected value means that no new text may come out. The article number text matters in the
 * planning tests as much as the number, since plans compare kinds and count runs by that text.
 */
#include "numbering-matcher/renumber.hpp"

#include <gtest/gtest.h>

#include "numbering-matcher/entry.hpp"

namespace numbering_matcher::renumber {
namespace {

// Text and number are passed apart and nothing checks that they agree, so each case has to keep
// them in step.
NumberingBranch level(std::string_view text, std::int32_t num, std::optional<std::int32_t> branch = std::nullopt) {
  NumberingBranch b{{std::string(text), num}, std::nullopt, false};
  if (branch) b.branch = NumberingElement{std::to_string(*branch), *branch};
  return b;
}

// The article text is taken as passed while its branch is held apart: article 5 with branch 2
// keeps the text 第5条.
Numbering target(std::string_view text, std::int32_t article, std::optional<std::int32_t> branch = std::nullopt,
                 std::optional<std::int32_t> paragraph = std::nullopt,
                 std::optional<std::int32_t> item = std::nullopt) {
  Numbering n;
  n.article = level(text, article, branch);
  if (paragraph) n.paragraph = level(std::to_string(*paragraph), *paragraph);
  if (item) n.item = level(std::to_string(*item), *item);
  return n;
}

// The branch style falls back to half-width digits whatever the main style is, which is why 第５条の2
// mixes widths in the cases below.
AnchorTextInformationElement ai(std::string_view prefix, NumType t, NumType bt = NumType::HalfWidthDigits) {
  return {std::string(prefix), t, bt};
}

// How a reference writes its article, paragraph and item numbers.
AnchorTextInformation written(std::optional<AnchorTextInformationElement> article,
                              std::optional<AnchorTextInformationElement> paragraph = std::nullopt,
                              std::optional<AnchorTextInformationElement> item = std::nullopt) {
  return {std::move(article), std::move(paragraph), std::move(item)};
}

// A reference text as written, how its numbers are written, the numbering
// it is to name, and the text it becomes (none: left as it is).
struct RewriteCase {
  std::string_view current;
  AnchorTextInformation info;
  Numbering target;
  std::optional<std::string> want;
};

// The cases have no names, so a failure prints the current text instead.
void expect_rewrites(const std::vector<RewriteCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(rewrite_reference_text(c.current, c.info, c.target), c.want) << c.current;
}

TEST(RenumberTest, JapaneseRewrites) {
  AnchorTextInformation info = written(ai("第", NumType::FullWidthDigits), ai("第", NumType::Kanji));
  // Only the branch style differs from info, so the same target, article 5 with branch 2, gives の2
  // with one and の２ with the other.
  AnchorTextInformation wide_branch = info;
  wide_branch.article->branch_num_type = NumType::FullWidthDigits;
  AnchorTextInformation plain = written(ai("第", NumType::HalfWidthDigits), ai("第", NumType::HalfWidthDigits));
  AnchorTextInformation kanji = written(ai("第", NumType::Kanji));
  AnchorTextInformation relative = written(ai("前条", NumType::HalfWidthDigits));
  AnchorTextInformation same = written(ai("同条", NumType::HalfWidthDigits), ai("第", NumType::HalfWidthDigits));
  // No article style is recorded here, so the rewrite stops at that check before it looks at the
  // keyword 前項.
  AnchorTextInformation prev_paragraph = written(std::nullopt, ai("前項", NumType::HalfWidthDigits));
  // An empty prefix does not count as a relative keyword, so 3条 is rewritten, and no 第 is added.
  AnchorTextInformation bare = written(ai("", NumType::HalfWidthDigits));
  // In the first case the article takes full-width digits and the paragraph kanji, so 第３条第二項 aimed
  // at article 5, paragraph 2 becomes 第５条第二項. The 12000 case expects no text at all when a number
  // cannot be written in the recorded style.
  const std::vector<RewriteCase> cases = {
      {"第３条第二項", info, target("第5条", 5, std::nullopt, 2), "第５条第二項"},
      {"第３条第二項", info, target("第5条", 5, 2, 2), "第５条の2第二項"},
      {"第３条第二項", wide_branch, target("第5条", 5, 2, 2), "第５条の２第二項"},
      {"第3条第2項", plain, target("第4条", 4), "第4条第2項"},  // the paragraph level is kept as written
      {"第三条", kanji, target("第12000条", 12000), std::nullopt},
      {"3条", bare, target("第4条", 4), "4条"},
      {"第3条", AnchorTextInformation{}, target("第4条", 4), std::nullopt},
      // Relative references are never rewritten.
      {"前条", relative, target("第4条", 4), std::nullopt},
      {"同条第2項", same, target("第4条", 4, std::nullopt, 2), std::nullopt},
      {"前項", prev_paragraph, target("第4条", 4, std::nullopt, 2), std::nullopt},
  };
  expect_rewrites(cases);
}

TEST(RenumberTest, JapaneseKeepsEveryLevelWritten) {
  AnchorTextInformation wide = written(ai("第", NumType::FullWidthDigits), ai("第", NumType::FullWidthDigits),
                                       ai("第", NumType::FullWidthDigits));
  AnchorTextInformation plain = written(ai("第", NumType::HalfWidthDigits), ai("第", NumType::HalfWidthDigits),
                                        ai("第", NumType::HalfWidthDigits));
  // With no paragraph style recorded, the paragraph 7 of its target is passed over: 第3条第2号 becomes
  // 第4条第2号.
  AnchorTextInformation article_item =
      written(ai("第", NumType::HalfWidthDigits), std::nullopt, ai("第", NumType::HalfWidthDigits));
  // The text ２項 yields no written level to fall back on, so it can be rewritten only when the
  // target brings a paragraph number itself.
  AnchorTextInformation paragraph_only = written(ai("第", NumType::HalfWidthDigits), ai("", NumType::HalfWidthDigits));
  // Levels in the target replace the written ones and missing levels are copied: 第１２条第２項第３号 with
  // article 13 and paragraph 4 becomes 第１３条第４項第３号. In the 第1項第2号 cases the target's paragraph
  // number is held against the item number, so 2 leaves the tail as it stands and 3 gives no text.
  // A target paragraph of 1 takes the ordinary path, which writes 第1項 and copies 第2号.
  const std::vector<RewriteCase> cases = {
      {"第１２条第２項第３号", wide, target("第13条", 13), "第１３条第２項第３号"},
      {"第１２条第２項第３号", wide, target("第13条", 13, std::nullopt, 2), "第１３条第２項第３号"},
      {"第１２条第２項第３号", wide, target("第13条", 13, std::nullopt, 4), "第１３条第４項第３号"},
      {"第１２条第２項第３号", wide, target("第13条", 13, std::nullopt, 2, 5), "第１３条第２項第５号"},
      {"第１２条第２項第３号", wide, target("第13条", 13, 1), "第１３条の1第２項第３号"},
      {"第3条第2項の2第1号の3", plain, target("第4条", 4), "第4条第2項の2第1号の3"},
      {"第3条第2号", article_item, target("第4条", 4, std::nullopt, 7), "第4条第2号"},
      // Items numbered as the paragraphs of paragraph 1.
      {"第3条第1項第2号", plain, target("第4条", 4, std::nullopt, 2), "第4条第1項第2号"},
      {"第3条第1項第2号", plain, target("第4条", 4, std::nullopt, 3), std::nullopt},
      {"第3条第1項第2号", plain, target("第4条", 4, std::nullopt, 1), "第4条第1項第2号"},
      // A level that is recorded but cannot be found in the text is never dropped.
      {"２項", paragraph_only, target("第4条", 4), std::nullopt},
      {"第3条", paragraph_only, target("第4条", 4), std::nullopt},
      {"２項", paragraph_only, target("第4条", 4, std::nullopt, 3), "第4条3項"},
  };
  expect_rewrites(cases);
}

TEST(RenumberTest, EnglishRewrites) {
  struct Case {
    std::string_view current;
    Numbering target;
    std::optional<std::string> want;
  };
  // For Section 3.2(a) with article 5, branch 1 and item 3, the first digit run becomes 5, the
  // digits after the next dot become 1, and the letter becomes a + 3 - 1, which is c. Items 0 and
  // 27 have no letter, so they give no text. Only brackets around a single letter are considered,
  // so (ii) stays while (b) changes.
  const std::vector<Case> cases = {
      {"Section 3.2(a)", target("Section 5", 5, 1, std::nullopt, 3), "Section 5.1(c)"},
      {"Article 4", target("Article 6", 6), "Article 6"},
      {"Section 4.2(b)", target("Section 5", 5), "Section 5.2(b)"},
      {"Section 4.2(b)", target("Section 5", 5, std::nullopt, std::nullopt, 3), "Section 5.2(c)"},
      {"Section 2(B)", target("Section 2", 2, std::nullopt, std::nullopt, 1), "Section 2(A)"},
      {"Section 2(b)", target("Section 2", 2, std::nullopt, std::nullopt, 27), std::nullopt},
      {"Section 2(b)", target("Section 2", 2, std::nullopt, std::nullopt, 0), std::nullopt},
      {"1.3", target("2", 2), "2.3"},
      {"Section 4", target("Section 7", 7, 2), "Section 7"},   // no dot: the branch is not written
      {"Sec. 4.1", target("Sec. 5", 5, 2), "Sec. 5.2"},        // the dot of the kind word is not the branch dot
      {"Section 4.", target("Section 5", 5, 2), "Section 5.2"},
      {"Section (ii)(b) 4", target("Section 5", 5, std::nullopt, std::nullopt, 3), "Section (ii)(c) 5"},
      {"this Section", target("Section 5", 5), std::nullopt},
      {"Section -3", target("Section -4", -4), "Section --4"},
  };
  // The English path does not read the writing style, so an empty one is enough.
  for (const auto& c : cases)
    EXPECT_EQ(rewrite_reference_text(c.current, AnchorTextInformation{}, c.target), c.want) << c.current;
}

TEST(RenumberTest, Fingerprints) {
  // A space is written only once a visible character follows earlier output, so leading and
  // trailing space vanish and a run of ideographic spaces shrinks to one plain space.
  EXPECT_EQ(normalize_fingerprint("  a\n b\u3000\u3000c  "), "a b c");
  EXPECT_EQ(normalize_fingerprint(""), "");
  EXPECT_EQ(normalize_fingerprint("\t "), "");
  EXPECT_EQ(normalize_fingerprint("第1条\u00a0目的"), "第1条 目的");
}

struct Fixture {
  std::vector<ReferenceRenumberParagraph> paragraphs;
  ReferenceRenumberAnchor anchor;
};

// The anchor still says 第3条 while its target, para_id 11, now carries 第4条, so the unaltered
// fixture yields one plan.
Fixture base() {
  Fixture f;
  f.paragraphs = {
      {"p1", 11, 0, 10, "第4条 目的 本契約は", target("第4条", 4)},
      {"p2", 12, 10, 20, "第5条 定義", target("第5条", 5)},
  };
  f.anchor.id = "r1";
  f.anchor.current_text = "第3条";
  f.anchor.previous_detected_text = "第3条";
  // No paragraph carries 第3条, so it has no runs and cannot be ambiguous.
  f.anchor.numbering = target("第3条", 3);
  f.anchor.info.article = ai("第", NumType::HalfWidthDigits);
  f.anchor.target_para_id = 11;
  // Spacing and line break differ from the paragraph's text, but both sides are normalized to 第4条
  // 目的 本契約は before they are compared.
  f.anchor.target_text_fingerprint = " 第4条\n目的  本契約は ";
  return f;
}

std::vector<RenumberPlan> plan(const Fixture& f) { return plan_renumbering(f.paragraphs, {&f.anchor, 1}); }

TEST(RenumberTest, PlanConditions) {
  {
    // Shows that the fixture does give a plan; without this, the empty results further down would
    // prove nothing.
    const Fixture f = base();
    const auto plans = plan(f);
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0], (RenumberPlan{"r1", "第4条", "p1", target("第4条", 4)}));
  }
  struct Case {
    std::string_view name;
    void (*change)(Fixture&);
  };
  // Each entry breaks one condition. The edited text differs by a trailing space, since current
  // and detected text are compared exactly, unlike the fingerprints. A second paragraph with
  // para_id 11 makes the lookup give up rather than pick one. The unchanged case gets as far as
  // the rewrite, which yields 第3条 again and is dropped as equal.
  const Case no_plan[] = {
      {"edited text", [](Fixture& f) { f.anchor.current_text = "第3条 "; }},
      {"no target para_id", [](Fixture& f) { f.anchor.target_para_id.reset(); }},
      {"unknown para_id", [](Fixture& f) { f.anchor.target_para_id = 99; }},
      {"duplicate para_id", [](Fixture& f) { f.paragraphs[1].para_id = 11; }},
      {"fingerprint differs", [](Fixture& f) { f.anchor.target_text_fingerprint = "第4条 目的 本契約が"; }},
      {"fingerprint missing", [](Fixture& f) { f.paragraphs[0].text_fingerprint.reset(); }},
      {"anchor fingerprint missing", [](Fixture& f) { f.anchor.target_text_fingerprint.reset(); }},
      {"target without numbering", [](Fixture& f) { f.paragraphs[0].numbering.reset(); }},
      {"target without article", [](Fixture& f) { f.paragraphs[0].numbering->article.reset(); }},
      {"anchor without article", [](Fixture& f) { f.anchor.numbering.article.reset(); }},
      {"different kind", [](Fixture& f) { f.paragraphs[0].numbering->article->number.text = "4."; }},
      {"unchanged", [](Fixture& f) { f.paragraphs[0].numbering = target("第3条", 3); }},
      {"relative keyword", [](Fixture& f) { f.anchor.info.article->prefix = "前条"; }},
  };
  for (const auto& c : no_plan) {
    // A fresh fixture for each case keeps an earlier change from causing a later empty result.
    Fixture f = base();
    c.change(f);
    EXPECT_TRUE(plan(f).empty()) << c.name;
  }
}

// Supplementary provisions that restart at 第1条 after a body whose first
// article moved: body 第1条 (new), 第2条 (the old 第1条: paragraphs and an item),
// 第3条, then 附則 第1条 and 第2条.
std::vector<ReferenceRenumberParagraph> restarted_document() {
  // This gives two runs each for 第1条 and 第2条 and one for 第3条. The heading 附則 has no numbering, so
  // the count skips it.
  return {
      {"b1", 21, 0, 0, "第1条 新設", target("第1条", 1)},
      {"b2", 22, 0, 0, "第2条 目的", target("第2条", 2)},
      {"b2-2", 23, 0, 0, "2 甲は", target("第2条", 2, std::nullopt, 2)},
      {"b2-i", 25, 0, 0, "一 甲の義務", target("一", 1)},  // an item between does not end the run
      {"b2-3", 26, 0, 0, "3 乙は", target("第2条", 2, std::nullopt, 3)},
      {"b3", 24, 0, 0, "第3条 定義", target("第3条", 3)},
      {"s0", 30, 0, 0, "附則", std::nullopt},
      {"s1", 31, 0, 0, "第1条 施行期日", target("第1条", 1)},
      {"s2", 32, 0, 0, "第2条 経過措置", target("第2条", 2)},
  };
}

TEST(RenumberTest, AmbiguousArticlesGetNoPlan) {
  struct Case {
    std::string_view name;
    std::string_view reference;
    std::int32_t article;
    std::int32_t target_para_id;
    std::string_view fingerprint;
    bool drop_supplementary;
    std::optional<std::string> want;
  };
  // The first case fails on the article the anchor names, the second on the one its target
  // carries. 第4条 occurs nowhere in the document, so it has no runs and does not prevent a plan.
  const Case cases[] = {
      // The 附則's own 第1条, once resolved into the body's first article.
      {"restarted article", "第1条", 1, 22, "第2条 目的", false, std::nullopt},
      // The target's new number also stands in the 附則.
      {"target number repeated", "第3条", 3, 22, "第2条 目的", false, std::nullopt},
      {"without the restart", "第1条", 1, 22, "第2条 目的", true, "第2条"},
      {"article unique", "第4条", 4, 24, "第3条 定義", false, "第3条"},
  };
  for (const auto& c : cases) {
    auto paragraphs = restarted_document();
    // The body is the first six entries; cutting off the rest leaves 第1条 and 第2条 with one run
    // each.
    if (c.drop_supplementary) paragraphs.resize(6);
    ReferenceRenumberAnchor anchor;
    anchor.id = "r";
    anchor.current_text = anchor.previous_detected_text = std::string(c.reference);
    anchor.numbering = target(c.reference, c.article);
    anchor.info.article = ai("第", NumType::HalfWidthDigits);
    anchor.target_para_id = c.target_para_id;
    anchor.target_text_fingerprint = std::string(c.fingerprint);
    const auto plans = plan_renumbering(paragraphs, {&anchor, 1});
    if (!c.want) {
      EXPECT_TRUE(plans.empty()) << c.name;
    } else {
      ASSERT_EQ(plans.size(), 1u) << c.name;
      EXPECT_EQ(plans[0].replacement_text, *c.want) << c.name;
    }
  }
}

TEST(RenumberTest, RepeatedEnglishSectionsGetNoPlan) {
  // Section 3 of the body moved to Section 4; an exhibit has a Section 3 of its own.
  std::vector<ReferenceRenumberParagraph> paragraphs = {
      {"s3", 3, 0, 0, "Section 3 New", target("Section 3", 3)},
      {"s4", 4, 0, 0, "Section 4 Fees", target("Section 4", 4)},
      {"x", 9, 0, 0, "Exhibit A", std::nullopt},
      {"x1", 10, 0, 0, "Section 1 Scope", target("Section 1", 1)},
      {"x3", 11, 0, 0, "Section 3 Rates", target("Section 3", 3)},
  };
  ReferenceRenumberAnchor anchor;
  anchor.id = "r";
  anchor.current_text = anchor.previous_detected_text = "Section 3(b)";
  anchor.numbering = target("Section 3", 3, std::nullopt, std::nullopt, 2);
  anchor.info.article = ai("", NumType::HalfWidthDigits);
  anchor.target_para_id = 4;
  anchor.target_text_fingerprint = "Section 4 Fees";
  // Sections 4 and 1 stand between s3 and x3, so Section 3 has two runs.
  EXPECT_TRUE(plan_renumbering(paragraphs, {&anchor, 1}).empty());
  paragraphs.resize(2);  // without the exhibit the plan is made, sub-levels kept
  const auto plans = plan_renumbering(paragraphs, {&anchor, 1});
  ASSERT_EQ(plans.size(), 1u);
  // The target numbering has no item, so the letter in (b) is not touched.
  EXPECT_EQ(plans[0].replacement_text, "Section 4(b)");
}

TEST(RenumberTest, EnglishKindsMustBeEqual) {
  // The Japanese fingerprints can stay, as they only have to match each other and are not held
  // against the numbering.
  Fixture f = base();
  // A bare list number would do for resolving a Section reference, but a plan needs equal kinds.
  f.paragraphs[0].numbering = target("4.", 4);
  f.anchor.numbering = target("Section 3", 3);
  f.anchor.current_text = f.anchor.previous_detected_text = "Section 3";
  EXPECT_TRUE(plan(f).empty());
  f.paragraphs[0].numbering = target("Section 4", 4);
  const auto plans = plan(f);
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans[0].replacement_text, "Section 4");
}

}  // namespace
}  // namespace numbering_matcher::renumber
