// /tarn/parse: a law's title starts a citation whatever surrounds it. A title
// in 『』 or 「」 is read as the title is without the marks (its name linked
// whatever follows it, の and an article after it, a note defining an
// abbreviation, an amending sentence), unless the quotation quotes words (an
// amendment's, a reading's, a term defined). A law number after a title that
// names another body as its issuer (another town's) makes the name that
// body's instrument: no article after it, and no later use of the title
// without its number, links to the configured law. A title's link gives the
// title its record gives. Against the real binary, on the test configuration
// and on one that lists only 及び and 又は.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "law-links/test-support/config_builder.hpp"
#include "tests/harness/harness.hpp"
#include "tests/law-links/suite.hpp"

namespace {

constexpr const char* kOwnLaw = "H503123450035";         // まちづくり条例
constexpr const char* kRulesLaw = "H501123460003";       // まちづくり条例施行規則: まちづくり条例 is another law
constexpr const char* kAmendingLaw = "H504123450007";    // まちづくり条例の一部を改正する条例
constexpr const char* kLocalAutonomyLaw = "H322100000067";  // 地方自治法
const std::string kWholeLaw = "h:A:::0:";

// Articles 1 to 6, the paragraph under test article 7.
constexpr const char* kSixArticles =
    "第一条　甲\n第二条　甲\n２　乙\n３　丙\n第三条　甲\n第四条　甲\n第五条　甲\n第六条　甲\n";

std::string article(int n) { return law_links_reply::article_key(n); }
std::string paragraph_of(int article, int paragraph) { return law_links_reply::paragraph_key(article, paragraph); }
std::string link(const std::string& text, const std::string& law, const std::string& key) {
  return text + "|" + law + "|" + key;
}
std::string own(const std::string& text, const std::string& key) { return link(text, kOwnLaw, key); }
std::string autonomy(const std::string& text, const std::string& key) { return link(text, kLocalAutonomyLaw, key); }

struct Row {
  std::string name;
  std::string paragraph;           // article 7's text, after 第七条　
  std::vector<std::string> links;  // every link of it, "linked text|hou_cd|poskey_from", in order
  std::string law = kOwnLaw;       // the law of the text
  std::string before = {};         // a paragraph of article 6 before it
};

class LawLinksTitleCitationTest : public law_links_e2e::ServerSuite {
 protected:
  static void SetUpTestSuite() { start_server(law_links::test_config::realistic_trk_config()); }
  static void TearDownTestSuite() { stop_server(); }

  static void expect_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      std::string text = kSixArticles;
      if (!row.before.empty()) text += "２　" + row.before + "\n";
      text += "第七条　" + row.paragraph;
      const nlohmann::json paragraphs = parse(text, row.law);
      const std::vector<std::string> got =
          paragraphs.empty() ? std::vector<std::string>{} : law_links_reply::paragraph_links(paragraphs.back());
      EXPECT_EQ(got, row.links) << row.name << ": " << row.paragraph;
    }
  }
};

// A configuration that lists only 及び and 又は.
class LawLinksTitleCitationAndOrOnlyTest : public LawLinksTitleCitationTest {
 protected:
  static void SetUpTestSuite() {
    start_server(law_links::test_config::realistic_trk_config(law_links::test_config::Conjunctions::AndOrOnly));
  }
};

