// Missed corrections as /lint/check reports them, through the real server
// with the embedded dictionaries and tokenizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/harness/harness.hpp"
#include "tests/harness/shared_server.hpp"
#include "tests/lint/success_result.hpp"

namespace {

using nima_test::ServerProcess;
using nlohmann::json;

// Sends short texts to the lint route and compares the variant spellings it reports, with their
// positions. Most tests pass through check(), which returns the parsed result; entries() then puts
// it in a comparable order and keys() reduces it to the entry names. Expected values are built
// with span() and item() in the shape of the reply. The last test posts by itself, because it
// looks only at whether huge input succeeds, not at findings.
class MissedCorrectionsRouteTest : public nima_test::SharedServerTest<MissedCorrectionsRouteTest> {
 protected:

  static json check(const json& texts) {
    return lint_route_test::success_result(*server_, "/lint/check", {{"lintId", "oversight"}, {"texts", texts}});
  }

};

// Offsets count characters within one text, not UTF-8 bytes, and end is exclusive: in 代金は1,000円とし、
// the 、 is the twelfth character, so it spans 11 to 12. The block is the index of the text in the
// request.
json span(int block, int start, int end) { return {{"block", block}, {"start", start}, {"end", end}}; }
// The count is derived from the spans, so each comparison also checks that the server's count
// agrees with its own list.
json item(const std::string& text, std::vector<json> spans) {
  return {{"text", text}, {"spans", spans}, {"count", spans.size()}};
}

// The entries of a result's missed-correction list, items in a fixed order (their
// order within an entry is not defined).
json entries(const json& result) {
  // Works on a copy, so sorting leaves the result untouched. The oversight value must be an object
  // here: looking up a key in a const null value throws.
  json out = result["oversight"]["inconsisitencies"];
  if (!out.is_array()) return json::array();
  for (auto& entry : out) {
    // JSON arrays compare by position, so the items need one order. It is byte order: $ comes
    // before ＄, and および before 及び. The entries themselves keep the server's order.
    std::sort(entry["items"].begin(), entry["items"].end(),
              [](const json& a, const json& b) { return a["text"] < b["text"]; });
  }
  return out;
}
std::vector<std::string> keys(const json& result) {
  std::vector<std::string> out;
  for (const auto& entry : entries(result)) out.push_back(entry["key"]);
  return out;
}

TEST_F(MissedCorrectionsRouteTest, ReportsEveryEntryWrittenTwoWays) {
  struct Case {
    const char* name;
    json texts;
    json want;  // sorted items per entry
  };
  // An item's text is the dictionary form while its span covers what was written: Colours at 0 to
  // 7 is reported as colour. Colour and Colours are therefore one way of writing and give no
  // entry.
  const Case cases[] = {
      {"by-product and Byproduct, as the dictionary writes them",
       {"The by-product was sold.", "Byproduct is listed."},
       {{{"key", "by-product"}, {"items", {item("by-product", {span(0, 4, 14)}), item("byproduct", {span(1, 0, 9)})}}}}},
      {"締切り only: 締切 inside it is not counted", {"締切りは明日。締切りを守る。"}, json::array()},
      {"、 and ， in two sentences; 1,000 and １，０００ count no comma",
       {"代金は1,000円とし、甲が支払う。", "代金は１，０００円とし，乙が支払う。"},
       {{{"key", "、/，"}, {"items", {item("、", {span(0, 11, 12)}), item("，", {span(1, 11, 12)})}}}}},
      {"＄ and $", {"代金は＄100とする。", "代金は$100とする。"},
       {{{"key", "$/＄"}, {"items", {item("$", {span(1, 3, 4)}), item("＄", {span(0, 3, 4)})}}}}},
      {"Colours and color: the key colour",
       {"Colours are listed.", "The color is red."},
       {{{"key", "colour"}, {"items", {item("color", {span(1, 4, 9)}), item("colour", {span(0, 0, 7)})}}}}},
      {"one way of writing only", {"The colour is red.", "Colours are listed."}, json::array()},
      {"遵守 and 順守 in two texts", {"法令を遵守する。", "規則を順守する。"},
       {{{"key", "遵守/順守"}, {"items", {item("遵守", {span(0, 3, 5)}), item("順守", {span(1, 3, 5)})}}}}},
      {"申込書 beside 申込み: the compound holds no variant", {"申込書を提出する。", "申込みを受け付ける。"}, json::array()},
      // 取締役会議事録 is cut 会議|事|録: that 事 is a piece of the compound.
      {"議事録 beside こと", {"甲は、取締役会議事録の写しを交付する。", "乙は、これを通知することができる。"}, json::array()},
      {"株主総会議事録 beside こと", {"甲は、株主総会議事録を備え置く。", "乙は、これを通知することができる。"},
       json::array()},
      {"事 as a word of its own beside こと", {"乙は、これを提供する事はできない。", "甲は、することができる。"},
       {{{"key", "事/こと"}, {"items", {item("こと", {span(1, 5, 7)}), item("事", {span(0, 10, 11)})}}}}},
  };
  for (const Case& c : cases) {
    json result = check(c.texts);
    // With nothing to report, oversight must be null, not an object with an empty list.
    if (c.want.empty()) {
      EXPECT_TRUE(result["oversight"].is_null()) << c.name << result["oversight"].dump();
    } else {
      EXPECT_EQ(entries(result), c.want) << c.name;
    }
  }
}

TEST_F(MissedCorrectionsRouteTest, SpellingsBeforeHyphenationsAndJapaneseBeforeEnglish) {
  json result = check({"代金は＄100とし、甲が支払う。", "代金は$100とする。", "The by-product was sold.",
                       "Byproduct is listed in colour.", "The color is red."});
  // The order does not follow the texts: by-product first occurs in block 2 and colour in block 3,
  // yet colour is listed first.
  EXPECT_EQ(keys(result), (std::vector<std::string>{"$/＄", "colour", "by-product"})) << result["oversight"].dump();
}

TEST_F(MissedCorrectionsRouteTest, GroupsOfOneWordInsideAnEntryAreDropped) {
  json result = check({"及び乙。", "甲および乙。"});
  EXPECT_EQ(entries(result),
            json::parse(R"([{"key":"及び/および","items":[)"
                        R"({"count":1,"spans":[{"block":1,"end":4,"start":1}],"text":"および"},)"
                        R"({"count":1,"spans":[{"block":0,"end":2,"start":0}],"text":"及び"}]}])"));
  // The オヨビ group lies inside those spans and is gone (the list itself
  // stays, empty).
  EXPECT_EQ(result["unamiously"], json::parse(R"({"inconsisitencies":[]})")) << result.dump();
}

TEST_F(MissedCorrectionsRouteTest, LongLinesOfSeparatorsAreChecked) {
  for (const std::string unit : {"1,000,", "、", "１，０，"}) {
    // Whole units are appended until the line reaches 1 MiB, so no multi-byte character is split:
    // 、 takes 349,526 repeats, 1,048,578 bytes.
    std::string line;
    while (line.size() < (1u << 20)) line += unit;
    auto r = nima_test::post_json(*server_, "/lint/check", json{{"lintId", "separators"}, {"texts", {line}}}.dump());
    EXPECT_EQ(r.status, 200) << unit << r.error;
    EXPECT_NE(r.body.find(R"("status":"success")"), std::string::npos) << unit;
  }
}

}  // namespace
