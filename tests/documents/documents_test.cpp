// The document route and the three numbering routes through the real server.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ooxml-parser/json.hpp"
#include "ooxml-parser/parse.hpp"
#include "tests/harness/harness.hpp"
#include "tests/harness/shared_server.hpp"

namespace {

using nlohmann::json;
using nima_test::ServerProcess;

class DocumentRoutesTest : public nima_test::SharedServerTest<DocumentRoutesTest> {
 protected:
  static json post(const std::string& path, const json& body) {
    auto r = nima_test::post_json(*server_, path, body.dump());
    EXPECT_EQ(r.status, 200) << path << " " << r.error << r.body;
    return json::parse(r.body);
  }
};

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

// A document of `count` paragraphs of every kind whose record waits for
// later ones (kana items read by their neighbours, marks deleted and whole
// paragraphs deleted, an article's unnumbered first paragraph) among tables
// and plain text, picked in a fixed pseudo-random order.
std::string mixed_document(std::size_t count) {
  const std::string w = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
  auto run = [](const std::string& t) { return "<w:r><w:t xml:space=\"preserve\">" + t + "</w:t></w:r>"; };
  const std::string deleted_mark = R"(<w:pPr><w:rPr><w:del w:id="1" w:author="a"/></w:rPr></w:pPr>)";
  const std::string deleted_run = R"(<w:del w:id="2" w:author="a"><w:r><w:delText>削除</w:delText></w:r></w:del>)";
  const std::vector<std::string> kana = {"ア", "イ", "ウ", "ロ", "ハ", "ニ", "ｱ", "カ"};
  std::string body;
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (std::size_t i = 0; i < count; ++i) {
    switch (next(9)) {
      case 0: body += "<w:p>" + run("(" + kana[next(8)] + ") 項目") + "</w:p>"; break;
      case 1: body += "<w:p>" + run(kana[next(8)] + ". item") + "</w:p>"; break;
      case 2: body += "<w:p>" + deleted_mark + run("前半") + "</w:p>"; break;
      case 3: body += "<w:p>" + deleted_run + "</w:p>"; break;
      case 4: body += "<w:p>" + run("第" + std::to_string(next(9) + 1) + "条（目的）") + "</w:p>"; break;
      case 5: body += "<w:p>" + run("本契約は、次のとおり定める。") + "</w:p>"; break;
      case 6: body += "<w:p>" + run("２　甲は乙に通知する。") + deleted_run + "</w:p>"; break;
      case 7: body += "<w:tbl><w:tr><w:tc><w:p>" + run("(" + kana[next(8)] + ") セル") + "</w:p></w:tc></w:tr></w:tbl>"; break;
      default: body += R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r></w:p>)"; break;
    }
  }
  return "<w:document " + w + "><w:body>" + body + "</w:body></w:document>";
}

TEST_F(DocumentRoutesTest, LongRepliesAreTheDocumentAsTheReaderWritesIt) {
  // 40,000 paragraphs: a reply of several pieces, sent as it is written.
  const std::string xml = mixed_document(40000);
  auto read = ooxml_parser::parse(xml);
  ASSERT_TRUE(read.ok());
  std::string expected = R"({"status":"success","result":)";
  ooxml_parser::write_json(expected, read.value());
  expected += '}';
  ASSERT_GT(expected.size(), std::size_t{8} << 20);
  const std::string request = json{{"xml", xml}}.dump();
  for (const bool http2 : {false, true}) {
    SCOPED_TRACE(http2 ? "h2c" : "HTTP/1.1");
    auto r = nima_test::post_json(*server_, "/parse-ooxml", request, http2);
    ASSERT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.content_type, "application/json");
    EXPECT_TRUE(r.body == expected) << "reply of " << r.body.size() << " bytes, " << expected.size() << " expected";
  }
  EXPECT_TRUE(server_->wait_for_log("parse-ooxml completed xml_len=" + std::to_string(xml.size()) +
                                    " para_count=" + std::to_string(read.value().paragraphs.size())));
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