// A law number of another town after a configured title, with or without
// quotation marks, in either brackets, before a list, an abbreviation or an
// amending sentence: no article links to the configured law, nor does the
// title used again without its number, in the paragraph or a later one.
std::vector<Row> another_bodys_number() {
  const std::string cited = "まちづくり条例（平成三十年桜台町条例第十二号）第九条の規定による。";
  return {
      {"another town's number", "まちづくり条例（平成三十年桜台町条例第十二号）第三条の規定による。", {}},
      {"another town's number after 『』", "『まちづくり条例』（令和二年梢原町条例第五号）第四条の規定による。", {}},
      {"another town's number after 「」", "「まちづくり条例」（令和二年梢原町条例第五号）第四条の規定による。", {}},
      {"in half-width brackets", "まちづくり条例(平成三十年桜台町条例第十二号)第三条の規定による。", {}},
      {"with a date, before a list", "まちづくり条例（令和二年四月一日梢原町条例第五号）第三条、第四条及び第五条の規定による。",
       {}},
      {"an abbreviation defined in the note",
       "まちづくり条例（平成三十年桜台町条例第十二号。以下「町条例」という。）第三条の規定により、町条例第四条又は第五条を適用する。",
       {}},
      {"an amending sentence", "まちづくり条例（平成三十年桜台町条例第十二号）の一部を次のように改正する。第三条中「甲」を「乙」に改める。",
       {}},
      {"the title again in the paragraph",
       "まちづくり条例（平成三十年桜台町条例第十二号）第二条の規定によるほか、まちづくり条例第三条又は『まちづくり条例』第四条に規定する手続を経たものとする。",
       {}},
      {"the title again in a later paragraph", "まちづくり条例第四条若しくは第五条又は「まちづくり条例」の第六条の規定による。", {},
       kOwnLaw, cited},
      {"in a text of another law", "まちづくり条例（平成三十年桜台町条例第十二号）第三条の規定による。", {}, kRulesLaw},
      {"another town's number after another law's title", "地方自治法（平成三十年桜台町条例第十二号）第三条の規定による。", {}},
      // What the number leaves alone: the configured law's own number, a
      // number that names no issuer, another law cited after it.
      {"the configured law's number", "まちづくり条例（令和三年十二月二十四日条例第三十五号）第三条の規定による。",
       {own("まちづくり条例（令和三年十二月二十四日条例第三十五号）第三条", article(3))}},
      {"a number that names no issuer", "地方自治法（昭和二十二年第六十七号）第三条の規定による。",
       {autonomy("地方自治法（昭和二十二年第六十七号）第三条", article(3))}},
      {"another law after it", "地方自治法第二条及び第三条の規定による。",
       {autonomy("地方自治法第二条", article(2)), autonomy("第三条", article(3))}, kOwnLaw, cited},
  };
}

// A title in 『』 or 「」 whatever follows it, and の with an article after
// it; quoted words name nothing.
std::vector<Row> quoted_titles() {
  return {
      {"『』 before の規定", "『地方自治法』の規定による。", {autonomy("『地方自治法』", kWholeLaw)}},
      {"「」 before の規定", "「地方自治法」の規定による。", {autonomy("「地方自治法」", kWholeLaw)}},
      {"the text's own law in 『』", "『まちづくり条例』の規定による。", {}},
      {"the configured ordinance in 『』 in its rules", "『まちづくり条例』の規定による。",
       {own("『まちづくり条例』", kWholeLaw)}, kRulesLaw},
      {"a note defining an abbreviation", "『地方自治法』（以下「法」という。）の規定により、法第二条を適用する。",
       {autonomy("『地方自治法』（以下「法」という。）", kWholeLaw), autonomy("法第二条", article(2))}},
      {"a note defining an abbreviation, 「」", "「地方自治法」（以下「法」という。）の規定により、法第三条を適用する。",
       {autonomy("「地方自治法」（以下「法」という。）", kWholeLaw), autonomy("法第三条", article(3))}},
      {"the abbreviation in a later paragraph", "法第二条第二項の規定による。", {autonomy("法第二条第二項", paragraph_of(2, 2))},
       kOwnLaw, "『地方自治法』（以下「法」という。）の規定による。"},
      {"an own article after the citation ends", "『地方自治法』の規定及び第三条の規定による。",
       {autonomy("『地方自治法』", kWholeLaw), own("第三条", article(3))}},
      {"the configured ordinance amended in 『』", "『まちづくり条例』の一部を次のように改正する。第三条中「甲」を「乙」に改める。",
       {own("『まちづくり条例』", kWholeLaw), own("第三条", article(3))}, kAmendingLaw},
      {"an unknown ordinance amended in 『』", "『水道条例』の一部を次のように改正する。第三条中「甲」を「乙」に改め、第五条を削る。",
       {}},
      {"quoted words of an instruction", "第三条中「地方自治法」を「地方公務員法」に改め、「まちづくり条例」及び『緑化条例』を削る。",
       {own("第三条", article(3))}},
      // の and an article after the name.
      {"『』, の and an article", "『地方自治法』の第二条の規定による。",
       {autonomy("『地方自治法』", kWholeLaw), autonomy("第二条", article(2))}},
      {"「」, の and a paragraph", "「地方自治法」の第二条第三項の規定による。",
       {autonomy("「地方自治法」", kWholeLaw), autonomy("第二条第三項", paragraph_of(2, 3))}},
      {"『』, の and a list", "『地方自治法』の第二条及び第三条の規定による。",
       {autonomy("『地方自治法』", kWholeLaw), autonomy("第二条", article(2)), autonomy("第三条", article(3))}},
      {"the text's own law in 『』 and its article", "『まちづくり条例』の第五条の規定による。", {own("第五条", article(5))}},
      {"the configured ordinance in 『』 and its article in its rules", "『まちづくり条例』の第五条の規定による。",
       {own("『まちづくり条例』", kWholeLaw), own("第五条", article(5))}, kRulesLaw},
      {"an unknown law in 『』, の and an article", "『水道法』の第五条の規定による。", {}},
      {"an unknown law in 「」, の and a list", "「水道法」の第五条及び第六条の規定による。", {}},
  };
}

