/*
 * Checks the context tests against small tables of Japanese samples. The helpers join a sample to
 * a reference such as 第3条 and pass its byte length as the candidate's position, so a row states
 * just the surrounding text and the expected answer. Near misses stand beside the hits, and some
 * cases also pass request terms, which let a contract's name for itself win over an external
 * signal. Expected positions are byte offsets, not character counts.
 */
#include "numbering-matcher/ja_exclude.hpp"

#include <gtest/gtest.h>

namespace numbering_matcher::ja::exclude {
namespace {

// Runs a before-test with the candidate right after `before`.
bool external_before(std::string_view before, std::vector<std::string> terms = {}) {
  const std::string text = std::string(before) + "第3条";
  // Empty terms go to the variant without a terms parameter, so the calls with and without terms
  // cover both entry points.
  return terms.empty() ? preceded_by_external_context(text, before.size())
                       : preceded_by_external_context_with_terms(text, before.size(), terms);
}

TEST(JaExcludeTest, ExternalContextBefore) {
  struct Case {
    std::string_view before;
    bool want;
  };
  // Zeros alone cannot number a block: 0丁目 is false, yet 10丁目 is true because of its 1. The
  // particle matters too: 法律 counts and 法律の does not.
  const Case cases[] = {
      {"法律", true},      {"法律第", true},
      {"同法", true},      {"前", true},         {"規程", true},    {"規約", true},
      {"規則", true},      {"条例", true},       {"政令", true},    {"基本契約書", true},
      {"別紙", true},      {"細則", true},       {"旧", true},      {"横浜市", true},
      {"北1丁目", true},   {"北１丁目", true},   {"北一丁目", true}, {"3丁目", true},
      {"３丁目", true},    {"三丁目", true},     {"12", true},      {"１", true},
      {"٣", true},         {"七", true},         {"本契約", false}, {"本契約の", false},
      {"本書", false},     {"当事者は", false},  {"", false},       {"及び", false},
      {"法律の", false},   {"0丁目", false},     {"10丁目", true},
  };
  for (const auto& c : cases) EXPECT_EQ(external_before(c.before), c.want) << c.before;
}

TEST(JaExcludeTest, ExternalContextWithLawPrefixes) {
  // The candidate itself starts at 3 here, so 法律第 is the text before.
  const std::string text = "法律第3条";
  // The position is in bytes: 法律第 is three characters of three bytes in UTF-8, so the call gets 9,
  // while the 3 above counts characters.
  EXPECT_TRUE(preceded_by_external_context(text, std::string_view("法律第").size()));
  const std::string long_run = std::string(200, '1') + "丁目第3条";
  EXPECT_TRUE(preceded_by_external_context(long_run, long_run.size() - std::string_view("第3条").size()));
}

TEST(JaExcludeTest, BlockAddressNumbersOfAnyLength) {
  // Only the digits that can start the block number count; zeros cannot.
  struct Case {
    std::string before;
    bool want;
  };
  const Case cases[] = {
      {std::string(5000, '1') + "丁目第", true},
      {"1" + std::string(5000, '0') + "丁目", true},
      {std::string(5000, '0') + "丁目", false},
      {"東" + std::string(300, '0') + "丁目", false},
      {"１０００丁目第", true},
      {"００丁目", false},
      {"四千丁目", true},
      {"丁目", false},
      {"第1条第1条第1条第1条第1条", false},  // a run of article marks is no context
  };
  for (const auto& c : cases) EXPECT_EQ(external_before(c.before), c.want) << c.before.substr(0, 40);
}

TEST(JaExcludeTest, LawCitations) {
  struct Case {
    std::string_view before;
    std::vector<std::string> terms;
    bool want;
  };
  // The last two rows differ only in the terms: the ending 規則 makes 本規則 a law title until the
  // request lists it as the contract itself.
  const Case cases[] = {
      {"著作権法（昭和四十五年法律第四十八号）", {}, true},
      {"民法", {}, true},
      {"同法", {}, true},
      {"同令", {}, true},
      {"同規則", {}, true},
      {"施行令", {}, true},
      {"厚生労働省令", {}, true},
      {"政令", {}, true},
      {"個人情報保護法（平成十五年法律第五十七号。以下「法」という。）", {}, true},
      {"下請法（以下「法」という）", {}, true},
      {"労働基準法 ", {}, true},          // white space aside
      {"民法\u3000", {}, true},
      {"会社法(平成17年法律第86号)", {}, true},
      {"条約", {}, true},
      {"県条例", {}, true},
      {"就業規則", {}, true},
      {"法律", {}, true},
      // Internal look-alikes.
      {"本契約", {}, false},
      {"原契約", {}, false},
      {"本契約の", {}, false},
      {"本覚書", {}, false},
      {"甲は、", {}, false},
      {"前項各号（第３号を除く。）", {}, false},
      {"", {}, false},
      {"本規則", {"本規則"}, false},  // the contract names itself so
      {"本規則", {}, true},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(c.before) + "第5条";
    EXPECT_EQ(preceded_by_law_citation(text, c.before.size(), c.terms), c.want) << c.before;
  }
}

TEST(JaExcludeTest, RequestSelfReferenceTerms) {
  EXPECT_TRUE(external_before("基本契約書"));
  EXPECT_FALSE(external_before("基本契約書", {"  基本契約書 "}));
  EXPECT_FALSE(external_before("基本契約書の", {"基本契約書"}));
  // Blank terms must match nothing. Taken literally, an empty term would end every text and switch
  // off the external test.
  EXPECT_TRUE(external_before("基本契約書", {"", "\u3000"}));
  // A term only has to end the text, so 甲の may stand before it, and one matching term in the list
  // is enough.
  EXPECT_TRUE(ends_with_request_self_reference("甲の本件契約", std::vector<std::string>{"x", "本件契約"}));
  EXPECT_FALSE(ends_with_request_self_reference("本件契約", std::vector<std::string>{}));
}

TEST(JaExcludeTest, FollowedByNonReference) {
  struct Case {
    std::string_view after;
    bool want;
  };
  // The text after is read together with the closing 条: 例 makes 条例 and 件 makes 条件, so 第3条 is no
  // reference there.
  const Case cases[] = {
      {"例に基づき", true}, {"件を満たす", true}, {"西2丁目", true}, {"２丁目", true},
      {"十丁目", true},     {"札幌市", true},     {"に定める", false}, {"", false},
      {"の規定により、市", false},  // hiragana before 市
  };
  for (const auto& c : cases) {
    const std::string text = "第3条" + std::string(c.after);
    EXPECT_EQ(followed_by_non_reference(text, std::string_view("第3条").size()), c.want) << c.after;
  }
}

TEST(JaExcludeTest, TermTests) {
  // 甲は takes 6 bytes, so 別紙 begins at 6. A trailing の does not change where the term begins.
  EXPECT_EQ(ends_with_term("甲は別紙", JA_FORM_TERMS), std::string_view("甲は").size());
  EXPECT_EQ(ends_with_term("別表の", JA_FORM_TERMS), 0u);
  EXPECT_EQ(ends_with_term("附則", JA_SUPPLEMENTARY_TERMS), 0u);
  EXPECT_EQ(ends_with_term("本契約", JA_FORM_TERMS), std::nullopt);
  EXPECT_TRUE(preceded_by_attachment("別紙第2条", std::string_view("別紙").size()));
  EXPECT_TRUE(preceded_by_attachment("付則の第2条", std::string_view("付則の").size()));
  EXPECT_FALSE(preceded_by_attachment("第2条", 0));
}

TEST(JaExcludeTest, ExternalDocument) {
  auto doc = [](std::string_view before, std::vector<std::string> terms = {}) {
    const std::string text = std::string(before) + "第2条";
    return preceded_by_external_document(text, before.size(), terms);
  };
  EXPECT_EQ(doc("覚書"), 0u);
  EXPECT_EQ(doc("甲乙間の合意書"), std::string_view("甲乙間の").size());
  EXPECT_EQ(doc("本覚書"), std::nullopt);   // the self-reference wins
  EXPECT_EQ(doc("覚書の"), std::nullopt);   // no の form for these terms
  // Unlike 本覚書, this is no built-in self-reference: the term is found after 本, at byte 3, until
  // the request lists the whole phrase.
  EXPECT_EQ(doc("本ガイドライン"), std::string_view("本").size());
  EXPECT_EQ(doc("本ガイドライン", {"本ガイドライン"}), std::nullopt);
}

}  // namespace
}  // namespace numbering_matcher::ja::exclude