// Code points of a UTF-8 text.
std::size_t characters(const std::string& s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string repeated(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

TEST_F(DocumentRoutesTest, LawCitationsAreNotReferencesAndLongParagraphsAnswer) {
  struct Case {
    std::string locale;
    std::string text;
    std::vector<std::string> hits;  // the article texts found, in order
  };
  const std::vector<Case> cases = {
      {"ja", "著作権法（昭和四十五年法律第四十八号）第二十一条及び本契約第５条", {"第５条"}},
      {"ja", "民法第九十条、同法第十条及び施行令第五条第二項", {}},
      {"ja", "個人情報保護法（平成十五年法律第五十七号。以下「法」という。）第十七条", {}},
      {"ja", "原契約第５条", {"第５条"}},
      {"en", "Section 10(b) of the Securities Exchange Act of 1934 and Section 4.2(b)", {"Section 4"}},
      {"en", "15 U.S.C. § 78j, 26 C.F.R. § 1.61 and §§ 4.1, 4.2", {"§§ 4", "§§ 4"}},
  };
  json paragraphs = json::array();
  for (std::size_t i = 0; i < cases.size(); ++i)
    paragraphs.push_back({{"id", "c" + std::to_string(i)}, {"text", cases[i].text}});
  // Two long paragraphs of 8,000 article marks each.
  paragraphs.push_back({{"id", "long-ja"}, {"text", repeated("第1条", 8000)}});
  paragraphs.push_back({{"id", "long-en"}, {"text", repeated("Section 1 ", 8000)}});
  json reply = post("/find-numberings", {{"locale", "auto"}, {"resolution_policy", "strict"}, {"paragraphs", paragraphs}});
  ASSERT_EQ(reply["status"], "success") << reply.dump().substr(0, 500);
  const auto& out = reply["result"]["paragraphs"];
  ASSERT_EQ(out.size(), cases.size() + 2);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::string> got;
    for (const auto& hit : out[i]["hits"]) got.push_back(hit["numbering"]["jou"]["number"]["text"]);
    EXPECT_EQ(got, cases[i].hits) << cases[i].text;
  }
  EXPECT_EQ(out[cases.size()]["hits"].size(), 8000u);
  EXPECT_EQ(out[cases.size() + 1]["hits"].size(), 8000u);
}

TEST_F(DocumentRoutesTest, RenumberingKeepsLevelsAndLeavesRestartedArticlesAlone) {
  // The references as /find-numberings reports them.
  json found = post("/find-numberings",
                    {{"locale", "ja"},
                     {"paragraphs", {{{"id", "r1"}, {"text", "第１２条第２項第３号に定める"}},
                                     {{"id", "r2"}, {"text", "第１条の規定は"}}}}});
  ASSERT_EQ(found["status"], "success");
  const json item = found["result"]["paragraphs"][0]["hits"][0];
  const json restarted = found["result"]["paragraphs"][1]["hits"][0];
  ASSERT_EQ(item["numbering"]["gou"]["number"]["num"], 3) << found.dump();

  // After an article is inserted at the start: the body's old 第１条 is 第２条
  // and its old 第１２条 is 第１３条; the 附則 restarts at 第１条.
  auto article = [](int n, const std::string& text) {
    return json{{"jou", {{"number", {{"text", text}, {"num", n}}}, {"is_jou", true}}}};
  };
  json paragraphs = json::array({
      {{"id", "b1"}, {"para_id", 1}, {"start", 0}, {"end", 0}, {"text_fingerprint", "第１条 新設"}, {"numbering", article(1, "第１条")}},
      {{"id", "b2"}, {"para_id", 2}, {"start", 0}, {"end", 0}, {"text_fingerprint", "第２条 目的"}, {"numbering", article(2, "第２条")}},
      {{"id", "b13"}, {"para_id", 13}, {"start", 0}, {"end", 0}, {"text_fingerprint", "第１３条 報告"}, {"numbering", article(13, "第１３条")}},
      {{"id", "s0"}, {"para_id", 50}, {"start", 0}, {"end", 0}, {"text_fingerprint", "附則"}},
      {{"id", "s1"}, {"para_id", 51}, {"start", 0}, {"end", 0}, {"text_fingerprint", "第１条 施行"}, {"numbering", article(1, "第１条")}},
  });
  auto anchor = [](const std::string& id, const std::string& text, const json& hit, int para_id,
                   const std::string& fingerprint) {
    return json{{"id", id},          {"current_text", text},       {"previous_detected_text", text},
                {"numbering", hit["numbering"]}, {"info", hit["info"]}, {"target_para_id", para_id},
                {"target_text_fingerprint", fingerprint}};
  };
  json plan = post("/plan-reference-renumbering",
                   {{"paragraphs", paragraphs},
                    {"anchors",
                     {anchor("a1", "第１２条第２項第３号", item, 13, "第１３条 報告"),
                      anchor("a2", "第１条", restarted, 2, "第２条 目的")}}});
  ASSERT_EQ(plan["status"], "success") << plan.dump();
  ASSERT_EQ(plan["result"]["plans"].size(), 1u) << plan.dump();
  EXPECT_EQ(plan["result"]["plans"][0]["id"], "a1");
  EXPECT_EQ(plan["result"]["plans"][0]["replacement_text"], "第１３条第２項第３号");
}

TEST_F(DocumentRoutesTest, ListLabelsStayBounded) {
  // 600 roman placeholders of a value written with 15 letters: 9,000
  // characters a label without the cap, on each of 200 paragraphs.
  const std::string w = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
  const std::string numbering = "<w:numbering " + w +
                                R"(><w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:start w:val="3888"/>)"
                                R"(<w:numFmt w:val="upperRoman"/><w:lvlText w:val=")" +
                                repeated("%1", 600) +
                                R"("/></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="1"/></w:num></w:numbering>)";
  const std::string paragraph =
      R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr></w:p>)";
  const std::string document = "<w:document " + w + "><w:body>" + repeated(paragraph, 200) + "</w:body></w:document>";
  const std::string package =
      R"(<?xml version="1.0"?><pkg:package xmlns:pkg="http://schemas.microsoft.com/office/2006/xmlPackage">)"
      R"(<pkg:part pkg:name="/word/document.xml" pkg:contentType="application/xml"><pkg:xmlData>)" +
      document +
      R"(</pkg:xmlData></pkg:part><pkg:part pkg:name="/word/numbering.xml" pkg:contentType="application/xml"><pkg:xmlData>)" +
      numbering + "</pkg:xmlData></pkg:part></pkg:package>";
  const std::string request = json{{"xml", package}}.dump();
  auto r = nima_test::post_json(*server_, "/parse-ooxml", request);
  ASSERT_EQ(r.status, 200) << r.error;
  // Two labels of at most 1,000 characters per paragraph, besides the
  // paragraph's own record.
  EXPECT_LT(r.body.size(), request.size() + 200 * (2 * 1000 + 1000)) << r.body.size();
  const json reply = json::parse(r.body);
  ASSERT_EQ(reply["status"], "success");
  const auto& out = reply["result"]["paragraphs"];
  ASSERT_EQ(out.size(), 200u);
  for (const auto& p : out) {
    EXPECT_EQ(characters(p["numbering_text"]), 1000u);
    EXPECT_EQ(characters(p["accepted_numbering_text"]), 1000u);
  }
}

}  // namespace
