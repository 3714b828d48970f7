// /tarn/parse: references to articles, paragraphs, items, headings and
// annexes become links with their target keys, the law they inherit, ranges
// and continuations; references to positions the text lacks, or to their own
// provision, are dropped. Against the real binary and the realistic
// configuration; one realistic ordinance is compared with a reply checked by
// hand.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "law-links/test-support/config_builder.hpp"
#include "tests/harness/harness.hpp"
#include "tests/law-links/suite.hpp"

namespace {

constexpr const char* kOwnLaw = "H503123450035";  // まちづくり条例, the law of the texts
constexpr const char* kLocalAutonomyLaw = "H322100000067";   // 地方自治法

class LawLinksArticleTest : public law_links_e2e::ServerSuite {
 protected:
  static void SetUpTestSuite() { start_server(law_links::test_config::realistic_trk_config()); }
  static void TearDownTestSuite() { stop_server(); }

  // The lines as one text of the law kOwnLaw.
  static nlohmann::json parse_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return parse(text, kOwnLaw);
  }
  static const nlohmann::json& links(const nlohmann::json& paragraphs, std::size_t at) {
    return paragraphs.at(at)["Text"]["link_info_list"];
  }
};

TEST_F(LawLinksArticleTest, ARangeOfArticles) {
  const std::vector<std::string> lines{"第一条　目的", "第二条　第三条から第五条までの規定を適用する。", "第三条　甲",
                                       "第四条　乙", "第五条　丙"};
  const auto paragraphs = parse_lines(lines);
  ASSERT_EQ(paragraphs.size(), 5u);
  const auto& found = links(paragraphs, 1);
  ASSERT_EQ(found.size(), 1u) << found.dump();
  const auto& l = found[0];
  EXPECT_EQ(l["link_type"], "HouNmOther");
  EXPECT_EQ(l["offset"], 4);
  EXPECT_EQ(l["length"], 10);
  EXPECT_EQ(l["hou_cd"], kOwnLaw);
  EXPECT_EQ(l["jtt_cd"], "131000");
  EXPECT_EQ(l["poskey_from"], "h:hL30:::2:3.0.0.0-0.0-0.0.0-0-0-0-0");
  EXPECT_EQ(l["poskey_to"], "h:hL30:::2:5.0.0.0-0.0-0.0.0-0-0-0-0");
  std::vector<std::string> tokens;
  for (const auto& t : l["comp_token_list"])
    tokens.push_back(nima_test::char_range(lines[1], t["offset"].get<std::size_t>(),
                                           t["offset"].get<std::size_t>() + t["length"].get<std::size_t>()));
  EXPECT_EQ(tokens, (std::vector<std::string>{"第三条", "から", "第五条", "まで"}));

  // The end of the range is not in the text: the link is dropped.
  std::vector<std::string> missing = lines;
  missing[1] = "第二条　第三条から第九条までの規定を適用する。";
  EXPECT_EQ(links(parse_lines(missing), 1).dump(), "[]");
}

TEST_F(LawLinksArticleTest, ThePreviousArticle) {
  const auto paragraphs =
      parse_lines({"第一条　前条の規定", "第二条　甲", "第三条　乙", "第四条　丙", "２　丁", "第五条　前条の規定"});
  ASSERT_EQ(paragraphs.size(), 6u);
  EXPECT_EQ(links(paragraphs, 0).dump(), "[]");  // the first article has none before it
  const auto& found = links(paragraphs, 5);
  ASSERT_EQ(found.size(), 1u) << found.dump();
  EXPECT_EQ(found[0]["link_type"], "HouNmOther");
  EXPECT_EQ(found[0]["offset"], 4);
  EXPECT_EQ(found[0]["length"], 2);
  // The last paragraph of article 4, cut to the article.
  EXPECT_EQ(found[0]["poskey_from"], "h:hL30:::2:4.0.0.0-0.0-0.0.0-0-0-0-0:1");
}

TEST_F(LawLinksArticleTest, TheSameLaw) {
  const auto paragraphs = parse_lines({"第一条　地方自治法及び同法第十条"});
  ASSERT_EQ(paragraphs.size(), 1u);
  const auto& found = links(paragraphs, 0);
  ASSERT_EQ(found.size(), 2u) << found.dump();
  EXPECT_EQ(found[0]["link_type"], "HouNm");
  EXPECT_EQ(found[0]["hou_cd"], kLocalAutonomyLaw);
  const auto& same = found[1];
  EXPECT_EQ(same["link_type"], "HouNmOther");
  EXPECT_EQ(same["hou_cd"], kLocalAutonomyLaw);
  EXPECT_EQ(same["hou_name"], "地方自治法");
  EXPECT_EQ(same["keisyo_link_index"], found[0]["index"]);
  EXPECT_EQ(same["offset"], 11);
  EXPECT_EQ(same["length"], 5);  // 同法第十条
  EXPECT_EQ(same["poskey_from"], "h:hL30:::2:10.0.0.0-0.0-0.0.0-0-0-0-0");
}

