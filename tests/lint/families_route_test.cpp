// The rule families as the lint routes report them, through the real server
// with the embedded dictionary.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/harness/harness.hpp"

namespace {

using nima_test::ServerProcess;
using nlohmann::json;

class FamiliesRouteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = ServerProcess::start().release(); }
  static void TearDownTestSuite() { delete server_; }

  // The "result" of a successful answer.
  static json result(const std::string& path, const json& request) {
    auto r = nima_test::post_json(*server_, path, request.dump());
    EXPECT_EQ(r.status, 200) << r.error << r.body;
    json body = json::parse(r.body, nullptr, false);
    EXPECT_EQ(body.value("status", ""), "success") << r.body;
    return body["result"];
  }
  static json check(const json& texts) { return result("/lint/check", {{"lintId", "families"}, {"texts", texts}}); }

  static ServerProcess* server_;
};
ServerProcess* FamiliesRouteTest::server_ = nullptr;

TEST_F(FamiliesRouteTest, ANoteWrittenTwoWaysIsOneGroup) {
  json out = check({"及び乙。", "甲および乙。"});
  const json& groups = out["unamiously"]["inconsisitencies"];
  ASSERT_EQ(groups.size(), 1u) << out.dump();
  EXPECT_EQ(groups[0]["key"], "オヨビ");
  json items = groups[0]["items"];
  std::sort(items.begin(), items.end(), [](const json& a, const json& b) { return a["text"] < b["text"]; });
  EXPECT_EQ(items, json::parse(R"([{"count":1,"spans":[{"block":1,"end":4,"start":1}],"text":"および"},)"
                               R"({"count":1,"spans":[{"block":0,"end":2,"start":0}],"text":"及び"}])"));
  // One way of writing only: no group.
  EXPECT_TRUE(check({"及び乙。", "甲及び乙。"})["unamiously"].is_null());
}

TEST_F(FamiliesRouteTest, PassiveVoiceRouteProposesTheActiveForm) {
  json out = result("/lint/passive-voice", {{"texts", {"本件は検討される。"}}});
  EXPECT_EQ(out["passive_voice"],
            json::parse(R"({"lints":[{"level":"Info","message":"受動態「検討される」が使われています。)"
                        R"(能動態「検討する」への変更を検討してください。","name":"passive_voice",)"
                        R"("span":{"block":0,"end":8,"start":3},"word":"検討される"}]})"));
  // An independent verb without an agent in its sentence: nothing to report.
  EXPECT_TRUE(result("/lint/passive-voice", {{"texts", {"本書は書かれる。"}}})["passive_voice"].is_null());
  // The agent named in the sentence makes it a finding with the verb's base form.
  json with_agent = result("/lint/passive-voice", {{"texts", {"本書は甲により書かれる。"}}});
  ASSERT_EQ(with_agent["passive_voice"]["lints"].size(), 1u) << with_agent.dump();
  EXPECT_EQ(with_agent["passive_voice"]["lints"][0]["word"], "書かれる");
  EXPECT_EQ(with_agent["passive_voice"]["lints"][0]["message"],
            "受動態「書かれる」が使われています。能動態「書く」への変更を検討してください。");
}

TEST_F(FamiliesRouteTest, HostileLinesAreCheckedWithoutACrash) {
  // A megabyte of one kind of character in one line: marks, brackets, at signs.
  struct Case {
    const char* what;
    std::string unit;
  };
  const Case cases[] = {{"marks", "○"}, {"alternating marks", "○●"}, {"brackets", "[<{"},
                        {"closed brackets", "[A]"}, {"at signs", "@"}, {"addresses", "a_b@c.d "}};
  for (const Case& c : cases) {
    std::string line;
    while (line.size() < (1u << 20)) line += c.unit;
    auto r = nima_test::post_json(*server_, "/lint/check", json{{"lintId", "hostile"}, {"texts", {line}}}.dump());
    EXPECT_EQ(r.status, 200) << c.what << r.error;
    EXPECT_NE(r.body.find(R"("status":"success")"), std::string::npos) << c.what;
  }
}

}  // namespace
