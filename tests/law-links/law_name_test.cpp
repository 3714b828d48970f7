// /tarn/parse: the law titles, law numbers and abbreviations of a text
// become links, against the real binary and the realistic configuration.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "law-links/test-support/config_builder.hpp"
#include "tests/law-links/suite.hpp"

namespace {

class LawLinksLawNameTest : public law_links_e2e::ServerSuite {
 protected:
  static void SetUpTestSuite() { start_server(law_links::test_config::realistic_trk_config()); }
  static void TearDownTestSuite() { stop_server(); }

  // The paragraphs of the reply to `text` parsed as one document.
  static nlohmann::json parse(const std::string& text, bool with_law_code = true) {
    return ServerSuite::parse(text, with_law_code ? std::optional<std::string>("H503123450035") : std::nullopt);
  }
};

TEST_F(LawLinksLawNameTest, ATitleWithItsNumberAndAnAbbreviation) {
  const std::string text = "地方自治法（昭和二十二年法律第六十七号。以下「法」という。）";
  const auto paragraphs = parse(text);
  ASSERT_EQ(paragraphs.size(), 1u);
  const auto& links = paragraphs[0]["Text"]["link_info_list"];
  ASSERT_EQ(links.size(), 1u) << paragraphs.dump();
  const auto& l = links[0];
  EXPECT_EQ(l["link_type"], "HouNmHatsurei");
  EXPECT_EQ(l["offset"], 0);
  EXPECT_EQ(l["length"], 30);  // the title and its whole note
  EXPECT_EQ(l["jtt_cd"], "131000");
  EXPECT_EQ(l["hou_cd"], "H322100000067");
  EXPECT_EQ(l["hou_name"], "地方自治法");
  EXPECT_EQ(l["hou_sbt_name"], "法律");
  EXPECT_EQ(l["poskey_from"], "h:A:::0:");
  EXPECT_EQ(l["poskey_to"], "");
  EXPECT_EQ(l["delete_flg"], false);
  EXPECT_EQ(l["futekikaku"], "None");
  EXPECT_EQ(l["inyou_sys_kbn"], "1");
  EXPECT_TRUE(l["error_info"].is_null());
}

TEST_F(LawLinksLawNameTest, AFirstCitationNeedsItsNumber) {
  const auto paragraphs = parse("地方自治法の規定及び地方自治法の規定", false);
  ASSERT_EQ(paragraphs.size(), 1u);
  const auto& links = paragraphs[0]["Text"]["link_info_list"];
  ASSERT_EQ(links.size(), 2u) << paragraphs.dump();
  EXPECT_EQ(links[0]["link_type"], "HouNm");
  EXPECT_EQ(links[0]["offset"], 0);
  EXPECT_EQ(links[0]["length"], 5);
  EXPECT_EQ(links[0]["error_info"].dump(),
            R"({"error_cd":"9505","error_message":"最初に引用された題名のため、法令番号が必要です。[地方自治法]"})");
  EXPECT_EQ(links[1]["link_type"], "HouNm");
  EXPECT_EQ(links[1]["offset"], 10);
  EXPECT_TRUE(links[1]["error_info"].is_null());

  // In the next paragraph the title is cited for the first time again.
  const auto two = parse("地方自治法の規定\n地方自治法の規定", false);
  ASSERT_EQ(two.size(), 2u);
  for (const auto& p : two) {
    ASSERT_EQ(p["Text"]["link_info_list"].size(), 1u);
    EXPECT_EQ(p["Text"]["link_info_list"][0]["error_info"]["error_cd"], "9505");
  }
}

TEST_F(LawLinksLawNameTest, LinksThatAreDroppedOrKeptOut) {
  struct Case {
    std::string text;
    bool with_law_code;
  } cases[] = {
      {"旧地方自治法の規定", true},                    // a word of the unsuitable-wording lists before it
      {"地方自治法案の規定", false},                   // after it: another word, not the law
      {"まちづくり条例の一部を改正する条例の規定", true},  // an amending law
      {"令和三年十二月二十四日条例第三十五号の規定", true},  // a statement standing alone
      {"まちづくり条例の規定", true},                  // the law under parse itself
      // A deleted provision (without a law code: its outside abbreviation
      // 自治法 would be a use inside the unlinked title).
      {"第五条から第七条まで　地方自治法　削除〕", false},
  };
  for (const Case& c : cases) {
    const auto paragraphs = parse(c.text, c.with_law_code);
    ASSERT_EQ(paragraphs.size(), 1u) << c.text;
    EXPECT_EQ(paragraphs[0]["Text"]["link_info_list"].dump(), "[]") << c.text;
  }
}

TEST_F(LawLinksLawNameTest, TablesAndOtherMunicipalities) {
  // 132000 needs no number for a first citation.
  const auto paragraphs = parse("緑化条例の規定", false);
  ASSERT_EQ(paragraphs.size(), 1u);
  const auto& links = paragraphs[0]["Text"]["link_info_list"];
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0]["jtt_cd"], "132000");
  EXPECT_EQ(links[0]["hou_cd"], "H502123450010");
  EXPECT_EQ(links[0]["inyou_sys_kbn"], "2");
  EXPECT_TRUE(links[0]["error_info"].is_null());
}

TEST_F(LawLinksLawNameTest, HostileParagraphsAreAnswered) {
  std::string quotes;
  for (int i = 0; i < 100000; ++i) quotes += "「";
  std::string nested = "地方自治法（以下";
  for (int i = 0; i < 10000; ++i) nested += "第一条（";
  for (int i = 0; i < 10000; ++i) nested += "）";
  nested += "において「法」という。）";
  std::string megabyte;
  while (megabyte.size() < (1u << 20)) megabyte += "地方自治法（昭和二十二年法律第六十七号）第一条、旧地方自治法、";
  for (const std::string& text : {quotes + "地方自治法", nested, megabyte}) {
    const auto paragraphs = parse(text, false);
    EXPECT_EQ(paragraphs.size(), 1u);
  }
  EXPECT_EQ(parse("地方自治法", false)[0]["Text"]["link_info_list"].size(), 1u);  // the service answers on
}

}  // namespace