TEST_F(LawLinksArticleTest, AnAbbreviationWithAnArticle) {
  const auto paragraphs = parse_lines(
      {"第一条　地方自治法（昭和二十二年法律第六十七号。以下「法」という。）の規定", "第二条　法第三条の規定"});
  ASSERT_EQ(paragraphs.size(), 2u);
  const auto& found = links(paragraphs, 1);
  ASSERT_EQ(found.size(), 1u) << found.dump();
  EXPECT_EQ(found[0]["link_type"], "HouNmRyaku");
  EXPECT_EQ(found[0]["offset"], 4);
  EXPECT_EQ(found[0]["length"], 4);  // 法第三条
  EXPECT_EQ(found[0]["hou_cd"], kLocalAutonomyLaw);
  EXPECT_EQ(found[0]["poskey_from"], "h:hL30:::2:3.0.0.0-0.0-0.0.0-0-0-0-0");
}

TEST_F(LawLinksArticleTest, AnnexedTablesAndSelfReferences) {
  const auto with_annex = parse_lines({"第一条　別表第一に定める。", "別表第一（第一条関係）"});
  ASSERT_EQ(with_annex.size(), 2u);
  const auto& found = links(with_annex, 0);
  ASSERT_EQ(found.size(), 1u) << found.dump();
  EXPECT_EQ(found[0]["offset"], 4);
  EXPECT_EQ(found[0]["length"], 4);
  EXPECT_EQ(with_annex[1]["Text"]["poskey"], "h:bS10:::3:別表第一:1");
  EXPECT_EQ(found[0]["poskey_from"], "h:bS10:::3:別表第一");  // the annex's key without its count
  EXPECT_EQ(links(parse_lines({"第一条　別表第一に定める。"}), 0).dump(), "[]");

  // 第五条 inside article 5 of the law under parse points at itself.
  const std::vector<std::string> articles{"第一条　甲", "第二条　乙", "第三条　丙", "第四条　丁"};
  std::vector<std::string> lines = articles;
  lines.push_back("第五条　第五条の規定");
  EXPECT_EQ(links(parse_lines(lines), 4).dump(), "[]");
  lines.back() = "第五条　第四条の規定";
  EXPECT_EQ(links(parse_lines(lines), 4).size(), 1u);
}

TEST_F(LawLinksArticleTest, BadInputIsAnswered) {
  std::string many_ordinal_marks = "第二条　";
  for (int i = 0; i < 100000; ++i) many_ordinal_marks += "第";
  std::string same;
  std::string previous;
  for (int i = 0; i < 1000; ++i) {
    same += "同条及び";
    previous += "前条の";
  }
  const std::vector<std::string> texts{
      "第二条　「第一条の規定",                 // an unclosed quotation
      "第二条　第一条（第一号の規定",           // an unclosed parenthesis
      many_ordinal_marks,                                      // 100,000 第
      "第二条　第一条及び" + same + "同条",     // a chain of 同条
      "第二条　" + previous + "前条",           // a chain of 前条
      "第二条　第一条" + same + previous,       // both
  };
  for (const std::string& text : texts) {
    const auto paragraphs = parse_lines({"第一条　甲", text});
    EXPECT_EQ(paragraphs.size(), 2u) << text.substr(0, 60);
  }
  // The service answers on.
  EXPECT_EQ(links(parse_lines({"第一条　甲", "第二条　前条の規定"}), 1).size(), 1u);
}

// The realistic ordinance, answered as the committed reply.
TEST_F(LawLinksArticleTest, ARealisticOrdinance) {
  const std::string dir = LAW_LINKS_TEST_DATA_DIR;
  std::ifstream in(dir + "/ordinance.txt", std::ios::binary);
  ASSERT_TRUE(in) << dir;
  std::stringstream text;
  text << in.rdbuf();
  const auto paragraphs = parse(text.str(), kOwnLaw);
  const std::string got = paragraphs.dump(1) + "\n";
  const std::string golden_path = dir + "/ordinance.reply.json";
  if (std::getenv("NIMA_WRITE_GOLDEN") != nullptr) {
    law_links::test_config::write_file(golden_path, got);
    GTEST_SKIP() << "wrote " << golden_path;
  }
  std::ifstream golden(golden_path, std::ios::binary);
  ASSERT_TRUE(golden) << golden_path;
  std::stringstream want;
  want << golden.rdbuf();
  EXPECT_EQ(got, want.str());
}

}  // namespace
