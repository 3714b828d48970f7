// The rule families as the lint routes report them, through the real server
// with the embedded dictionary.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/harness/harness.hpp"
#include "tests/harness/shared_server.hpp"
#include "tests/lint/success_result.hpp"

namespace {

using nima_test::ServerProcess;
using nlohmann::json;

class FamiliesRouteTest : public nima_test::SharedServerTest<FamiliesRouteTest> {
 protected:

  // The "result" of a successful answer.
  static json result(const std::string& path, const json& request) {
    return lint_route_test::success_result(*server_, path, request);
  }
  static json check(const json& texts) { return result("/lint/check", {{"lintId", "families"}, {"texts", texts}}); }

};

json span(int block, int start, int end) { return {{"block", block}, {"start", start}, {"end", end}}; }

// The lints of a list sorted by block and start (the lists of the two stores
// come in no defined order).
json sorted_lints(json lints) {
  std::sort(lints.begin(), lints.end(), [](const json& a, const json& b) {
    return std::make_pair(a["span"]["block"].get<int>(), a["span"]["start"].get<int>()) <
           std::make_pair(b["span"]["block"].get<int>(), b["span"]["start"].get<int>());
  });
  return lints;
}

TEST_F(FamiliesRouteTest, PlaceholderMarksInAJapaneseText) {
  json out = check({"甲は金○○円を支払う。"});
  EXPECT_EQ(out["ng_word"], json::parse(R"({"lints":[{"level":"Error","message":"○○: 修正漏れの可能性があります。",)"
                                        R"("name":"ng_word","span":{"block":0,"end":5,"start":3},"word":"○○"}]})"));
}

TEST_F(FamiliesRouteTest, MarksInsideAnEmailAddressAreNotPlaceholders) {
  json out = check({"連絡先: foo_bar@example.com ○ と ○"});
  json lints = out["ng_word"]["lints"];
  ASSERT_TRUE(lints.is_array()) << out.dump();
  ASSERT_FALSE(lints.empty());
  // One finding per store that ran: the text may be taken as Japanese, English or both.
  for (const json& lint : lints) {
    EXPECT_EQ(lint["name"], "ng_word");
    EXPECT_EQ(lint["word"], "○") << lint.dump();
    EXPECT_EQ(lint["level"], "Error");
  }
  std::set<std::pair<int, int>> spans;
  for (const json& lint : lints) spans.insert({lint["span"]["start"].get<int>(), lint["span"]["end"].get<int>()});
  EXPECT_EQ(spans, (std::set<std::pair<int, int>>{{25, 26}, {29, 30}}));
  EXPECT_TRUE(lints.size() == 2 || lints.size() == 4) << lints.dump();
}

TEST_F(FamiliesRouteTest, BracketedPlaceholdersInAnEnglishText) {
  struct Case {
    const char* text;
    json expected;  // the sorted placeholder findings
  };
  const auto finding = [](const char* word, int start, int end) {
    return json{{"level", "Warning"},
                {"message", std::string(word) + ": 修正漏れの可能性があります。"},
                {"name", "ngword_en"},
                {"span", span(0, start, end)},
                {"word", word}};
  };
  const Case cases[] = {
      {"See [DATE] and [Amount].", json::array({finding("[DATE]", 4, 10), finding("[Amount]", 15, 23)})},
      {"The [Company] shall pay.", nullptr},
      {"The [Date> shall pay.", nullptr},
      {"The [COMPANY] shall pay.", json::array({finding("[COMPANY]", 4, 13)})},
  };
  for (const Case& c : cases) {
    json out = check({c.text});
    if (c.expected.is_null()) {
      EXPECT_TRUE(out["ng_word"].is_null()) << c.text << out.dump();
    } else {
      EXPECT_EQ(sorted_lints(out["ng_word"]["lints"]), c.expected) << c.text;
    }
  }
}

TEST_F(FamiliesRouteTest, ANoteWrittenTwoWaysIsOneGroup) {
  // 及び and および, both read オヨビ, make one group; it lies inside the
  // missed-correction entry 及び/および and is dropped from the answer.
  json out = check({"及び乙。", "甲および乙。"});
  EXPECT_EQ(out["unamiously"]["inconsisitencies"], json::array()) << out.dump();
  ASSERT_EQ(out["oversight"]["inconsisitencies"].size(), 1u) << out.dump();
  EXPECT_EQ(out["oversight"]["inconsisitencies"][0]["key"], "及び/および");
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