// The configured law's own number (its era, year, kind and number) names
// the law whatever body it names as its issuer, and the title cited again
// without it is still the law; another number with a body's name is that
// body's instrument's, another without one keeps the title's link with its
// error.
std::vector<Row> own_number_with_a_body() {
  const std::string cited = "まちづくり条例（令和三年桜台市条例第三十五号）第二条の規定による。";
  return {
      {"the town's name", "まちづくり条例（令和三年桜台市条例第三十五号）第五条の規定による。",
       {own("まちづくり条例（令和三年桜台市条例第三十五号）第五条", article(5))}},
      {"市 alone", "まちづくり条例（令和三年市条例第三十五号）第五条の規定による。",
       {own("まちづくり条例（令和三年市条例第三十五号）第五条", article(5))}},
      {"with the date", "まちづくり条例（令和三年十二月二十四日桜台市条例第三十五号）第五条の規定による。",
       {own("まちづくり条例（令和三年十二月二十四日桜台市条例第三十五号）第五条", article(5))}},
      {"full-width digits", "まちづくり条例（令和３年桜台市条例第３５号）第五条の規定による。",
       {own("まちづくり条例（令和３年桜台市条例第３５号）第五条", article(5))}},
      {"in its rules, with a list", "まちづくり条例（令和三年桜台市条例第三十五号）第五条及び第六条の規定による。",
       {own("まちづくり条例（令和三年桜台市条例第三十五号）第五条", article(5)), own("第六条", article(6))}, kRulesLaw},
      {"the title again in the paragraph", "まちづくり条例（令和三年市条例第三十五号）第二条又はまちづくり条例第三条の規定による。",
       {own("まちづくり条例（令和三年市条例第三十五号）第二条", article(2)), own("まちづくり条例第三条", article(3))}, kRulesLaw},
      {"the title again in a later paragraph", "まちづくり条例第三条の規定による。", {own("まちづくり条例第三条", article(3))},
       kRulesLaw, cited},
      {"an abbreviation defined in the note",
       "まちづくり条例（令和三年桜台市条例第三十五号。以下「市条例」という。）第二条の規定により、市条例第三条を適用する。",
       {own("まちづくり条例（令和三年桜台市条例第三十五号。以下「市条例」という。）第二条", article(2)),
        own("市条例第三条", article(3))},
       kRulesLaw},
      // Not the law's own number.
      {"another kind with the town's name", "まちづくり条例（令和三年桜台市規則第三十五号）第五条の規定による。", {}, kRulesLaw},
      {"another number with the town's name", "まちづくり条例（令和三年桜台市条例第三十六号）第五条の規定による。", {}, kRulesLaw},
      {"another year with the town's name", "まちづくり条例（令和四年桜台市条例第三十五号）第五条の規定による。", {}, kRulesLaw},
      {"another number without a body's name", "まちづくり条例（令和三年条例第三十六号）第五条の規定による。",
       {own("まちづくり条例（令和三年条例第三十六号）", kWholeLaw)}, kRulesLaw},
  };
}

// A title that begins the title of an act on its law (amending, repealing,
// implementing it, making exceptions to it, also with other laws) is that
// act's: nothing of it, nor its articles, links to the law. The law cited
// in an amending sentence or a clause on its enforcement keeps its link.
std::vector<Row> acts_on_a_law() {
  return {
      {"an amending act with its number and an article of its supplementary provisions",
       "地方自治法の一部を改正する法律（令和五年法律第十九号）附則第二条の規定による。", {}},
      {"an amending act alone", "地方自治法の一部を改正する法律の規定による。", {}},
      {"an amending act and its supplementary provisions", "地方自治法の一部を改正する法律附則第二条の規定による。", {}},
      {"an act on several laws, then the law",
       "地方自治法等の一部を改正する法律（令和五年法律第十九号）附則第二条及び地方自治法第三条の規定による。",
       {autonomy("地方自治法第三条", article(3))}},
      {"an act on two laws", "地方自治法及び地方公務員法の一部を改正する法律附則第三条の規定による。", {}},
      {"exceptions to the law", "地方自治法の特例に関する条例第三条の規定による。", {}},
      {"an ordinance on the law's enforcement", "地方自治法の施行に伴う関係条例の整理に関する条例附則第二項の規定による。", {}},
      {"an ordinance implementing the law", "地方自治法施行条例第三条の規定による。", {}},
      {"同法 after the act", "地方自治法の一部を改正する法律（令和五年法律第十九号）附則第二条及び同法附則第三条の規定による。", {}},
      {"the outside abbreviation's act", "自治法の一部を改正する法律附則第三条の規定による。", {}},
      {"a repealing ordinance in the rules", "まちづくり条例を廃止する条例（令和六年条例第一号）附則第二項の規定による。", {}, kRulesLaw},
      {"an amending ordinance in the rules", "まちづくり条例の一部を改正する規則附則第二項の規定による。", {}, kRulesLaw},
      // The law itself.
      {"the law's enforcement", "地方自治法の施行に関し必要な事項は、第三条に定める。",
       {autonomy("地方自治法", kWholeLaw), own("第三条", article(3))}},
      {"the law amended", "地方自治法の一部を次のように改正する。第二条中「甲」を「乙」に改める。",
       {autonomy("地方自治法", kWholeLaw), autonomy("第二条", article(2))}, kAmendingLaw},
  };
}

