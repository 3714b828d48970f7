/*
 * Table-driven tests of the numbers read from paragraph heads and list labels, the references
 * found in running text, and their classification. Builders make the expected branches and the
 * context numbering that words like 前条 and 本項 count from, and shared helpers compare each text's
 * hits with the expected list. Ranges are UTF-16 units with an exclusive end, so 第5条 at the start
 * of a text is {0, 3}. Direct forms are searched with a null context, and relative forms with
 * contexts that hold or lack an article or a paragraph.
 */
#include "numbering-matcher/ja_matcher.hpp"

#include <gtest/gtest.h>

#include "numbering-matcher/test_numberings.hpp"

namespace numbering_matcher::ja::matcher {
namespace {

using namespace test_numberings;

// A Japanese label is not an article's unless said otherwise.
NumberingBranch nb(std::string_view text, std::int32_t num, bool is_article = false,
                   std::optional<NumberingElement> sub = std::nullopt) {
  return branch(text, num, is_article, std::move(sub));
}

// The article branch is flagged as an article here. Hits for 前項, 次項 and 本項 are expected to carry
// this very branch, flag included, while 前条 and 本条 are expected to give a newly written one
// without the flag. Leaving out the paragraph gives a context in which 前項 cannot be resolved.
Numbering context(std::int32_t article, std::optional<std::int32_t> paragraph = std::nullopt) {
  Numbering n;
  n.article = nb("第" + std::to_string(article) + "条", article, true);
  if (paragraph) n.paragraph = nb("第" + std::to_string(*paragraph) + "項", *paragraph);
  return n;
}

TEST(JaOwnNumberingTest, Forms) {
  struct Case {
    std::string_view text;
    std::optional<NumberingBranch> want;
  };
  // A bracketed kana is numbered by its place in the iroha order, not the a-i-u order, so （ア）
  // gives 36 just as イ gives 1. In 2の3 the leading number and the の3 part are kept apart as number
  // and branch.
  const Case cases[] = {
      {"第3条　当事者", nb("第3条", 3, true)},
      {"第三条の二（目的）", nb("第三条", 3, true, el("の二", 2))},
      {"第３条 目的", nb("第３条", 3, true)},
      {"\u3000第 3 条（定義）", nb("第 3 条", 3, true)},
      {"第3条第2項は", nb("第3条", 3, true)},  // no delimiter after 条: the reference form at byte 0
      {" 第3条第2項は", std::nullopt},          // the reference form must begin at byte 0
      {"第3条例による", std::nullopt},          // 条例 is a word
      {"第99999999999条 x", std::nullopt},       // unreadable article number ends the search
      {"1.2 定義", std::nullopt},
      {"1 定義", nb("1", 1)},
      {"１．定義", nb("１", 1)},
      {"2の3 細目", nb("2", 2, false, el("の3", 3))},
      {"(1) 定義", nb("(1)", 1)},
      {"（ア）　内容", nb("（ア）", 36)},
      {"[b] 内容", nb("[b]", 2)},
      {"iv) 内容", nb("iv)", 4)},
      {"イ　定義", nb("イ", 1)},
      {"一　総則", nb("一", 1)},
      {"十二 雑則", nb("十二", 12)},  // the item form reads the kanji number
      {"定義", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_paragraph_numbering(c.text), c.want) << c.text;
}

TEST(JaOwnNumberingTest, ListLabels) {
  // Only an article label at level 1 is read from its text: 第2条 gives 2 although the list value is
  // 7. At level 2 the same label keeps its text but takes the value 7 and is no article, and (1)
  // takes 5 from the list even at level 1. An empty label is still given the list value.
  EXPECT_EQ(parse_list_numbering("第2条", 1, 7), nb("第2条", 2, true));
  EXPECT_EQ(parse_list_numbering("第2条の3", 1, 7), nb("第2条", 2, true, el("の3", 3)));
  EXPECT_EQ(parse_list_numbering("第2条", 2, 7), nb("第2条", 7, false));
  EXPECT_EQ(parse_list_numbering("(1)", 1, 5), nb("(1)", 5, false));
  EXPECT_EQ(parse_list_numbering("", 1, 1), nb("", 1, false));
}

// Runs the plain search without self-reference terms. The qualified call names the shared helper,
// which takes the hits already found instead of a context.
void expect_refs(std::string_view text, const Numbering* ctx, const std::vector<Ref>& want) {
  test_numberings::expect_refs(text, find_references(text, ctx), want);
}

TEST(JaReferencesTest, DirectForms) {
  // A listed part inherits the levels above it from the hit before. In 第5条第1項及び第2項 the second hit
  // covers just 第2項 at {8, 11}, yet its numbering holds article 5. Likewise 、第4号 replaces the item
  // and keeps both article 2 and paragraph 1. The list word itself belongs to neither range, and 第
  // may be missing from the listed part, as in 乃至３項.
  const std::vector<RefCase> cases = {
      {"第5条に定める", {{num(nb("第5条", 5)), {0, 3}}}},
      {"第３条第２項", {{num(nb("第３条", 3), nb("第２項", 2)), {0, 6}}}},
      {"第十二条", {{num(nb("第十二条", 12)), {0, 4}}}},
      {"第3条の2第1項第2号の3",
       {{num(nb("第3条", 3, false, el("の2", 2)), nb("第1項", 1), nb("第2号", 2, false, el("の3", 3))), {0, 13}}}},
      {"第3条及び第4条", {{num(nb("第3条", 3)), {0, 3}}, {num(nb("第4条", 4)), {5, 8}}}},
      {"第5条第1項及び第2項",
       {{num(nb("第5条", 5), nb("第1項", 1)), {0, 6}}, {num(nb("第5条", 5), nb("第2項", 2)), {8, 11}}}},
      {"第2条第1項から第3項まで",
       {{num(nb("第2条", 2), nb("第1項", 1)), {0, 6}}, {num(nb("第2条", 2), nb("第3項", 3)), {8, 11}}}},
      {"第2条第1項第3号、第4号",
       {{num(nb("第2条", 2), nb("第1項", 1), nb("第3号", 3)), {0, 9}},
        {num(nb("第2条", 2), nb("第1項", 1), nb("第4号", 4)), {10, 13}}}},
      {"第2条第1項乃至３項", {{num(nb("第2条", 2), nb("第1項", 1)), {0, 6}}, {num(nb("第2条", 2), nb("３項", 3)), {8, 10}}}},
      {"第2項に従い", {}},  // a paragraph without an article is no reference on its own
      {"第3号", {}},
      {"当事者は誠実に協議する。", {}},
      {"", {}},
      // Exclusions.
      {"法律第3条", {}},
      {"民法第3条", {}},
      {"第3条例", {}},
      {"第3条件", {}},
      {"北1条西2丁目", {}},
      {"中央区1条", {}},
      {"本契約第3条", {{num(nb("第3条", 3)), {3, 6}}}},
      {"本契約の第3条", {{num(nb("第3条", 3)), {4, 7}}}},
      // Decimal article numbers give no reference to their last part.
      {"第1.2条", {}},
      {"第１．２条に定める", {}},
      {"第1.2条及び第3条", {{num(nb("第3条", 3)), {7, 10}}}},
      // UTF-16 ranges: U+2000B counts two units.
      {"\U0002000B第3条", {{num(nb("第3条", 3)), {2, 5}}}},
      {"\U0002000B\U0002000B、第3条第1項及び第2項",
       {{num(nb("第3条", 3), nb("第1項", 1)), {5, 11}}, {num(nb("第3条", 3), nb("第2項", 2)), {13, 16}}}},
  };
  for (const auto& c : cases) expect_refs(c.text, nullptr, c.want);
}

TEST(JaReferencesTest, LawCitationsAreNotReferences) {
  // A law name rules out the article after it even when a parenthesis with the law's number and
  // date, or a space, stands between them. A closing parenthesis alone does not: in the last case
  // 第５条 is still found after （第３号を除く。）. Contract words such as 本契約 and 原契約 leave the reference in
  // place.
  const std::vector<RefCase> cases = {
      {"著作権法（昭和四十五年法律第四十八号）第二十一条に定める複製権", {}},
      {"民法第九十条", {}},
      {"同法第十条第二項", {}},
      {"施行令第五条第二項", {}},
      {"個人情報の保護に関する法律（平成十五年法律第五十七号。以下「個人情報保護法」という。）第十七条", {}},
      {"労働基準法 第３６条", {}},
      // A list word after a citation continues the citation, not an earlier
      // reference of the contract.
      {"第3条第1項及び民法第90条第1項及び第2項",
       {{num(nb("第3条", 3), nb("第1項", 1)), {0, 6}}}},
      {"本契約第５条", {{num(nb("第５条", 5)), {3, 6}}}},
      {"原契約第５条", {{num(nb("第５条", 5)), {3, 6}}}},
      {"前項各号（第３号を除く。）第５条", {{num(nb("第５条", 5)), {13, 16}}}},
  };
  for (const auto& c : cases) expect_refs(c.text, nullptr, c.want);

  // 同条 and 同項 after a citation name the cited law's article.
  const Numbering ctx = context(4, 3);
  // The context is article 4, paragraph 3, so a 同条 or 同項 that fell back to the paragraph's own
  // numbering would show up as an extra hit on article 4. In the first two cases the nearest
  // antecedent is the cited law, so the relative word gives nothing, although 第5条 stands earlier.
  // In the third, no citation comes between and 同条 takes article 5.
  const std::vector<RefCase> relative = {
      {"第5条及び民法第90条。同条第2項", {{num(nb("第5条", 5)), {0, 3}}}},
      {"第5条第1項、民法第90条第1項及び同項第2号", {{num(nb("第5条", 5), nb("第1項", 1)), {0, 6}}}},
      {"第5条の規定及び同条第2項", {{num(nb("第5条", 5)), {0, 3}}, {num(nb("第5条", 5), nb("第2項", 2)), {8, 13}}}},
  };
  for (const auto& c : relative) expect_refs(c.text, &ctx, c.want);
}

TEST(JaReferencesTest, AnchorInformation) {
  const auto hits = find_references("第三条の２第１項", nullptr);
  ASSERT_EQ(hits.size(), 1u);
  // The two number types are those of the number and of its branch: 三 is kanji and の２ is
  // full-width. The paragraph has no branch, and its branch type is then expected to be
  // half-width.
  EXPECT_EQ(hits[0].info.article, (AnchorTextInformationElement{"第", NumType::Kanji, NumType::FullWidthDigits}));
  EXPECT_EQ(hits[0].info.paragraph,
            (AnchorTextInformationElement{"第", NumType::FullWidthDigits, NumType::HalfWidthDigits}));
  EXPECT_FALSE(hits[0].info.item);

  const auto listed = find_references("第5条第1項及び２項", nullptr);
  ASSERT_EQ(listed.size(), 2u);
  // The listed hit takes over the article information of the hit before it, while its own
  // paragraph has an empty prefix because ２項 is written without 第.
  EXPECT_EQ(listed[1].info.article, listed[0].info.article);
  EXPECT_EQ(listed[1].info.paragraph,
            (AnchorTextInformationElement{"", NumType::FullWidthDigits, NumType::HalfWidthDigits}));

  const Numbering ctx = context(4, 3);
  const auto rel = find_references("前条第2項", &ctx);
  ASSERT_EQ(rel.size(), 1u);
  // For a relative word the prefix is the word itself, and with no numeral in the text the type is
  // expected to be half-width.
  EXPECT_EQ(rel[0].info.article,
            (AnchorTextInformationElement{"前条", NumType::HalfWidthDigits, NumType::HalfWidthDigits}));
  EXPECT_EQ(rel[0].info.paragraph,
            (AnchorTextInformationElement{"第", NumType::HalfWidthDigits, NumType::HalfWidthDigits}));
}

TEST(JaReferencesTest, RelativeForms) {
  const Numbering c4k3 = context(4, 3);
  const Numbering c4k1 = context(4, 1);
  const Numbering c4 = context(4);
  const Numbering c1 = context(1);
  // A paragraph number without an article: 本条 has nothing to point to here, and 同条 and 同項 have no
  // earlier reference either.
  const Numbering no_article = [] {
    Numbering n;
    n.paragraph = nb("第1項", 1);
    return n;
  }();
  // Both numbers are the largest 32-bit signed value, so adding one for 次条 or 次項 would overflow.
  const Numbering cmax = context(2147483647, 2147483647);
  // Going back stops at 1: 前項 in paragraph 3 gives 2, but in paragraph 1 it gives 1 and not 0, and
  // 前条 in article 1 stays at 1. 前項 needs a paragraph in the context, so article 4 alone yields no
  // hit. 同条 and 同項 look to a direct reference earlier in the text and not to the context. They
  // take its branch too, so 同条 after 第3条の2 is article 3 with の2.
  const std::vector<RefInContextCase> cases = {
      {"前項第2号", &c4k3, {{num(c4k3.article, nb("第2項", 2), nb("第2号", 2)), {0, 5}}}},
      {"前項第2号", &c4k1, {{num(c4k1.article, nb("第1項", 1), nb("第2号", 2)), {0, 5}}}},
      {"前項第2号", &c4, {}},
      {"次項", &c4k3, {{num(c4k3.article, nb("第4項", 4)), {0, 2}}}},
      {"本項", &c4k3, {{num(c4k3.article, nb("第3項", 3)), {0, 2}}}},
      {"次項", &cmax, {}},  // overflow skips the match
      {"前条", &c1, {{num(nb("第1条", 1)), {0, 2}}}},
      {"次条", &c1, {{num(nb("第2条", 2)), {0, 2}}}},
      {"前条第2項第1号", &c4, {{num(nb("第3条", 3), nb("第2項", 2), nb("第1号", 1)), {0, 8}}}},
      {"次条", &cmax, {}},
      {"本条", &c4, {{num(nb("第4条", 4)), {0, 2}}}},
      {"前条", nullptr, {}},
      {"本条", &no_article, {}},
      {"同条", &no_article, {}},
      {"同項", &no_article, {}},
      {"第3条の規定及び同条第2項",
       &c4,
       {{num(nb("第3条", 3)), {0, 3}}, {num(nb("第3条", 3), nb("第2項", 2)), {8, 13}}}},
      {"第3条の2及び同条第2項",
       &c4,
       {{num(nb("第3条", 3, false, el("の2", 2))), {0, 5}},
        {num(nb("第3条", 3, false, el("の2", 2)), nb("第2項", 2)), {7, 12}}}},
      {"同条第2項", &c4, {}},  // no direct reference before it
      {"第3条第2項及び同項第1号",
       &c4,
       {{num(nb("第3条", 3), nb("第2項", 2)), {0, 6}}, {num(nb("第3条", 3), nb("第2項", 2), nb("第1号", 1)), {8, 13}}}},
      {"同項第1号", &c4k3, {}},  // 同項 needs a direct reference with a paragraph
      // A relative reference followed by listed paragraphs.
      {"前条第1項及び第2項",
       &c4,
       {{num(nb("第3条", 3), nb("第1項", 1)), {0, 5}}, {num(nb("第3条", 3), nb("第2項", 2)), {7, 10}}}},
  };
  for (const auto& c : cases) expect_refs(c.text, c.ctx, c.want);
}

TEST(JaReferencesTest, SelfReferenceTermsOfTheRequest) {
  // The term has blanks around it and must still match the text, so surrounding blanks may not
  // count. Without the term, 基本契約書 is taken for another document and the reference is refused.
  const std::vector<std::string> terms = {"  基本契約書 "};
  EXPECT_TRUE(find_references("基本契約書第3条", nullptr).empty());
  EXPECT_EQ(find_references("基本契約書第3条", nullptr, terms).size(), 1u);
}

TEST(JaClassificationTest, Kinds) {
  // Each case gives the text, the request's terms, the expected classified hits and the number of
  // hits the strict search keeps. An expected hit ends with its evidence range: the words that
  // decided the kind, or the reference's own range when nothing points outside. For 別表の第3条 the
  // evidence is {0, 3}, so it takes in the の. Without its term, 本ガイドライン is ambiguous with evidence
  // {1, 7}, which leaves out 本, whereas 本覚書 counts as internal with no term. A law citation such
  // as 法律第3条 yields no classified hit at all.
  const std::vector<ClassificationCase> cases = {
      {"別紙第1条に定める",
       {},
       {{num(nb("第1条", 1)), {2, 5}, ReferenceKind::FormOrAttachment, Confidence::High, kReasonFormOrAttachment, {0, 2}}},
       0},
      {"附則第2条",
       {},
       {{num(nb("第2条", 2)), {2, 5}, ReferenceKind::ScheduleScoped, Confidence::High, kReasonSupplementaryProvision,
         {0, 2}}},
       0},
      {"別表の第3条",
       {},
       {{num(nb("第3条", 3)), {3, 6}, ReferenceKind::FormOrAttachment, Confidence::High, kReasonFormOrAttachment, {0, 3}}},
       0},
      {"別表第3条",  // found by both searches, reported once
       {},
       {{num(nb("第3条", 3)), {2, 5}, ReferenceKind::FormOrAttachment, Confidence::High, kReasonFormOrAttachment, {0, 2}}},
       0},
      {"第5条",
       {},
       {{num(nb("第5条", 5)), {0, 3}, ReferenceKind::InternalReference, Confidence::High, kReasonNoExternalSignal, {0, 3}}},
       1},
      {"甲乙間の覚書第2条",
       {},
       {{num(nb("第2条", 2)), {6, 9}, ReferenceKind::Ambiguous, Confidence::Medium, kReasonAmbiguousExternalDocument,
         {4, 6}}},
       0},
      {"本覚書第2条",
       {},
       {{num(nb("第2条", 2)), {3, 6}, ReferenceKind::InternalReference, Confidence::High, kReasonNoExternalSignal, {3, 6}}},
       1},
      {"本ガイドライン第1条",
       {"本ガイドライン"},
       {{num(nb("第1条", 1)), {7, 10}, ReferenceKind::InternalReference, Confidence::High, kReasonNoExternalSignal,
         {7, 10}}},
       1},
      {"本ガイドライン第1条",
       {},
       {{num(nb("第1条", 1)), {7, 10}, ReferenceKind::Ambiguous, Confidence::Medium, kReasonAmbiguousExternalDocument,
         {1, 7}}},
       0},
      {"\U0002000B別紙第1条",
       {},
       {{num(nb("第1条", 1)), {4, 7}, ReferenceKind::FormOrAttachment, Confidence::High, kReasonFormOrAttachment, {2, 4}}},
       0},
      {"第2条及び別紙第1条",
       {},
       {{num(nb("第2条", 2)), {0, 3}, ReferenceKind::InternalReference, Confidence::High, kReasonNoExternalSignal, {0, 3}},
        {num(nb("第1条", 1)), {7, 10}, ReferenceKind::FormOrAttachment, Confidence::High, kReasonFormOrAttachment,
         {5, 7}}},
       1},
      {"法律第3条", {}, {}, 0},
      {"当事者", {}, {}, 0},
  };
  expect_classifications(cases, classify_references, find_references_strict);
}

TEST(JaClassificationTest, StrictKeepsOrderOfPlainSearch) {
  const std::string text = "第1条、覚書第2条及び第3条";
  // The middle reference follows 覚書 and is dropped, so the strict result is articles 1 and 3 in
  // text order. The plain search still finds all three, which shows that the classification
  // removes it and not the pattern.
  const auto strict = find_references_strict(text, nullptr);
  ASSERT_EQ(strict.size(), 2u);
  EXPECT_EQ(strict[0].numbering.article->number.num, 1);
  EXPECT_EQ(strict[1].numbering.article->number.num, 3);
  EXPECT_EQ(find_references(text, nullptr).size(), 3u);
}

}  // namespace
}  // namespace numbering_matcher::ja::matcher
