// The document route and the three numbering routes through the real server.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/harness/harness.hpp"

namespace {

using nlohmann::json;
using nima_test::ServerProcess;

class DocumentRoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = ServerProcess::start().release(); }
  static void TearDownTestSuite() { delete server_; }
  static json post(const std::string& path, const json& body) {
    auto r = nima_test::post_json(*server_, path, body.dump());
    EXPECT_EQ(r.status, 200) << path << " " << r.error << r.body;
    return json::parse(r.body);
  }
  static ServerProcess* server_;
};
ServerProcess* DocumentRoutesTest::server_ = nullptr;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(DocumentRoutesTest, ParsesAFlatOpcDocument) {
  std::string xml = read_file(std::string(OOXML_TESTDATA) + "/lists.xml");
  ASSERT_FALSE(xml.empty());
  json reply = post("/parse-ooxml", {{"xml", xml}});
  ASSERT_EQ(reply["status"], "success") << reply.dump();
  ASSERT_FALSE(reply.contains("message"));
  const auto& paragraphs = reply["result"]["paragraphs"];
  ASSERT_GT(paragraphs.size(), 3u);
  bool numbered = false;
  for (const auto& p : paragraphs) numbered = numbered || (p.contains("numbering_text") && p["numbering_text"].is_string());
  EXPECT_TRUE(numbered) << reply.dump().substr(0, 2000);
  EXPECT_TRUE(server_->wait_for_log("parse-ooxml completed xml_len=" + std::to_string(xml.size()) +
                                    " para_count=" + std::to_string(paragraphs.size())));
}

