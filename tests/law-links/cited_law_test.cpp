// /tarn/parse: a reference written after the name of a law that is not the
// text's own never links into the text's own law. Names the configuration
// does not know (民法, 建築基準法（…）), the orders and rules made under a
// law (地方自治法施行令, 法施行規則) and words ending in a defined name (旧法)
// leave their references unlinked, and a same-law word after such a name
// names it. Self references, known titles, defined abbreviations and 同法
// after a known law keep their links. Against the real binary and the
// realistic test configuration.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "law-links/test-support/config_builder.hpp"
#include "tests/harness/harness.hpp"
#include "tests/law-links/suite.hpp"

namespace {

constexpr const char* kOwnLaw = "H503123450035";  // まちづくり条例, the law of the texts

// The articles the paragraphs under test may name, and the paragraph under
// test as the second paragraph of article 6 (前条 is article 5, 前項 the
// first paragraph of article 6 with its two items).
constexpr const char* kArticles =
    "第一条　目的\n第二条　定義\n２　前項の規定\n第三条　手続\n一　申請\n二　届出\n第四条　甲\n第五条　乙\n"
    "第六条　丙\n一　丁\n二　戊\n";
// 法 defined as 地方自治法 for the whole text.
constexpr const char* kDefinesHo = "地方自治法（昭和二十二年法律第六十七号。以下「法」という。）\n";

enum class Place { Article, SupplementaryProvisions };

struct Row {
  std::string name;
  std::string paragraph;
  std::vector<std::string> must;      // "linked text|hou_cd|poskey_from"
  std::vector<std::string> must_not = {};  // no link's text holds any of these
  bool defines_ho = false;
  Place place = Place::Article;
};

class LawLinksCitedLawTest : public law_links_e2e::ServerSuite {
 protected:
  static void SetUpTestSuite() { start_server(law_links::test_config::realistic_trk_config()); }
  static void TearDownTestSuite() { stop_server(); }

  // The links of the last paragraph, as "linked text|hou_cd|poskey_from".
  static std::vector<std::string> last_links(const nlohmann::json& paragraphs) {
    std::vector<std::string> out;
    if (paragraphs.empty()) return out;
    const auto& t = paragraphs.back()["Text"];
    const std::string text = t["text"].get<std::string>();
    for (const auto& l : t["link_info_list"]) {
      const auto from = l["offset"].get<std::size_t>();
      out.push_back(nima_test::char_range(text, from, from + l["length"].get<std::size_t>()) + "|" +
                    l["hou_cd"].get<std::string>() + "|" + l["poskey_from"].get<std::string>());
    }
    return out;
  }

  static void expect_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      std::string text = row.defines_ho ? kDefinesHo : "";
      text += kArticles;
      text += row.place == Place::Article ? "２　" : "附　則\n";
      text += row.paragraph;
      const auto links = last_links(parse(text, kOwnLaw));
      std::string shown;
      for (const std::string& l : links) shown += "\n  " + l;
      for (const std::string& want : row.must)
        EXPECT_NE(std::find(links.begin(), links.end(), want), links.end())
            << row.name << ": no link " << want << "; links:" << shown;
      for (const std::string& banned : row.must_not)
        for (const std::string& l : links)
          EXPECT_EQ(l.substr(0, l.find('|')).find(banned), std::string::npos)
              << row.name << ": a link holds " << banned << ": " << l;
    }
  }
};

const std::string kLocalAutonomyLaw = "H322100000067";  // 地方自治法
std::string article(int n) { return "h:hL30:::2:" + std::to_string(n) + ".0.0.0-0.0-0.0.0-0-0-0-0"; }
std::string own(const std::string& text, const std::string& key) { return text + "|" + kOwnLaw + "|" + key; }
std::string local_autonomy(const std::string& text, int n) { return text + "|" + kLocalAutonomyLaw + "|" + article(n); }

