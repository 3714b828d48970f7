// Defined terms and their uses as /lint/check reports them, through the real
// server with the embedded dictionary and the English tokenizer.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "tests/harness/harness.hpp"
#include "tests/harness/shared_server.hpp"
#include "tests/lint/success_result.hpp"

namespace {

using nima_test::ServerProcess;
using nlohmann::json;

class ReferenceResolverRouteTest : public nima_test::SharedServerTest<ReferenceResolverRouteTest> {
 protected:

  // The reference_resolver record of a successful check.
  static json resolved(const json& texts) {
    return lint_route_test::success_result(*server_, "/lint/check",
                                           {{"lintId", "refs"}, {"texts", texts}})["reference_resolver"];
  }

};

json span(int block, int start, int end) { return {{"block", block}, {"start", start}, {"end", end}}; }
json text_span(const char* text, int start, int end) { return {{"text", text}, {"span", span(0, start, end)}}; }

TEST_F(ReferenceResolverRouteTest, PartyLetterWithoutDefinitionIsUndefined) {
  json out = resolved({"甲は金○○円を支払う。"});
  ASSERT_TRUE(out.is_object()) << out.dump();
  EXPECT_EQ(out["definitions"], json::array());
  EXPECT_EQ(out["undefined_referrers"], json::array({text_span("甲", 0, 1)}));
}

TEST_F(ReferenceResolverRouteTest, JapaneseDefinitionForms) {
  struct Case {
    std::string text;
    json definitions;  // referrer, referee and both occurrence lists
    json undefined;
  };
  const auto definition = [](json referrer, json referee, json referrer_uses, json referee_uses) {
    return json{{"referrer", std::move(referrer)},
                {"referee", std::move(referee)},
                {"referrer_occurrence", std::move(referrer_uses)},
                {"referee_occurrence", std::move(referee_uses)}};
  };
  const Case cases[] = {
      {"「本契約」とは、本売買契約をいう。",
       json::array({definition(text_span("本契約", 1, 4), text_span("本売買契約", 8, 13), json::array(),
                               json::array())}),
       // 本売買契約 is the meaning the definition gives, not a use of an undefined term.
       json::array()},
      {"売買契約（以下「本契約」という。）\n本契約は有効とする。",
       json::array({definition(text_span("本契約", 8, 11), text_span("売買契約", 0, 4),
                               json::array({span(0, 18, 21)}), json::array())}),
       json::array()},
      {"売主を甲、買主を乙とし、次のとおり契約を締結する。",
       json::array({definition(text_span("甲", 3, 4), text_span("売主", 0, 2), json::array(), json::array()),
                    definition(text_span("乙", 8, 9), text_span("買主", 5, 7), json::array(), json::array())}),
       json::array()},
  };
  for (const Case& c : cases) {
    json out = resolved({c.text});
    ASSERT_TRUE(out.is_object()) << c.text;
    EXPECT_EQ(out["definitions"], c.definitions) << c.text << "\n" << out.dump();
    EXPECT_EQ(out["undefined_referrers"], c.undefined) << c.text << "\n" << out.dump();
  }
}

TEST_F(ReferenceResolverRouteTest, TheSaidTakesNoDefinition) {
  struct Case {
    const char* text;
    json undefined;
  };
  const Case cases[] = {
      // 当該 + a noun the dictionary lacks, which the analyser cuts 当|該月.
      {"甲は、当該月に受領した代金を支払う。", json::array({text_span("甲", 0, 1)})},
      {"乙は、当該年度の代金を支払う。", json::array({text_span("乙", 0, 1)})},
      {"乙は、当該日までに支払う。", json::array({text_span("乙", 0, 1)})},
      {"乙は、当該期間中に支払う。", json::array({text_span("乙", 0, 1)})},
      // Terms that are never defined are still reported.
      {"乙は、当該月に本件業務を行う。", json::array({text_span("乙", 0, 1), text_span("本件業務", 7, 11)})},
      {"乙は、「本サービス」を当該月に提供する。", json::array({text_span("乙", 0, 1), text_span("本サービス", 4, 9)})},
  };
  for (const Case& c : cases) {
    json out = resolved({c.text});
    ASSERT_TRUE(out.is_object()) << c.text;
    EXPECT_EQ(out["undefined_referrers"], c.undefined) << c.text << "\n" << out.dump();
  }
}

TEST_F(ReferenceResolverRouteTest, EnglishPluralIsAUseOfTheTerm) {
  json out = resolved({"ABC Corp. (the \"Buyer\") agrees.\nThe Buyers shall pay."});
  ASSERT_TRUE(out.is_object()) << out.dump();
  EXPECT_EQ(out["definitions"],
            json::array({{{"referrer", text_span("Buyer", 16, 21)},
                          {"referee", {{"text", ""}, {"span", span(0, 0, 0)}}},
                          {"referrer_occurrence", json::array({span(0, 36, 42)})},
                          {"referee_occurrence", json::array()}}}));
  EXPECT_EQ(out["undefined_referrers"], json::array());
}

TEST_F(ReferenceResolverRouteTest, UsesAcrossBlocksAndRedefinition) {
  // The use in the second text belongs to the definition of the first; the
  // use before any definition in the first text is an undefined referrer.
  json out = resolved({"本契約に先立ち、売買契約（以下「本契約」という。）を結ぶ。", "本契約は有効とする。"});
  ASSERT_TRUE(out.is_object()) << out.dump();
  ASSERT_EQ(out["definitions"].size(), 1u) << out.dump();
  EXPECT_EQ(out["definitions"][0]["referrer_occurrence"], json::array({span(1, 0, 3)})) << out.dump();
  EXPECT_EQ(out["undefined_referrers"], json::array({text_span("本契約", 0, 3)})) << out.dump();
}

// Inputs that would take a backtracking engine exponential or quadratic time,
// and many definitions in one request, are answered. The lines stay just
// within the longest line checked whole (16 KiB): a longer line without a
// place to cut it is not checked at all.
TEST_F(ReferenceResolverRouteTest, AdversarialInputsAreAnswered) {
  std::string assignments;
  for (int i = 0; i < 2700; ++i) assignments += "を甲";
  assignments += "xとし";
  json out = resolved({assignments});
  ASSERT_TRUE(out.is_object());
  EXPECT_EQ(out["definitions"], json::array());

  std::string nested = "売買契約（以下";
  for (int i = 0; i < 5400; ++i) nested += "「";
  nested += "本契約」という。）";
  out = resolved({nested});
  ASSERT_TRUE(out.is_object());
  ASSERT_EQ(out["definitions"].size(), 1u) << out.dump().substr(0, 400);
  EXPECT_EQ(out["definitions"][0]["referrer"]["text"], "本契約");

  std::string many;
  for (int i = 0; i < 10000; ++i) many += "「用語" + std::to_string(i) + "」とは、物" + std::to_string(i) + "をいう。\n";
  out = resolved({many});
  ASSERT_TRUE(out.is_object());
  EXPECT_EQ(out["definitions"].size(), 10000u);
}

}  // namespace