TEST_F(DocumentRoutesTest, DocumentErrorsAndRefusals) {
  json reply = post("/parse-ooxml", {{"xml", ""}});
  EXPECT_EQ(reply["status"], "error");
  EXPECT_EQ(reply["message"].get<std::string>().rfind("XML parse error: ", 0), 0u) << reply.dump();
  EXPECT_FALSE(reply.contains("result"));

  reply = post("/parse-ooxml",
               {{"xml", R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body/></w:document>)"}});
  EXPECT_EQ(reply["status"], "success") << reply.dump();
  EXPECT_EQ(reply["result"]["paragraphs"], json::array());

  auto r = nima_test::post_json(*server_, "/parse-ooxml", R"({"text":"x"})");
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(r.body,
            "Failed to deserialize the JSON body into the target type: missing field `xml` at line 1 column 12");
}

TEST_F(DocumentRoutesTest, EmptyListsAnswerAtOnce) {
  EXPECT_EQ(nima_test::post_json(*server_, "/find-numberings", R"({"paragraphs":[]})").body,
            R"({"status":"success","result":{"paragraphs":[]}})");
  EXPECT_EQ(nima_test::post_json(*server_, "/resolve-numbering-references", R"({"paragraphs":[],"anchors":[]})").body,
            R"({"status":"success","result":{"anchors":[]}})");
  EXPECT_EQ(nima_test::post_json(*server_, "/plan-reference-renumbering", R"({"paragraphs":[],"anchors":[]})").body,
            R"({"status":"success","result":{"plans":[]}})");
}

TEST_F(DocumentRoutesTest, JapaneseContractInInputOrder) {
  json paragraphs = json::array();
  const int kArticles = 300;
  for (int n = 1; n <= kArticles; ++n) {
    paragraphs.push_back({{"id", "h" + std::to_string(n)}, {"text", "第" + std::to_string(n) + "条（定め）"}, {"parse_branch", true}});
    std::string body = n > 1 ? "前条及び第" + std::to_string(n - 1) + "条の規定に従う。" : "甲は乙に対し、本契約に従う。";
    paragraphs.push_back({{"id", "b" + std::to_string(n)}, {"text", body}, {"parse_branch", true}});
  }
  json reply = post("/find-numberings", {{"locale", "ja"}, {"include_classifications", true}, {"paragraphs", paragraphs}});
  ASSERT_EQ(reply["status"], "success");
  const auto& out = reply["result"]["paragraphs"];
  ASSERT_EQ(out.size(), paragraphs.size());
  for (int n = 1; n <= kArticles; ++n) {
    const auto& head = out[2 * (n - 1)];
    const auto& body = out[2 * (n - 1) + 1];
    ASSERT_EQ(head["id"], "h" + std::to_string(n));
    ASSERT_EQ(body["id"], "b" + std::to_string(n));
    EXPECT_EQ(head["branch"]["number"]["num"], n);
    EXPECT_EQ(head["branch"]["is_jou"], true);
    EXPECT_TRUE(head.contains("classified_hits"));
    if (n > 1) {
      bool found = false;
      for (const auto& hit : body["hits"]) found = found || hit["numbering"]["jou"]["number"]["num"] == n - 1;
      EXPECT_TRUE(found) << body.dump();
    }
  }
  EXPECT_TRUE(server_->wait_for_log("find-numberings completed count=600"));
}

TEST_F(DocumentRoutesTest, EnglishContractFindResolveRenumber) {
  const std::vector<std::string> texts = {
      "Section 1 Definitions",
      "This Agreement continues until terminated under Section 3.",
      "Section 2 Services",
      "Section 3 Termination",
      "Either party may terminate on notice.",
  };
  json paragraphs = json::array();
  for (std::size_t i = 0; i < texts.size(); ++i)
    paragraphs.push_back({{"id", "p" + std::to_string(i)}, {"text", texts[i]}, {"parse_branch", true}});
  json found = post("/find-numberings", {{"locale", "en"}, {"paragraphs", paragraphs}});
  ASSERT_EQ(found["status"], "success");
  const auto& out = found["result"]["paragraphs"];
  ASSERT_EQ(out.size(), texts.size());
  EXPECT_EQ(out[3]["branch"]["number"]["text"], "Section 3");
  ASSERT_EQ(out[1]["hits"].size(), 1u) << out[1].dump();
  const json hit = out[1]["hits"][0];
  EXPECT_EQ(hit["range"], json({{"start", 48}, {"end", 57}}));

  // Each paragraph lies in the clause of the last heading before it.
  std::vector<json> numbering(texts.size());
  json current = json::object();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (out[i].contains("branch") && out[i]["branch"]["is_jou"] == true) current = {{"jou", out[i]["branch"]}};
    numbering[i] = current;
  }
  json resolver_paragraphs = json::array();
  for (std::size_t i = 0; i < texts.size(); ++i)
    resolver_paragraphs.push_back({{"id", "p" + std::to_string(i)}, {"start", 100 * i}, {"end", 100 * i + 99},
                                   {"numbering", numbering[i]}});
  json resolved = post("/resolve-numbering-references",
                       {{"paragraphs", resolver_paragraphs},
                        {"anchors", {{{"id", "a1"}, {"paragraph_start", 100}, {"numbering", hit["numbering"]}}}}});
  ASSERT_EQ(resolved["status"], "success");
  ASSERT_EQ(resolved["result"]["anchors"].size(), 1u);
  EXPECT_EQ(resolved["result"]["anchors"][0]["target_paragraph_id"], "p3") << resolved.dump();

  // A clause is inserted before Section 3, which becomes Section 4.
  json renumbered = json::array();
  const std::vector<std::pair<int, std::string>> after = {
      {1, "Section 1"}, {0, ""}, {2, "Section 2"}, {3, "Section 3"}, {4, "Section 4"}, {0, ""}};
  const std::vector<std::string> fingerprints = {"f0", "f1", "f2", "new", "f3", "f4"};
  json new_current = json::object();
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i].first > 0)
      new_current = {{"jou", {{"number", {{"text", after[i].second}, {"num", after[i].first}}}, {"is_jou", true}}}};
    renumbered.push_back({{"id", "n" + std::to_string(i)}, {"para_id", 1000 + i}, {"start", 0}, {"end", 0},
                          {"text_fingerprint", fingerprints[i]}, {"numbering", new_current}});
  }
  json plan = post("/plan-reference-renumbering",
                   {{"paragraphs", renumbered},
                    {"anchors",
                     {{{"id", "a1"},
                       {"current_text", "Section 3"},
                       {"previous_detected_text", "Section 3"},
                       {"numbering", hit["numbering"]},
                       {"info", hit["info"]},
                       {"target_para_id", 1004},
                       {"target_text_fingerprint", "f3"}}}}});
  ASSERT_EQ(plan["status"], "success") << plan.dump();
  ASSERT_EQ(plan["result"]["plans"].size(), 1u) << plan.dump();
  EXPECT_EQ(plan["result"]["plans"][0]["replacement_text"], "Section 4");
  EXPECT_EQ(plan["result"]["plans"][0]["target_paragraph_id"], "n4");
  std::string applied = texts[1];
  applied.replace(48, 9, plan["result"]["plans"][0]["replacement_text"].get<std::string>());
  EXPECT_EQ(applied, "This Agreement continues until terminated under Section 4.");
}

}  // namespace