TEST_F(LawLinksCitedLawTest, NoReferenceLinksToTheWrongLaw) {
  expect_rows({
      // Laws the configuration does not know.
      {"an article of 民法", "前条の手続は、民法第一条の規定の例による。", {own("前条", article(5) + ":1")}, {"民法", "第一条"}},
      {"an article and paragraph of 行政手続法", "行政手続法第二条第一項に規定する処分とする。", {}, {"行政手続法", "第二条"}},
      {"articles after an unknown law, in descending order", "民法第三条及び第一条の規定による。", {}, {"第三条", "第一条"}},
      {"an unknown law in a longer name", "地方公共団体の手続に関する条例第二条の規定による。", {}, {"第二条"}},
      // The order and the rules made under a law are not that law.
      {"the order under a known law and the rules under the text's own",
       "地方自治法施行令第一条及びまちづくり条例施行規則第二条の規定による。", {},
       {"地方自治法", "第一条", "まちづくり条例", "第二条"}},
      {"the order and the rules under a defined abbreviation", "法施行令第一条及び法施行規則第三条の規定による。", {},
       {"法", "第一条", "第三条"}, true},
      // A word ending in a defined name is another law.
      {"the old law", "旧法第一条の規定による。", {}, {"法", "第一条"}, true},
      // A same-law word names the nearest law before it, known or not.
      {"同条例 after an ordinance the configuration does not know",
       "まちづくり条例（令和三年条例第三十五号）第三条の規定によるほか、行政手続条例（平成八年条例第十号）第五条及び"
       "同条例第二条の規定による。",
       {}, {"行政手続条例", "第五条", "同条例", "第二条"}},
      {"同法 after a law the configuration does not know",
       "地方自治法第二条及び建築基準法（昭和二十五年法律第二百一号）第三条並びに同法第一条の規定による。",
       {local_autonomy("地方自治法第二条", 2)}, {"建築基準法", "第三条", "同法", "第一条"}},
      {"同法 after a law the configuration does not know, named without article or number",
       "地方自治法第二条及び建築基準法の規定並びに同法第六条の規定による。", {local_autonomy("地方自治法第二条", 2)},
       {"建築基準法", "同法", "第六条"}},
      {"同法 after a law whose title ends in 法律", "地方自治法第二条及び個人情報の保護に関する法律の規定並びに同法第三条の規定による。",
       {local_autonomy("地方自治法第二条", 2)}, {"同法", "第三条"}},
      {"同法 after the order under a law the configuration does not know",
       "地方自治法第二条及び建築基準法施行令第三条並びに同法第一条の規定による。", {local_autonomy("地方自治法第二条", 2)},
       {"建築基準法施行令", "第三条", "同法", "第一条"}},
  });
}

TEST_F(LawLinksCitedLawTest, OrdinaryReferencesKeepTheirLinks) {
  expect_rows({
      {"an article alone", "第五条の規定による。", {own("第五条", article(5))}},
      {"この条例 and 本条例 before an article", "この条例第五条及び本条例第四条の規定による。",
       {own("第五条", article(5)), own("第四条", article(4))}},
      {"前条 and 同条", "前条及び第三条第一号並びに同条第二号の規定による。",
       {own("前条", article(5) + ":1"), own("第三条第一号", "h:hL30:::2:3.0.0.0-1.0-1.0.0-0-0-0-0"),
        own("同条第二号", "h:hL30:::2:3.0.0.0-1.0-2.0.0-0-0-0-0")}},
      {"前項第二号", "前項第二号に掲げる者", {own("前項第二号", "h:hL30:::2:6.0.0.0-1.0-2.0.0-0-0-0-0")}},
      {"a known title", "地方自治法第二条の規定による。", {local_autonomy("地方自治法第二条", 2)}},
      {"a known title with its number", "地方自治法（昭和二十二年法律第六十七号）第二条の規定による。",
       {local_autonomy("地方自治法（昭和二十二年法律第六十七号）第二条", 2)}},
      {"a defined abbreviation starting a word", "市長は、法第二条及び法第三条の規定による。",
       {local_autonomy("法第二条", 2), local_autonomy("法第三条", 3)}, {}, true},
      {"the enforcement of a defined abbreviation's law", "法の施行の日から適用する。",
       {"法|" + kLocalAutonomyLaw + "|h:A:::0:"}, {}, true},
      {"同法 after a known law", "地方自治法第二条及び同法第三条の規定による。",
       {local_autonomy("地方自治法第二条", 2), local_autonomy("同法第三条", 3)}},
      {"同法 after a known law and an everyday word ending in 法", "地方自治法第二条に規定する方法により、同法第三条の規定による。",
       {local_autonomy("地方自治法第二条", 2), local_autonomy("同法第三条", 3)}},
      {"同法施行規則 after a known law", "地方自治法第二条及び同法施行規則第二条の規定による。",
       {local_autonomy("地方自治法第二条", 2)}, {"同法施行規則"}},
      {"nothing inside the supplementary provisions", "この条例は、地方自治法第二条及び第五条の規定にかかわらず施行する。",
       {}, {"地方自治法", "第五条"}, false, Place::SupplementaryProvisions},
  });
}

}  // namespace