TEST_F(LawLinksTitleCitationTest, TheLawsOwnNumberWithABodysNameNamesTheLaw) { expect_rows(own_number_with_a_body()); }
TEST_F(LawLinksTitleCitationAndOrOnlyTest, TheLawsOwnNumberWithABodysNameNamesTheLaw) {
  expect_rows(own_number_with_a_body());
}
TEST_F(LawLinksTitleCitationTest, TheTitleOfAnActOnALawIsThatAct) { expect_rows(acts_on_a_law()); }
TEST_F(LawLinksTitleCitationAndOrOnlyTest, TheTitleOfAnActOnALawIsThatAct) { expect_rows(acts_on_a_law()); }

TEST_F(LawLinksTitleCitationTest, ALawNumberOfAnotherBodyMakesTheNameItsInstrument) {
  expect_rows(another_bodys_number());
}
TEST_F(LawLinksTitleCitationAndOrOnlyTest, ALawNumberOfAnotherBodyMakesTheNameItsInstrument) {
  expect_rows(another_bodys_number());
}
TEST_F(LawLinksTitleCitationTest, AQuotedTitleIsReadAsTheTitle) { expect_rows(quoted_titles()); }
TEST_F(LawLinksTitleCitationAndOrOnlyTest, AQuotedTitleIsReadAsTheTitle) { expect_rows(quoted_titles()); }

// Every field of a title's link with the number of another law after it
// (without brackets): the title its record gives, the law of its law index,
// the kind of the number's law, the whole law, the error of the number.
TEST_F(LawLinksTitleCitationTest, ATitlesLinkRecord) {
  const nlohmann::json paragraphs =
      parse(std::string(kSixArticles) + "第七条　地方自治法令和三年十二月二十四日条例第三十五号の規定による。", kOwnLaw);
  ASSERT_FALSE(paragraphs.empty());
  const auto& links = paragraphs.back()["Text"]["link_info_list"];
  ASSERT_EQ(links.size(), 1u);
  const auto& l = links[0];
  EXPECT_EQ(l["link_type"], "HouNm");
  EXPECT_EQ(l["offset"], 4);
  EXPECT_EQ(l["length"], 23);
  EXPECT_EQ(l["jtt_cd"], "131000");
  EXPECT_EQ(l["hou_cd"], kLocalAutonomyLaw);
  EXPECT_EQ(l["hou_sbt_name"], "条例");
  EXPECT_EQ(l["hou_name"], "地方自治法");
  EXPECT_EQ(l["poskey_from"], kWholeLaw);
  EXPECT_EQ(l["poskey_to"], "");
  EXPECT_EQ(l["delete_flg"], false);
  EXPECT_EQ(l["futekikaku"], "None");
  EXPECT_EQ(l["hyo_keisyo"], false);
  EXPECT_EQ(l["index"], 0);
  EXPECT_TRUE(l["keisyo_link_index"].is_null());
  ASSERT_EQ(l["comp_token_list"].size(), 1u);
  EXPECT_EQ(l["comp_token_list"][0]["token_type"], "LINK_PARSED_TEXT");
  EXPECT_EQ(l["comp_token_list"][0]["hou_link"]["hou_name"], "地方自治法");
  EXPECT_EQ(l["inyou_sys_kbn"], "1");
  EXPECT_EQ(l["error_info"]["error_cd"], "9213");
  EXPECT_EQ(l["error_info"]["error_message"], "引用解析結果の引用先法令番号と引用題名が一致しません。[H503123450035,地方自治法]");
}

}  // namespace
