// /lint/youjiyougo through the real server, the embedded dictionary and the
// built-in word-usage rules.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "tests/harness/harness.hpp"

namespace {

using nima_test::ServerProcess;
using nlohmann::json;

// Posts texts to the word-usage route of one server process shared by the whole suite and compares
// the JSON findings exactly. answer() sends the request and parses the reply, and lints() narrows
// a successful reply to its findings, which the tests match against objects built by finding().
// Because the process is shared, a request that fails in one test must leave it able to serve the
// next.
class YoujiyougoRouteTest : public ::testing::Test {
 protected:
  // release() hands ownership to the raw static pointer, so TearDownTestSuite must delete it.
  static void SetUpTestSuite() { server_ = ServerProcess::start().release(); }
  static void TearDownTestSuite() { delete server_; }

  static json answer(const json& texts, const std::string& lint_id = "y1") {
    auto r = nima_test::post_json(*server_, "/lint/youjiyougo", json{{"lintId", lint_id}, {"texts", texts}}.dump());
    EXPECT_EQ(r.status, 200) << r.error;
    // With exceptions turned off, a malformed body parses to a discarded value instead of throwing
    // a parse error here.
    return json::parse(r.body, nullptr, false);
  }
  // The word-usage findings of a successful answer.
  static json lints(const json& texts) {
    json body = answer(texts);
    EXPECT_EQ(body.value("status", ""), "success") << body.dump();
    const json& output = body["result"]["youjiyougo"];
    // Null means the rule found nothing, so silent cases expect nullptr rather than an empty
    // array.
    return output.is_null() ? output : output["lints"];
  }

  static ServerProcess* server_;
};
ServerProcess* YoujiyougoRouteTest::server_ = nullptr;

// Offsets count characters, not UTF-8 bytes, and end is exclusive: 。テスト is 12 bytes but spans 0 to
// 4.
json finding(const char* name, int block, int start, int end, const std::string& message, const std::string& word) {
  return {{"name", name},
          {"span", {{"block", block}, {"start", start}, {"end", end}}},
          {"level", "Warning"},
          {"message", message},
          {"word", word}};
}

constexpr const char* kHeadPeriod = "JsYy9104, 文頭に句点「。」があります。";
constexpr const char* kBrackets = "JsYy9202, 開きカギ括弧”「”と閉じカギ括弧”」”の数が合っていません。";

TEST_F(YoujiyougoRouteTest, FullStopAtTheHeadOfALine) {
  json body = answer({"。テスト"});
  ASSERT_EQ(body.value("status", ""), "success") << body.dump();
  const json& result = body["result"];
  // The count pins the set of result keys, so a key added to or dropped from the reply fails here
  // even if its value is null.
  ASSERT_EQ(result.size(), 9u) << result.dump();
  for (const auto& [key, value] : result.items()) {
    if (key != "youjiyougo") {
      EXPECT_TRUE(value.is_null()) << key;
    }
  }
  EXPECT_EQ(result["youjiyougo"], (json{{"lints", {finding("句点始端チェック", 0, 0, 4, kHeadPeriod, "。テスト")}}}));

  // The same line among other texts: the remembered findings, moved to each
  // block and line.
  EXPECT_EQ(lints({"。テスト", "テスト\n。テスト"}),
            (json{finding("句点始端チェック", 0, 0, 4, kHeadPeriod, "。テスト"),
                  finding("句点始端チェック", 1, 4, 8, kHeadPeriod, "。テスト")}));
}

TEST_F(YoujiyougoRouteTest, EachGivenRuleSetReports) {
  struct Case {
    const char* text;
    json expected;
  };
  // In 乙は「甲」に通知する the final する follows eight characters, brackets included, giving 8 to 10. A
  // reported word can take in its particle, as 藺を does.
  const Case cases[] = {
      {"銃一挺を保管する。",
       {finding("誤用語チェック", 0, 1, 3,
                "JsYy5201, 「一挺」⇒「一丁」 常用漢字表にない漢字を同音の漢字で書きかえます。", "一挺")}},
      {"「甲の規定による。", {finding("鉤括弧チェック", 0, 0, 1, kBrackets, "「")}},
      {"甲の「乙", {finding("鉤括弧チェック", 0, 2, 3, kBrackets, "「")}},
      {"乙は「甲」に通知する", {finding("行末チェック", 0, 8, 10, "JsYy9102, 「する」句点「。」が必要です。", "する")}},
      {"世間並みの報酬を支払う。",
       {finding("誤用語チェック", 0, 0, 4,
                "JsYy1207, 「並み」⇒「並」 読み間違えるおそれのない場合は、送り仮名を省くことができます。",
                "世間並み")}},
      {"畳表には藺を用いる。", {finding("誤用語チェック", 0, 4, 6, "JsYy9401, 「藺」は常用漢字外です。", "藺を")}},
      // Nothing found: the rule's output is left out of the result.
      {"本契約は、甲と乙の間で締結される。", nullptr},
      {"「甲」は「乙」を「丙」と呼ぶ。", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lints({c.text}), c.expected);
  }
}

TEST_F(YoujiyougoRouteTest, TooDeeplyNestedBracketsFailOnlyThatRequest) {
  // Each 「 a token of its own (a run of them would be one token): 100,000
  // brackets nested in one line.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "「甲";
  json body = answer({deep}, "deep");
  // The failure arrives in the body: answer() still expects HTTP 200 for this request.
  EXPECT_EQ(body.value("status", ""), "error") << body.dump().substr(0, 200);
  EXPECT_NE(body.value("message", "").find("recursion limit exceeded"), std::string::npos) << body.dump();
  // The lint id passed above ties this log line to this request on the shared server.
  EXPECT_TRUE(server_->wait_for_log("lint/youjiyougo failed lint_id=deep"));
  // The service goes on.
  EXPECT_EQ(lints({"「甲の規定による。"}), (json{finding("鉤括弧チェック", 0, 0, 1, kBrackets, "「")}));
}

}  // namespace
