// /tarn/parse: a reference written after the name of a law that is not the
// text's own never links into the text's own law. Names the configuration
// does not know (民法, 建築基準法（…）), the orders and rules made under a
// law (地方自治法施行令, 法施行規則), words ending in a defined name (旧法),
// outlines, standards and bills (…要綱, …基準, 地方自治法案) and quoted names
// (「水道法」第四条) leave their references unlinked, also across one note in
// brackets (水道法（以下「法」という。）第五条), and a same-law word after
// such a name names it. Self references (with their notes), known titles
// (quoted or with a note), defined abbreviations and 同法 after a known law
// keep their links. Every item of another instrument's list (joined by any
// joiner, with notes between, after の, in an amending sentence and its
// instructions and new text on the lines after it) is that instrument's
// until the citation is over; the text's own references after it keep their
// links. Against the real binary and the realistic test
// configuration (and one listing only 及び and 又は).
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
// Articles 1 to 6 with three paragraphs each: the paragraph under test is
// article 7, so that each of their paragraphs is a target the text holds.
constexpr const char* kSixArticles =
    "第一条　甲\n２　乙\n３　丙\n第二条　甲\n２　乙\n３　丙\n第三条　甲\n２　乙\n３　丙\n"
    "第四条　甲\n２　乙\n３　丙\n第五条　甲\n２　乙\n３　丙\n第六条　甲\n２　乙\n３　丙\n";
// 法 defined as 地方自治法 for the whole text.
constexpr const char* kDefinesHo = "地方自治法（昭和二十二年法律第六十七号。以下「法」という。）\n";

enum class Place { Article, SupplementaryProvisions, SeventhArticle };

struct Row {
  std::string name;
  std::string paragraph;
  std::vector<std::string> must;      // "linked text|hou_cd|poskey_from"
  std::vector<std::string> must_not = {};  // no link's text holds any of these
  bool defines_ho = false;
  Place place = Place::Article;
  bool only = false;  // the links are `must` and no other
  std::string law = kOwnLaw;  // the law of the text
  std::string before = {};    // a paragraph before the articles
  bool never_own = false;     // no link is of the text's own law
};

class LawLinksCitedLawTest : public law_links_e2e::ServerSuite {
 protected:
  static void SetUpTestSuite() { start_server(law_links::test_config::realistic_trk_config()); }
  static void TearDownTestSuite() { stop_server(); }

  // The links of the last paragraph, as "linked text|hou_cd|poskey_from".
  static std::vector<std::string> last_links(const nlohmann::json& paragraphs) {
    if (paragraphs.empty()) return {};
    return law_links_reply::paragraph_links(paragraphs.back());
  }

  static void expect_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      std::string text = row.before.empty() ? "" : row.before + "\n";
      if (row.defines_ho) text += kDefinesHo;
      if (row.place == Place::SeventhArticle) {
        text += kSixArticles;
        text += "第七条　";
      } else {
        text += kArticles;
        text += row.place == Place::Article ? "２　" : "附　則\n";
      }
      text += row.paragraph;
      const auto links = last_links(parse(text, row.law));
      std::string shown;
      for (const std::string& l : links) shown += "\n  " + l;
      for (const std::string& want : row.must)
        EXPECT_NE(std::find(links.begin(), links.end(), want), links.end())
            << row.name << ": no link " << want << "; links:" << shown;
      for (const std::string& banned : row.must_not)
        for (const std::string& l : links)
          EXPECT_EQ(l.substr(0, l.find('|')).find(banned), std::string::npos)
              << row.name << ": a link holds " << banned << ": " << l;
      if (row.only) {
        EXPECT_EQ(links.size(), row.must.size()) << row.name << ": links other than those listed:" << shown;
      }
      if (row.never_own) {
        for (const std::string& l : links) {
          EXPECT_EQ(l.find(std::string("|") + kOwnLaw + "|"), std::string::npos)
              << row.name << ": a link of the text's own law: " << l;
        }
      }
    }
  }
};

const std::string kLocalAutonomyLaw = "H322100000067";  // 地方自治法
std::string article(int n) { return law_links_reply::article_key(n); }
std::string own(const std::string& text, const std::string& key) { return text + "|" + kOwnLaw + "|" + key; }
std::string local_autonomy(const std::string& text, int n) { return text + "|" + kLocalAutonomyLaw + "|" + article(n); }
std::string paragraph_of(int article, int paragraph) { return law_links_reply::paragraph_key(article, paragraph); }
constexpr Place kSeventh = Place::SeventhArticle;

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

// After the name of an instrument the configuration does not know, one note
// in brackets of any content does not end the citation: the article after
// the note and the references in it are that instrument's. Outlines,
// procedures, standards, guidelines and bills are such instruments, and a
// name in quotation marks cited by an article names its law.
TEST_F(LawLinksCitedLawTest, NotesOutlinesBillsAndQuotedNamesLinkNoWrongLaw) {
  expect_rows({
      {"a definition before the article", "水道法（以下「旧法」という。）第五条の規定による。", {}, {"第五条"}, false, kSeventh},
      {"a definition of 法", "地方税法（以下「法」という。）第三条の規定による。", {}, {"第三条"}, false, kSeventh},
      {"a definition after …に関する法律",
       "個人情報の保護に関する法律（以下「個人情報保護法」という。）第二条第三項の規定による。", {}, {"第二条"}, false,
       kSeventh},
      {"以下同じ", "民法（以下同じ。）第五条第二項の規定による。", {}, {"第五条"}, false, kSeventh},
      {"an article after the article after the note", "水道法（以下「法」という。）第五条及び第六条の規定による。", {},
       {"第五条", "第六条"}, false, kSeventh},
      {"an ordinance and rules of other municipalities",
       "東京都公害防止条例（以下「都条例」という。）第三条及び若葉市補助金等交付規則（以下「交付規則」という。）第四条", {},
       {"第三条", "第四条"}, false, kSeventh},
      {"an exception in the note", "建築基準法（第六条を除く。）の規定による。", {}, {"第六条"}, false, kSeventh},
      {"an outline, a procedure and a standard",
       "若葉市補助金交付要綱第三条、若葉市空き家バンク実施要領第三条及び若葉市景観形成基準第四条の規定による。", {},
       {"第三条", "第四条"}, false, kSeventh},
      {"a bill of a known law", "地方自治法案第三条の規定による。", {}, {"地方自治法", "第三条"}, false, kSeventh},
      {"quoted names, the known one linked",
       "「水道法」第四条及び「地方自治法」第二条第三項の規定による。",
       {"「地方自治法」第二条第三項|" + kLocalAutonomyLaw + "|" + paragraph_of(2, 3)}, {"水道法", "第四条"}, false,
       kSeventh, true},
      {"the old law under its definition", "空家等対策の推進に関する特別措置法による改正前の空家法（以下「旧法」という。）第四条第三項",
       {}, {"第四条"}, false, kSeventh},
      // Forms of the same: half-width and nested brackets, a reference
      // later in the note, an outline's notes, a quoted name with a note,
      // 同法 after a quoted name, a same-word of an outline, instruments
      // under a known law, a bill of an ordinance, the old law used again.
      {"half-width brackets", "水道法(以下「法」という。)第五条の規定による。", {}, {"第五条"}, false, kSeventh},
      {"nested brackets", "水道法（以下「法」という。（注））第五条の規定による。", {}, {"第五条"}, false, kSeventh},
      {"a reference later in the note", "水道法（以下「法」という。ただし、第六条を除く。）第五条の規定による。", {},
       {"第五条", "第六条"}, false, kSeventh},
      {"an outline's notes",
       "若葉市補助金交付要綱（以下「要綱」という。）第三条及び若葉市補助金交付要綱（第五条を除く。）の規定による。", {},
       {"第三条", "第五条"}, false, kSeventh},
      {"a quoted name with a note", "「水道法」（以下「法」という。）第四条の規定による。", {}, {"第四条"}, false, kSeventh},
      {"inner quotation marks, tortoise-shell and square brackets",
       "『水道法』第四条、水道法〔昭和三十二年法律第百七十七号〕第五条及び水道法［以下同じ。］第六条の規定による。", {},
       {"第四条", "第五条", "第六条"}, false, kSeventh},
      {"同法 after a quoted name", "地方自治法第二条及び「水道法」第四条並びに同法第五条の規定による。",
       {local_autonomy("地方自治法第二条", 2)}, {"同法", "第五条"}, false, kSeventh, true},
      {"同要綱", "若葉市補助金交付要綱第三条及び同要綱第四条の規定による。", {}, {"第三条", "第四条"}, false, kSeventh},
      {"instruments under a known law and the text's own",
       "地方自治法施行要綱第三条及びまちづくり条例運用基準第四条の規定による。", {},
       {"地方自治法", "まちづくり条例", "第三条", "第四条"}, false, kSeventh},
      {"a bill of an ordinance", "条例改正案第二条の規定による。", {}, {"第二条"}, false, kSeventh},
      {"the old law used again", "水道法（以下「旧法」という。）第五条の規定により、旧法第三条を適用する。", {},
       {"旧法", "第五条", "第三条"}, false, kSeventh},
      // Known laws: a note of any content, in either brackets, quoted.
      {"a known law with a defining note", "地方自治法（以下「自治法」という。）第二条の規定による。",
       {local_autonomy("地方自治法（以下「自治法」という。）第二条", 2)}, {}, false, kSeventh, true},
      {"a known law with a note in half-width brackets", "地方自治法(以下同じ。)第二条の規定による。",
       {local_autonomy("地方自治法(以下同じ。)第二条", 2)}, {}, false, kSeventh, true},
      {"a known law with a reference later in its note", "地方自治法（以下「法」という。ただし、第六条を除く。）第二条",
       {"地方自治法|" + kLocalAutonomyLaw + "|h:A:::0:", local_autonomy("第六条", 6), local_autonomy("第二条", 2)}, {},
       false, kSeventh, true},
      {"a quoted known law with a note and 同法", "「地方自治法」（以下「法」という。）第二条及び同法第三条の規定による。",
       {local_autonomy("「地方自治法」（以下「法」という。）第二条", 2), local_autonomy("同法第三条", 3)}, {}, false,
       kSeventh, true},
  });
}

// What the notes, outlines and quoted names must leave alone: the text's own
// references with notes, the text's own references after a citation is
// over, words ending like an outline or a standard that cite nothing, and
// the supplementary provisions.
TEST_F(LawLinksCitedLawTest, OwnReferencesAroundNotesAndStandardsKeepTheirLinks) {
  expect_rows({
      {"an own article with a note", "第三条（第二項を除く。）の規定による。",
       {own("第三条", article(3)), own("第二項", paragraph_of(3, 2))}, {}, false, kSeventh, true},
      {"この条例 with a note", "この条例（第五条を除く。）の規定による。", {own("第五条", article(5))}, {}, false, kSeventh,
       true},
      {"前条 with a note", "前条（同条第二項を除く。）の規定による。",
       {own("前条", article(6) + ":1"), own("同条第二項", paragraph_of(6, 2))}, {}, false, kSeventh, true},
      {"after a citation is over", "水道法の規定にかかわらず、第五条の規定による。", {own("第五条", article(5))}, {},
       false, kSeventh, true},
      {"after an article of an unknown law", "民法第五条の規定によるほか、第四条第二項の規定による。",
       {own("第四条第二項", paragraph_of(4, 2))}, {}, false, kSeventh, true},
      {"a term a note defines", "認定基準（第五条に規定する基準をいう。以下同じ。）に適合すること。",
       {own("第五条", article(5))}, {}, false, kSeventh, true},
      {"standards that cite nothing", "この基準第三条、次の基準及び認定基準に適合し、第五条の規定による。",
       {own("第三条", article(3)), own("第五条", article(5))}, {}, false, kSeventh, true},
      {"the bare name of rules before a note", "市長は、規則（第五条の規定に基づくものに限る。）で定める。",
       {own("第五条", article(5))}, {}, false, kSeventh, true},
      {"a quoted own law", "「この条例」第三条の規定による。", {own("第三条", article(3))}, {}, false, kSeventh, true},
      {"nothing in the supplementary provisions", "水道法（以下「法」という。）第五条及び「地方自治法」第二条の規定による。",
       {}, {"水道法", "地方自治法", "第五条", "第二条"}, false, Place::SupplementaryProvisions, true},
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

namespace {

constexpr const char* kRulesLaw = "H501123460003";       // まちづくり条例施行規則: まちづくり条例 is another law
constexpr const char* kAmendingLaw = "H504123450007";    // まちづくり条例の一部を改正する条例
std::string autonomy_key(const std::string& text, const std::string& key) { return text + "|" + kLocalAutonomyLaw + "|" + key; }
std::string item_of(int article, int paragraph, int item) {
  return "h:hL30:::2:" + std::to_string(article) + ".0.0.0-" + std::to_string(paragraph) + ".0-" + std::to_string(item) +
         ".0.0-0-0-0-0";
}
const std::string kWholeLaw = "h:A:::0:";
// An unknown law given an abbreviation in a paragraph of its own.
constexpr const char* kDefinesSeptic = "浄化槽法（昭和五十八年法律第四十三号。以下「浄化法」という。）の規定による。";

// Lists of another instrument's articles, joined by every joiner (listed as
// a conjunction or not), with notes between the items, in descending order:
// every item is that instrument's, none the text's own. The same rows hold
// for a configuration listing every joiner and for one listing only 及び and
// 又は.
std::vector<Row> other_instruments_lists() {
  std::vector<Row> rows = {
      {"a known law's list joined by 、 and 及び", "地方自治法第三条、第四条及び第五条の規定による。",
       {local_autonomy("地方自治法第三条", 3), local_autonomy("第四条", 4), local_autonomy("第五条", 5)}, {}, false, kSeventh,
       true},
      {"an unknown law's list joined by 、", "水道法第三条、第四条の規定による。", {}, {"第三条", "第四条"}, false, kSeventh, true},
      {"及び and 並びに", "地方自治法第二条及び第三条並びに第四条の規定による。",
       {local_autonomy("地方自治法第二条", 2), local_autonomy("第三条", 3), local_autonomy("第四条", 4)}, {}, false, kSeventh,
       true},
      {"又は and 若しくは", "地方自治法第二条又は第三条若しくは第四条の規定による。",
       {local_autonomy("地方自治法第二条", 2), local_autonomy("第三条", 3), local_autonomy("第四条", 4)}, {}, false, kSeventh,
       true},
      {"a note after the name", "地方自治法（以下同じ。）第三条、第四条の規定による。",
       {"地方自治法|" + kLocalAutonomyLaw + "|" + kWholeLaw, local_autonomy("第三条", 3), local_autonomy("第四条", 4)}, {},
       false, kSeventh, true},
      {"descending after a known law", "地方自治法第五条及び第三条の規定による。",
       {local_autonomy("地方自治法第五条", 5), local_autonomy("第三条", 3)}, {}, false, kSeventh, true},
      {"descending after an unknown law, joined by 、", "民法第五条、第三条の規定による。", {}, {"第五条", "第三条"}, false,
       kSeventh, true},
      // Forms of the same: notes between the items, kana and unlisted
      // joiners, paragraphs and items, 同条 and 同条例 inside the list.
      {"a note after an unknown law's item", "水道法第三条、第四条（第二項を除く。）及び第五条の規定による。", {},
       {"第三条", "第四条", "第二項", "第五条"}, false, kSeventh, true},
      {"a note after a known law's item",
       "地方自治法第三条（第二項を除く。）、第四条及び第五条の規定による。",
       {local_autonomy("地方自治法第三条", 3), autonomy_key("第二項", paragraph_of(3, 2)), local_autonomy("第四条", 4),
        local_autonomy("第五条", 5)},
       {}, false, kSeventh, true},
      {"若しくは and 又は after an unknown law", "民法第三条、第四条若しくは第五条又は第六条の規定による。", {},
       {"第三条", "第四条", "第五条", "第六条"}, false, kSeventh, true},
      {"the kana joiner および", "地方自治法第三条および第四条並びに水道法第五条および第六条の規定による。",
       {local_autonomy("地方自治法第三条", 3), local_autonomy("第四条", 4)}, {"第五条", "第六条"}, false, kSeventh, true},
      {"paragraphs and an article", "地方自治法第二条第一項、第二項及び第三条の規定による。",
       {autonomy_key("地方自治法第二条第一項", paragraph_of(2, 1)), autonomy_key("第二項", paragraph_of(2, 2)),
        local_autonomy("第三条", 3)},
       {}, false, kSeventh, true},
      {"items", "地方自治法第二条第一項第一号、第二号及び第三号の規定による。",
       {autonomy_key("地方自治法第二条第一項第一号", item_of(2, 1, 1)), autonomy_key("第二号", item_of(2, 1, 2)),
        autonomy_key("第三号", item_of(2, 1, 3))},
       {}, false, kSeventh, true},
      {"同条 inside the list", "地方自治法第三条第一項、同条第二項及び第四条の規定による。",
       {autonomy_key("地方自治法第三条第一項", paragraph_of(3, 1)), autonomy_key("同条第二項", paragraph_of(3, 2)),
        local_autonomy("第四条", 4)},
       {}, false, kSeventh, true},
      {"同条例 inside an unknown ordinance's list", "行政手続条例第三条、同条例第四条及び第五条の規定による。", {},
       {"第三条", "第四条", "第五条"}, false, kSeventh, true},
      {"同令 after an order", "建築基準法施行令第三条、第四条及び同令第五条の規定による。", {},
       {"第三条", "第四条", "第五条"}, false, kSeventh, true},
      {"an unknown law with its number", "水道法（昭和三十二年法律第百七十七号）第三条、第四条及び第五条の規定による。", {},
       {"第三条", "第四条", "第五条"}, false, kSeventh, true},
      {"the list ending in に規定する", "民法第三条及び第四条に規定する者をいう。", {}, {"第三条", "第四条"}, false, kSeventh,
       true},
      {"a known ordinance of another municipality and 同条例", "緑化条例第二条、第三条及び同条例第五条の規定による。",
       {"緑化条例第二条|H502123450010|" + article(2), "第三条|H502123450010|" + article(3),
        "同条例第五条|H502123450010|" + article(5)},
       {}, false, kSeventh, true},
      // Range words the configuration does not list, in their kana and
      // kanji forms: the item after one is the instrument's.
      {"ないし after an unknown law", "民法第三条ないし第五条の規定による。", {}, {"第三条", "第五条"}, false, kSeventh, true},
      {"ないし after a known law", "地方自治法第二条ないし第四条の規定による。",
       {local_autonomy("地方自治法第二条ないし第四条", 2)}, {}, false, kSeventh, true},
      {"ナイシ after an unknown law", "民法第三条ナイシ第五条の規定による。", {}, {"第三条", "第五条"}, false, kSeventh, true},
      {"ないし between paragraphs and between items",
       "地方自治法第二条第一項ないし第三項及び第三条第一項第一号ないし第三号の規定による。",
       {autonomy_key("地方自治法第二条第一項ないし第三項", paragraph_of(2, 1)),
        autonomy_key("第三条第一項第一号ないし第三号", item_of(3, 1, 1))},
       {}, false, kSeventh, true},
      {"ないし after a note, and an item after the range", "地方自治法第二条（第二項を除く。）ないし第四条及び第六条の規定による。",
       {local_autonomy("地方自治法第二条", 2), autonomy_key("第二項", paragraph_of(2, 2)), local_autonomy("第四条", 4),
        local_autonomy("第六条", 6)},
       {}, false, kSeventh, true},
      {"ないし after an unknown law's abbreviation", "浄化法第三条ないし第五条の規定による。", {}, {"第三条", "第五条"},
       false, kSeventh, true, kOwnLaw, kDefinesSeptic},
      // A part of an article before a range word: one range of the
      // instrument, from the reference the part belongs to.
      {"各号列記以外の部分 and ないし", "地方自治法第十五条第二項各号列記以外の部分ないし第十七条の規定による。",
       {autonomy_key("地方自治法第十五条第二項各号列記以外の部分ないし第十七条", paragraph_of(15, 2))}, {}, false, kSeventh,
       true},
      {"各号列記以外の部分 and から…まで", "地方自治法第十五条第二項各号列記以外の部分から第十七条までの規定による。",
       {autonomy_key("地方自治法第十五条第二項各号列記以外の部分から第十七条まで", paragraph_of(15, 2))}, {}, false,
       kSeventh, true},
      // The parts of an article a drafter names, listed as suffixes or not:
      // the items after one are the instrument's.
      {"ただし書 and an article", "地方自治法第二条第一項ただし書及び第三条の規定による。",
       {autonomy_key("地方自治法第二条第一項", paragraph_of(2, 1)), local_autonomy("第三条", 3)}, {}, false, kSeventh, true},
      {"ただし書 and a paragraph", "地方自治法第二条第一項ただし書及び第三項の規定による。",
       {autonomy_key("地方自治法第二条第一項", paragraph_of(2, 1)), autonomy_key("第三項", paragraph_of(2, 3))}, {}, false,
       kSeventh, true},
      {"ただし書、 and 及び", "地方自治法第二条ただし書、第三条及び第四条の規定による。",
       {local_autonomy("地方自治法第二条", 2), local_autonomy("第三条", 3), local_autonomy("第四条", 4)}, {}, false, kSeventh,
       true},
      {"本文、 and 及び", "地方自治法第二条第一項本文、第三条及び第四条の規定による。",
       {autonomy_key("地方自治法第二条第一項", paragraph_of(2, 1)), local_autonomy("第三条", 3), local_autonomy("第四条", 4)},
       {}, false, kSeventh, true},
      {"前段 and 若しくは … 又は", "地方自治法第二条第一項前段若しくは第三条又は第四条の規定による。",
       {autonomy_key("地方自治法第二条第一項", paragraph_of(2, 1)), local_autonomy("第三条", 3), local_autonomy("第四条", 4)},
       {}, false, kSeventh, true},
      {"後段 and 柱書", "地方自治法第二条第一項後段、第三条柱書及び第四条の規定による。",
       {autonomy_key("地方自治法第二条第一項", paragraph_of(2, 1)), local_autonomy("第三条", 3), local_autonomy("第四条", 4)},
       {}, false, kSeventh, true},
      {"ただし書 with a note", "地方自治法第二条第一項ただし書（第三号に係る部分に限る。）及び第三条の規定による。",
       {autonomy_key("地方自治法第二条第一項", paragraph_of(2, 1)), autonomy_key("第三号", item_of(2, 1, 3)),
        local_autonomy("第三条", 3)},
       {}, false, kSeventh, true},
      {"ただし書 after an unknown law", "民法第二条第一項ただし書及び第三条の規定による。", {}, {"第二条", "第三条"}, false,
       kSeventh, true},
      {"本文 and ただし書 after an unknown law", "民法第九十条本文及び第九十一条ただし書並びに第五条の規定による。", {},
       {"第九十条", "第九十一条", "第五条"}, false, kSeventh, true},
      {"本文、 and 若しくは after an unknown law", "水道法第二条本文、第三条若しくは第四条の規定による。", {},
       {"第二条", "第三条", "第四条"}, false, kSeventh, true},
      // An unknown law's abbreviation used in a later paragraph than its
      // definition, with joiners listed or not, and with a note.
      {"an unknown law's abbreviation in a later paragraph", "浄化法第三条、第四条若しくは第五条の規定による。", {},
       {"第三条", "第四条", "第五条"}, false, kSeventh, true, kOwnLaw, kDefinesSeptic},
      {"an unknown law's abbreviation in a later paragraph, 並びに and 又は", "浄化法第三条並びに第四条又は第五条の規定による。",
       {}, {"第三条", "第四条", "第五条"}, false, kSeventh, true, kOwnLaw, kDefinesSeptic},
      {"an unknown law's abbreviation in a later paragraph, with a note", "浄化法（第六条を除く。）第三条、第四条の規定による。",
       {}, {"第六条", "第三条", "第四条"}, false, kSeventh, true, kOwnLaw, kDefinesSeptic},
      {"an unknown law's abbreviation and の in a later paragraph", "浄化法の第三条、第四条の規定による。", {},
       {"第三条", "第四条"}, false, kSeventh, true, kOwnLaw, kDefinesSeptic},
      // Three or more items of an instrument named in an earlier paragraph
      // (by its abbreviation, 同法), one numbered lower than the one before.
      {"an unknown law's abbreviation in a later paragraph, a lower number last", "浄化法第二条、第六条及び第一条の規定の例による。",
       {}, {"第二条", "第六条", "第一条"}, false, kSeventh, true, kOwnLaw, kDefinesSeptic},
      {"an unknown law's abbreviation in a later paragraph, a lower number and ないし",
       "浄化法第二条、第六条及び第一条ないし第四条の規定の例による。", {}, {"第二条", "第六条", "第一条", "第四条"}, false,
       kSeventh, true, kOwnLaw, kDefinesSeptic},
      {"an unknown law's abbreviation in a later paragraph, 同条 and a lower number", "浄化法第五条、同条第二項及び第一条の規定による。",
       {}, {"第五条", "第二項", "第一条"}, false, kSeventh, true, kOwnLaw, kDefinesSeptic},
      {"another unknown law's abbreviation in a later paragraph, 又は", "空家法第二条、第六条又は第一条の規定による。", {},
       {"第二条", "第六条", "第一条"}, false, kSeventh, true, kOwnLaw,
       "空家等対策の推進に関する特別措置法（平成二十六年法律第百二十七号。以下「空家法」という。）第二条の規定による。"},
      {"同法 of an unknown law named in an earlier paragraph", "同法第二条、第六条及び第一条の規定による。", {},
       {"第二条", "第六条", "第一条"}, false, kSeventh, true, kOwnLaw, "水道法第五条の規定による。"},
      {"an unknown law named again in a later paragraph, with ただし書", "建築基準法第三条ただし書、第四条若しくは第五条の規定による。",
       {}, {"第三条", "第四条", "第五条"}, false, kSeventh, true, kOwnLaw, "建築基準法（昭和二十五年法律第二百一号）の規定による。"},
      {"同法 and ただし書", "地方自治法第二条及び同法第三条ただし書、第四条若しくは第五条の規定による。",
       {local_autonomy("地方自治法第二条", 2), local_autonomy("同法第三条", 3), local_autonomy("第四条", 4),
        local_autonomy("第五条", 5)},
       {}, false, kSeventh, true},
      {"an unknown law's 本文 and a known law's range after it", "水道法第二条本文、第三条及び地方自治法第四条ないし第五条の規定による。",
       {local_autonomy("地方自治法第四条ないし第五条", 4)}, {"第二条", "第三条"}, false, kSeventh, true},
  };
  for (Row& row : rows) row.never_own = true;
  return rows;
}

TEST_F(LawLinksCitedLawTest, AnotherInstrumentsListKeepsItsInstrument) { expect_rows(other_instruments_lists()); }

// A name joined to its article by の, an amending sentence, a name in 『』,
// an abbreviation after その他, a title ending another instrument's name and
// an unknown law's abbreviation used again with a note.
TEST_F(LawLinksCitedLawTest, EveryWayOfNamingAnInstrumentKeepsItsArticles) {
  expect_rows({
      {"a known law joined by の", "地方自治法の第二条の規定による。",
       {"地方自治法|" + kLocalAutonomyLaw + "|" + kWholeLaw, local_autonomy("第二条", 2)}, {}, false, kSeventh, true},
      {"an unknown law joined by の", "水道法の第五条の規定による。", {}, {"第五条"}, false, kSeventh, true},
      {"the own ordinance amended", "まちづくり条例の一部を次のように改正する。第三条中「市長」を「市長等」に改める。",
       {own("第三条", article(3))}, {}, false, kSeventh},
      {"the ordinance amended by an amending ordinance",
       "まちづくり条例の一部を次のように改正する。第三条中「市長」を「市長等」に改め、同条第二項を削る。",
       {own("まちづくり条例", kWholeLaw), own("第三条", article(3)), own("同条第二項", paragraph_of(3, 2))}, {}, false,
       kSeventh, true, kAmendingLaw},
      {"a known law amended", "地方自治法の一部を次のように改正する。第三条中「市長」を「市長等」に改める。",
       {"地方自治法|" + kLocalAutonomyLaw + "|" + kWholeLaw, local_autonomy("第三条", 3)}, {}, false, kSeventh, true},
      {"an unknown ordinance amended", "水道条例の一部を次のように改正する。第三条中「市長」を「市長等」に改め、第五条を削る。",
       {}, {"第三条", "第五条"}, false, kSeventh, true},
      {"a name in 『』 and 同法", "『地方自治法』第三条及び同法第五条の規定による。",
       {local_autonomy("『地方自治法』第三条", 3), local_autonomy("同法第五条", 5)}, {}, false, kSeventh, true},
      {"an abbreviation after その他", "使用料その他法第二百三十一条の三第一項及び同法第二条の規定による。",
       {autonomy_key("法第二百三十一条の三第一項", "h:hL30:::2:231.3.0.0-1.0-0.0.0-0-0-0-0"), local_autonomy("同法第二条", 2)},
       {}, true, kSeventh, true},
      {"another town's ordinance ending in the configured title, in its rules",
       "桜台町まちづくり条例（平成三十年桜台町条例第十二号）第三条第一項の規定による。", {}, {"第三条"}, false, kSeventh,
       true, kRulesLaw},
      {"another town's ordinance ending in the configured title, in the ordinance",
       "桜台町まちづくり条例（平成三十年桜台町条例第十二号）第三条第一項の規定による。", {}, {"第三条"}, false, kSeventh,
       true},
      {"the old law defined by a note, used again",
       "改正前の空家法（以下「旧法」という。）第四条第三項の規定により、旧法第五条第二項を適用する。", {},
       {"第四条", "第五条"}, false, kSeventh, true, kOwnLaw,
       "空家等対策の推進に関する特別措置法（平成二十六年法律第百二十七号。以下「空家法」という。）第二条の規定による。"},
      {"an unknown law's abbreviation used again with a note", "空家法（第六条を除く。）第三条及び第四条の規定による。", {},
       {"第六条", "第三条", "第四条"}, false, kSeventh, true, kOwnLaw,
       "空家等対策の推進に関する特別措置法（平成二十六年法律第百二十七号。以下「空家法」という。）第二条の規定による。"},
      // Another town's ordinance named again without its number: in a later
      // paragraph, and in the same one.
      {"another town's ordinance named again in a later paragraph",
       "桜台町まちづくり条例第三条第一項、第四条又は第六条に規定する手続を経たものは、第五条の手続を経たものとみなす。",
       {own("第五条", article(5))}, {"第三条", "第四条", "第六条"}, false, kSeventh, true, kOwnLaw,
       "桜台町まちづくり条例（平成三十年桜台町条例第十二号）第九条の規定による。"},
      {"another town's ordinance named again in the same paragraph",
       "桜台町まちづくり条例（平成三十年桜台町条例第十二号）第二条の規定によるほか、桜台町まちづくり条例第三条又は第四条に"
       "規定する手続を経たものとする。",
       {}, {"第二条", "第三条", "第四条"}, false, kSeventh, true},
  });
}

// An amending sentence whose instructions stand on the lines after it, one a
// line (all lines of one paragraph of the text): every line is the amended
// instrument's, also after a law quoted in an instruction; the next article
// of the text is its own again. The last line is the one under test.
TEST_F(LawLinksCitedLawTest, AnAmendmentsInstructionsOnLinesOfTheirOwnKeepTheAmendedInstrument) {
  const std::string unknown = "桜台町水道事業給水条例（昭和三十九年桜台町条例第五号）の一部を次のように改正する。\n";
  expect_rows({
      {"an unknown ordinance's first instruction", unknown + "第三条中「町長」を「水道事業管理者」に改め、同条第二項を削る。",
       {}, {"第三条", "第二項"}, false, kSeventh, true, kOwnLaw, "", true},
      {"a later instruction", unknown + "第三条中「町長」を「管理者」に改める。\n第五条第二項中「及び」を「並びに」に改め、同条第三項を削る。",
       {}, {"第五条", "第三項"}, false, kSeventh, true, kOwnLaw, "", true},
      {"after a law quoted in an instruction",
       unknown + "第一条第一項中「水道法」を「水道法（昭和三十二年法律第百七十七号）」に改め、第四条を削る。\n第六条第一項第二号中「第二条」を「第二条の二」に改める。",
       {}, {"第四条", "第六条", "第二条"}, false, kSeventh, true, kOwnLaw, "", true},
      {"the supplementary provisions of the amended", unknown + "附則第二項中「第五条」を「第五条の二」に改める。", {},
       {"附則", "第五条"}, false, kSeventh, true, kOwnLaw, "", true},
      {"a known law's instructions", "地方自治法の一部を次のように改正する。\n第三条中「市長」を「市長等」に改め、第四条を削る。",
       {local_autonomy("第三条", 3), local_autonomy("第四条", 4)}, {}, false, kSeventh, true, kOwnLaw, "", true},
      {"the ordinance amended by an amending ordinance, on its own lines",
       "まちづくり条例の一部を次のように改正する。\n第三条中「市長」を「市長等」に改め、同条第二項を削る。",
       {own("第三条", article(3)), own("同条第二項", paragraph_of(3, 2))}, {}, false, kSeventh, true, kAmendingLaw},
      {"the text's next article is its own", unknown + "第三条中「町長」を「管理者」に改める。\n（経過措置）\n第八条　第三条の規定による。",
       {own("第三条", article(3))}, {}, false, kSeventh, true},
      // The amended instrument's new text: an article given anew and one
      // added, with references relative to where they stand.
      {"an article given anew", unknown + "第五条を次のように改める。\n（給水の申込み）\n"
                                         "第五条　給水を受けようとする者は、第三条第二項の規定により申し込まなければならない。",
       {}, {"第三条", "第二項"}, false, kSeventh, true, kOwnLaw, "", true},
      {"its second paragraph", unknown + "第五条を次のように改める。\n（給水の申込み）\n第五条　給水を受けようとする者は、申し込むものとする。\n"
                                        "２　前項の申込みは、第四条に定める様式による。",
       {}, {"前項", "第四条"}, false, kSeventh, true, kOwnLaw, "", true},
      {"an article added", unknown + "第三条の次に次の一条を加える。\n（検査）\n第三条の二　管理者は、前条の申込みを受けたときは、検査を行う。",
       {}, {"前条"}, false, kSeventh, true, kOwnLaw, "", true},
      {"an article given anew, numbered after the amending one",
       unknown + "第十条を次のように改める。\n（審議会）\n第十条　町長は、審議会を置く。\n２　前項の審議会は、第四条の事項を調査する。",
       {}, {"前項", "第四条"}, false, kSeventh, true, kOwnLaw, "", true},
      {"an instruction after an article given anew", unknown + "第十条を次のように改める。\n第十条　町長は、審議会を置く。\n"
                                                            "第四条の次に次の一条を加える。\n第四条第二項中「五年」を「七年」に改める。",
       {}, {"第四条"}, false, kSeventh, true, kOwnLaw, "", true},
      {"前条 of the text's next article passes over the new text",
       unknown + "第三条を次のように改める。\n（届出）\n第三条　届け出なければならない。\n第八条　前条の規定による。",
       {own("前条", article(7) + ":2")}, {}, false, kSeventh, true},
      {"the amending article's next paragraph is its own",
       unknown + "第三条中「町長」を「管理者」に改める。\n２　前項の規定による改正後の第三条の規定は、令和七年四月一日から適用する。",
       {own("前項", paragraph_of(7, 1) + ":2"), own("第三条", article(3))}, {}, false, kSeventh, true},
  });
}

// Where the citation is over, the text's own references keep their links.
TEST_F(LawLinksCitedLawTest, OwnReferencesAfterAFinishedCitationKeepTheirLinks) {
  expect_rows({
      {"an own list", "第三条、第四条及び第五条の規定による。",
       {own("第三条", article(3)), own("第四条", article(4)), own("第五条", article(5))}, {}, false, kSeventh, true},
      {"an own descending list", "第五条及び第三条の規定による。", {own("第五条", article(5)), own("第三条", article(3))}, {},
       false, kSeventh, true},
      {"an own range", "第二条から第四条までの規定による。", {own("第二条から第四条まで", article(2))}, {}, false, kSeventh,
       true},
      {"a known law's range", "地方自治法第二条から第四条までの規定による。",
       {local_autonomy("地方自治法第二条から第四条まで", 2)}, {}, false, kSeventh, true},
      {"the own ordinance's list by its title", "まちづくり条例第三条、第四条の規定による。",
       {own("まちづくり条例第三条", article(3)), own("第四条", article(4))}, {}, false, kSeventh, true},
      {"after の規定により", "地方自治法第二条の規定により、第四条の規定を適用する。",
       {local_autonomy("地方自治法第二条", 2), own("第四条", article(4))}, {}, false, kSeventh, true},
      {"after の規定 inside a list", "地方自治法第二条及び第三条の規定並びに第四条の規定による。",
       {local_autonomy("地方自治法第二条", 2), local_autonomy("第三条", 3), own("第四条", article(4))}, {}, false, kSeventh,
       true},
      {"after a name and の規定", "地方自治法の規定及び第三条の規定による。",
       {"地方自治法|" + kLocalAutonomyLaw + "|" + kWholeLaw, own("第三条", article(3))}, {}, false, kSeventh, true},
      {"after によるほか", "民法第五条の規定によるほか、第三条及び第四条の規定による。",
       {own("第三条", article(3)), own("第四条", article(4))}, {}, false, kSeventh, true},
      {"after この条例", "水道法第三条及びこの条例第四条の規定による。", {own("第四条", article(4))}, {}, false, kSeventh,
       true},
      {"after 前条", "水道法第三条及び前条の規定による。", {own("前条", article(6) + ":1")}, {}, false, kSeventh, true},
      {"after にかかわらず", "水道法第三条、第四条にかかわらず、第五条の規定による。", {own("第五条", article(5))}, {}, false,
       kSeventh, true},
      {"after の例により", "水道法第三条、第四条の例により、第五条の規定による。", {own("第五条", article(5))}, {}, false,
       kSeventh, true},
      {"after the end of a sentence", "水道法第三条による。第四条の規定を適用する。", {own("第四条", article(4))}, {}, false,
       kSeventh, true},
      {"a law joined to an own article before any article of it", "地方自治法及び第三条の規定による。",
       {"地方自治法|" + kLocalAutonomyLaw + "|" + kWholeLaw, own("第三条", article(3))}, {}, false, kSeventh, true},
      {"nothing in the supplementary provisions", "地方自治法第三条、第四条及び第五条の規定による。", {},
       {"地方自治法", "第三条", "第四条", "第五条"}, false, Place::SupplementaryProvisions, true},
  });
}

// A configuration that lists only 及び and 又は: an item joined to another
// instrument's reference by 、, 並びに or 若しくは is never the text's own.
class LawLinksCitedLawAndOrOnlyTest : public LawLinksCitedLawTest {
 protected:
  static void SetUpTestSuite() {
    start_server(law_links::test_config::realistic_trk_config(law_links::test_config::Conjunctions::AndOrOnly));
  }
};

TEST_F(LawLinksCitedLawAndOrOnlyTest, AnotherInstrumentsListKeepsItsInstrument) {
  expect_rows(other_instruments_lists());
}

// The text's own references joined across a range word or a part of an
// article (listed or not): the item after it refers back to the one before;
// the citation of another instrument still ends at the wording after them.
std::vector<Row> own_items_across_parts_and_ranges() {
  return {
      {"an own paragraph after ただし書", "第三条第一項ただし書及び第二項の規定による。",
       {own("第三条第一項", paragraph_of(3, 1)), own("第二項", paragraph_of(3, 2))}, {}, false, kSeventh, true},
      {"an own paragraph after 本文、", "第三条第一項本文、第二項の規定による。",
       {own("第三条第一項", paragraph_of(3, 1)), own("第二項", paragraph_of(3, 2))}, {}, false, kSeventh, true},
      {"own paragraphs joined by ないし", "第二条第一項ないし第三項の規定による。",
       {own("第二条第一項ないし第三項", paragraph_of(2, 1))}, {}, false, kSeventh, true},
      {"an own paragraph after ないし's range", "第二条第一項ないし第二項及び第三項の規定による。",
       {own("第二条第一項ないし第二項", paragraph_of(2, 1)), own("第三項", paragraph_of(2, 3))}, {}, false, kSeventh, true},
      {"an own part of an article before ないし", "第五条第一項各号列記以外の部分ないし第六条の使用料とする。",
       {own("第五条第一項各号列記以外の部分ないし第六条", paragraph_of(5, 1))}, {}, false, kSeventh, true},
      {"after a range word and の規定により", "地方自治法第二条ないし第四条の規定により、第五条の規定を適用する。",
       {local_autonomy("地方自治法第二条ないし第四条", 2), own("第五条", article(5))}, {}, false, kSeventh, true},
      {"after ただし書 and の規定", "地方自治法第二条ただし書及び第三条の規定並びに第四条の規定による。",
       {local_autonomy("地方自治法第二条", 2), local_autonomy("第三条", 3), own("第四条", article(4))}, {}, false, kSeventh,
       true},
      {"after 本文 and にかかわらず", "地方自治法第二条本文及び第三条の規定にかかわらず、第四条の規定による。",
       {local_autonomy("地方自治法第二条", 2), local_autonomy("第三条", 3), own("第四条", article(4))}, {}, false, kSeventh,
       true},
      {"after an unknown law's abbreviation and の規定により", "浄化法第三条ないし第五条の規定により、第六条の規定を適用する。",
       {own("第六条", article(6))}, {}, false, kSeventh, true, kOwnLaw, kDefinesSeptic},
      {"after an unknown law's abbreviation, a lower number and の規定の例により",
       "浄化法第二条、第六条及び第一条の規定の例により、第三条を適用する。", {own("第三条", article(3))}, {}, false, kSeventh,
       true, kOwnLaw, kDefinesSeptic},
      {"after an unknown law's abbreviation, ただし書 and の規定により",
       "市長は、浄化法第三条第一項ただし書、第四条若しくは第五条の規定により、第六条の届出を受ける。", {own("第六条", article(6))},
       {}, false, kSeventh, true, kOwnLaw, kDefinesSeptic},
  };
}

TEST_F(LawLinksCitedLawTest, OwnItemsAcrossPartsAndRangesReferBack) { expect_rows(own_items_across_parts_and_ranges()); }
TEST_F(LawLinksCitedLawAndOrOnlyTest, OwnItemsAcrossPartsAndRangesReferBack) {
  expect_rows(own_items_across_parts_and_ranges());
}

// A range word after a part of an article (ただし書, 本文, 前段, 後段, 柱書,
// 各号列記以外の部分, listed or not) makes one range from the reference the
// part belongs to, whatever the range word; a reference's span never ends
// inside a part's words, and the reference after a part refers back to the
// one the part belongs to.
std::vector<Row> ranges_and_spans_at_parts_of_articles() {
  const auto range = [](const std::string& text, const std::string& from) { return own(text, from); };
  return {
      {"ただし書 and から…まで", "第三条第一項ただし書から第五条までの規定による。",
       {range("第三条第一項ただし書から第五条まで", paragraph_of(3, 1))}, {}, false, kSeventh, true},
      {"各号列記以外の部分 and から…まで", "第二条第一項各号列記以外の部分から第四条までの規定による。",
       {range("第二条第一項各号列記以外の部分から第四条まで", paragraph_of(2, 1))}, {}, false, kSeventh, true},
      {"a known law's ただし書 and から…まで", "地方自治法第二条第一項ただし書から第四条までの規定による。",
       {autonomy_key("地方自治法第二条第一項ただし書から第四条まで", paragraph_of(2, 1))}, {}, false, kSeventh, true,
       kOwnLaw, "", true},
      {"本文 and 乃至", "第三条本文乃至第五条の規定による。", {range("第三条本文乃至第五条", article(3))}, {}, false, kSeventh,
       true},
      {"前段 and ないし", "第二条第二項前段ないし第四条の規定による。", {range("第二条第二項前段ないし第四条", paragraph_of(2, 2))},
       {}, false, kSeventh, true},
      {"後段 and から…まで", "第二条後段から第四条までの規定による。", {range("第二条後段から第四条まで", article(2))}, {},
       false, kSeventh, true},
      {"柱書 and ないし", "第三条柱書ないし第五条の規定による。", {range("第三条柱書ないし第五条", article(3))}, {}, false,
       kSeventh, true},
      {"ただし書き and 乃至, then an item of the list", "第三条第一項ただし書き乃至第五条及び第六条の規定による。",
       {range("第三条第一項ただし書き乃至第五条", paragraph_of(3, 1)), own("第六条", article(6))}, {}, false, kSeventh, true},
      {"a range after 同条 and a part", "第二条第一項及び同条第二項ただし書から第四条までの規定による。",
       {own("第二条第一項", paragraph_of(2, 1)), range("同条第二項ただし書から第四条まで", paragraph_of(2, 2))}, {}, false,
       kSeventh, true},
      {"a range after 同法 and a part", "地方自治法第二条及び同法第三条ただし書ないし第五条の規定による。",
       {local_autonomy("地方自治法第二条", 2), autonomy_key("同法第三条ただし書ないし第五条", article(3))}, {}, false, kSeventh,
       true, kOwnLaw, "", true},
      {"two ranges from parts in a list", "第一条本文から第二条まで及び第三条第一項各号列記以外の部分ないし第五条の規定による。",
       {range("第一条本文から第二条まで", article(1)), range("第三条第一項各号列記以外の部分ないし第五条", paragraph_of(3, 1))},
       {}, false, kSeventh, true},
      {"an item's ただし書 and an item", "第三条第一号ただし書から第二号までの規定による。",
       {range("第三条第一号ただし書から第二号まで", item_of(3, 1, 1))}, {}, false, Place::Article, true},
      {"an unknown law's part and range", "民法第三条ただし書から第五条までの規定による。", {}, {"第三条", "第五条"}, false,
       kSeventh, true},
      // Spans end where a word ends: 各号 of 各号列記以外の部分 is no
      // each-item suffix.
      {"各号列記以外の部分 and 同条", "第五条第二項各号列記以外の部分及び同条第三項の規定による。",
       {own("第五条第二項", paragraph_of(5, 2)), own("同条第三項", paragraph_of(5, 3))}, {}, false, kSeventh, true},
      {"各号列記以外の部分 after 同条, and an article", "第四条第二項各号列記以外の部分、同条第三項各号列記以外の部分及び第五条の規定による。",
       {own("第四条第二項", paragraph_of(4, 2)), own("同条第三項", paragraph_of(4, 3)), own("第五条", article(5))}, {}, false,
       kSeventh, true},
      {"a known law's 各号列記以外の部分 and a paragraph", "地方自治法第十五条第二項各号列記以外の部分及び第三項の規定による。",
       {autonomy_key("地方自治法第十五条第二項", paragraph_of(15, 2)), autonomy_key("第三項", paragraph_of(15, 3))}, {}, false,
       kSeventh, true, kOwnLaw, "", true},
      {"each item still joins its reference", "第三条各号及び第四条第一項各号の規定による。",
       {own("第三条各号", article(3)), own("第四条第一項各号", paragraph_of(4, 1))}, {}, false, kSeventh, true},
  };
}

TEST_F(LawLinksCitedLawTest, ARangeFromAPartOfAnArticleIsOneRange) { expect_rows(ranges_and_spans_at_parts_of_articles()); }
TEST_F(LawLinksCitedLawAndOrOnlyTest, ARangeFromAPartOfAnArticleIsOneRange) {
  expect_rows(ranges_and_spans_at_parts_of_articles());
}

// An amendment whose instructions give no new text (they replace or strike
// out words): the text's own place after them is its own, whatever number it
// bears; the whole of an instrument given anew is that instrument's.
std::vector<Row> amendments_and_the_places_after_them() {
  const std::string fees = "梢原市手数料条例（平成十年梢原市条例第三号）の一部を次のように改正する。\n";
  const std::string twelfth = "第十二条　市長は、報告する。\n";
  return {
      {"an own 前項 after an instruction line", fees + "第三条中「甲」を「乙」に改める。\n" + twelfth + "２　前項の報告は、公表する。",
       {own("前項", paragraph_of(12, 1) + ":1")}, {}, false, kSeventh, true},
      {"a later own 前二項", fees + "第三条中「甲」を「乙」に改める。\n" + twelfth + "２　前項の報告は、公表する。\n３　前二項の規定は、適用する。",
       {own("前二項", paragraph_of(12, 1) + ":1")}, {}, false, kSeventh, true},
      {"instructions on one line and a caption", fees + "第三条中「甲」を「乙」に改め、第四条を削る。\n（報告）\n" + twelfth +
                                                      "２　前項の報告は、公表する。",
       {own("前項", paragraph_of(12, 1) + ":1")}, {}, false, kSeventh, true},
      {"a known law's instructions, then an own article",
       "地方自治法の一部を次のように改正する。\n第三条中「甲」を「乙」に改める。\n第十二条　市長は、第三条の規定により報告する。",
       {own("第三条", article(3))}, {}, false, kSeventh, true},
      {"the whole of an instrument given anew",
       "梢原市手数料条例（平成十年梢原市条例第三号）の全部を次のように改正する。\n（目的）\n第一条　この条例は、手数料を定める。\n"
       "第二条　前条の手数料は、第三条に定める。",
       {}, {"前条", "第三条"}, false, kSeventh, true, kOwnLaw, "", true},
  };
}

// A note that opens with an instrument's name and defines the word before
// it (…をいう。, with or without 以下同じ, or 以下…において同じ): the word with
// its note names that instrument (one link with the article after it, as a
// title's note is), the word names it later in the request where the note
// says so (the word of a known law links there), and an unknown
// instrument's articles link nothing. A note that defines a term
// by a law's provision, or qualifies the meaning, leaves the references after
// it as they were.
std::vector<Row> names_defined_by_a_note() {
  const std::string rules = "H501123460003";  // まちづくり条例施行規則: no outside abbreviation of 地方自治法
  const std::string whole = "h:A:::0:";
  const auto autonomy = [&](const std::string& text, const std::string& key) {
    return text + "|" + kLocalAutonomyLaw + "|" + key;
  };
  return {
      {"an unknown order", "令（消防法施行令（昭和三十六年政令第三十七号）をいう。以下同じ。）第三条及び第四条の規定による。", {}, {},
       false, kSeventh, true},
      {"an unknown order without its number", "令（消防法施行令をいう。以下同じ。）第三条若しくは第四条の規定による。", {}, {},
       false, kSeventh, true},
      {"an unknown rule", "規則（桜台市消防団規則をいう。以下同じ。）第三条の規定による。", {}, {}, false, kSeventh, true},
      {"the order under the law cited before", "地方自治法第二条の規定及び令（同法施行令をいう。以下同じ。）第三条の規定による。",
       {local_autonomy("地方自治法第二条", 2)}, {}, false, kSeventh, true},
      {"the outside abbreviation defined again",
       "自治法（地方自治法（昭和二十二年法律第六十七号）をいう。以下同じ。）第二条及び第三条の規定による。",
       {local_autonomy("自治法（地方自治法（昭和二十二年法律第六十七号）をいう。以下同じ。）第二条", 2), local_autonomy("第三条", 3)},
       {}, false, kSeventh, true},
      {"a known law in a text without the outside abbreviation",
       "自治法（地方自治法（昭和二十二年法律第六十七号）をいう。以下同じ。）第二条及び第三条の規定による。",
       {local_autonomy("自治法（地方自治法（昭和二十二年法律第六十七号）をいう。以下同じ。）第二条", 2), local_autonomy("第三条", 3)},
       {}, false, kSeventh, true, rules},
      {"a known law and a list", "府法（地方自治法をいう。以下同じ。）第二条、第三条若しくは第四条の規定による。",
       {local_autonomy("府法（地方自治法をいう。以下同じ。）第二条", 2), local_autonomy("第三条", 3), local_autonomy("第四条", 4)},
       {}, false, kSeventh, true},
      {"a known law, the name alone", "府法（地方自治法をいう。以下同じ。）の規定による。",
       {autonomy("府法（地方自治法をいう。以下同じ。）", whole)}, {}, false, kSeventh, true},
      {"for this reference only", "府法（地方自治法（昭和二十二年法律第六十七号）をいう。）第二条第一項の規定による。",
       {autonomy("府法（地方自治法（昭和二十二年法律第六十七号）をいう。）第二条第一項", paragraph_of(2, 1))}, {}, false,
       kSeventh, true},
      {"a known law's name later in the request", "府法第四条の規定による。", {local_autonomy("府法第四条", 4)}, {}, false,
       kSeventh, true, kOwnLaw, "府法（地方自治法をいう。以下同じ。）の規定による。"},
      {"an unknown order's name later in the request", "令第四条及び第五条の規定による。", {}, {}, false, kSeventh, true,
       kOwnLaw, "令（消防法施行令をいう。以下同じ。）の規定による。"},
      {"a name for its own reference only, later", "府法第四条の規定による。", {}, {}, false, kSeventh, true, kOwnLaw,
       "府法（地方自治法をいう。）の規定による。"},
      {"the outside abbreviation defined anew as an unknown order", "自治法（消防法施行令をいう。）第三条及び第四条の規定による。",
       {}, {}, false, kSeventh, true},
      {"an abbreviation the text defined, defined anew", "法（消防組織法をいう。）第三条の規定による。", {}, {}, false, kSeventh,
       true, kOwnLaw, "地方自治法（昭和二十二年法律第六十七号。以下「法」という。）の規定による。"},
      // Terms and qualified meanings.
      {"a term by a law's provision", "消防団員（消防組織法第十九条に規定する消防団員をいう。）の定員は、第三条の規定による。",
       {own("第三条", article(3))}, {}, false, kSeventh, true},
      {"a term named after it", "消防団員（消防組織法第十九条に規定する消防団員をいう。以下「団員」という。）の定員は、第三条の規定による。",
       {own("第三条", article(3))}, {}, false, kSeventh, true},
      {"a term by a known law's provision", "指定都市（地方自治法第二百五十二条の十九第一項の指定都市をいう。以下同じ。）の長は、第三条の規定による。",
       {own("第三条", article(3))}, {}, false, kSeventh},
      {"a term by a word", "団員（消防団員をいう。以下同じ。）の定員は、第三条の規定による。", {own("第三条", article(3))}, {},
       false, kSeventh, true},
      {"a qualified meaning", "府法（地方自治法をいい、これに基づく命令を含む。）第三条の規定による。", {}, {"第三条"}, false,
       kSeventh, false, kOwnLaw, "", true},
  };
}

// A word a note defines anew as another instrument's name (自治法, which the
// configuration's outside abbreviation gives 地方自治法, defined as 消防組織法)
// names that instrument from the definition on, over the scope the note
// gives (以下同じ: the rest of the text; 以下この条において同じ: that article;
// 以下この章において同じ: that chapter), in later paragraphs, with 同法 and in
// lists: an unknown instrument's articles link nothing, a known one's link
// it. Before the definition and outside its scope the word keeps the
// meaning the configuration gives it.
std::vector<Row> names_defined_anew_later_in_the_text() {
  const std::string greening = "H502123450010";  // 緑化条例, of the neighbouring municipality
  const auto greening_article = [&](const std::string& text, int n) { return text + "|" + greening + "|" + article(n); };
  const std::string unknown = "自治法（消防組織法（昭和二十二年法律第二百二十六号）をいう。以下同じ。）第二条の規定による。\n";
  const std::string unknown_here = "自治法（消防組織法（昭和二十二年法律第二百二十六号）をいう。以下この条において同じ。）第二条の規定による。\n";
  const std::string known_here = "自治法（緑化条例（令和二年青葉市条例第十号）をいう。以下この条において同じ。）第二条の規定による。\n";
  return {
      {"a later paragraph, with 同法", unknown + "２　自治法第四条及び同法第五条の規定による。", {}, {}, false, kSeventh, true},
      {"a later article, a list", unknown + "第八条　自治法第六条、第七条及び第八条の規定による。", {}, {}, false, kSeventh,
       true},
      {"later in the defining paragraph", "自治法（消防組織法をいう。以下同じ。）第二条の規定及び自治法第三条の規定による。", {},
       {}, false, kSeventh, true},
      {"before the definition in its paragraph",
       "自治法第一条及び自治法（消防組織法をいう。以下同じ。）第二条の規定による。", {local_autonomy("自治法第一条", 1)}, {},
       false, kSeventh, true},
      {"a definition for its article, in the article", unknown_here + "２　自治法第四条の規定による。", {}, {}, false,
       kSeventh, true},
      {"a definition for its article, in the next article", unknown_here + "第八条　自治法第六条の規定による。",
       {local_autonomy("自治法第六条", 6)}, {}, false, kSeventh, true},
      {"a known instrument for its article, in the article", known_here + "２　自治法第四条の規定による。",
       {greening_article("自治法第四条", 4)}, {}, false, kSeventh, true},
      {"a known instrument for its article, in the next article", known_here + "第八条　自治法第六条の規定による。",
       {local_autonomy("自治法第六条", 6)}, {}, false, kSeventh, true},
      {"a known law's name for its article, the configured name in the next article",
       "府法（地方自治法をいう。以下この条において同じ。）第二条の規定による。\n第八条　自治法第六条及び府法第七条の規定による。",
       {local_autonomy("自治法第六条", 6)}, {}, false, kSeventh, true},
      {"a definition for its chapter, in the chapter",
       "自治法（消防組織法をいう。以下この章において同じ。）第二条の規定による。\n第八条　自治法第六条の規定による。", {}, {},
       false, kSeventh, true, kOwnLaw, "第一章　総則"},
      {"a definition for its chapter, in the next chapter",
       "自治法（消防組織法をいう。以下この章において同じ。）第二条の規定による。\n第二章　雑則\n第八条　自治法第六条の規定による。",
       {local_autonomy("自治法第六条", 6)}, {}, false, kSeventh, true, kOwnLaw, "第一章　総則"},
      {"the text's abbreviation defined anew for an article, in the article",
       "法（消防組織法をいう。以下この条において同じ。）第二条の規定による。\n２　法第四条及び同法第五条の規定による。", {}, {},
       true, kSeventh, true},
      {"the text's abbreviation defined anew for an article, in the next article",
       "法（消防組織法をいう。以下この条において同じ。）第二条の規定による。\n第八条　法第六条の規定による。",
       {local_autonomy("法第六条", 6)}, {}, true, kSeventh, true},
      {"another word, later, in a list", "令第四条、第五条及び第六条の規定による。", {}, {}, false, kSeventh, true, kOwnLaw,
       "令（消防法施行令（昭和三十六年政令第三十七号）をいう。以下同じ。）の規定による。"},
  };
}

TEST_F(LawLinksCitedLawTest, ANoteDefiningANameMakesItCiteTheInstrument) { expect_rows(names_defined_by_a_note()); }
TEST_F(LawLinksCitedLawTest, AWordDefinedAnewNamesTheNewInstrumentWhereTheNoteSays) {
  expect_rows(names_defined_anew_later_in_the_text());
}
TEST_F(LawLinksCitedLawAndOrOnlyTest, AWordDefinedAnewNamesTheNewInstrumentWhereTheNoteSays) {
  expect_rows(names_defined_anew_later_in_the_text());
}
TEST_F(LawLinksCitedLawAndOrOnlyTest, ANoteDefiningANameMakesItCiteTheInstrument) {
  expect_rows(names_defined_by_a_note());
}

TEST_F(LawLinksCitedLawTest, AnAmendmentGivesNewTextOnlyWhereItSaysSo) {
  expect_rows(amendments_and_the_places_after_them());
}
TEST_F(LawLinksCitedLawAndOrOnlyTest, AnAmendmentGivesNewTextOnlyWhereItSaysSo) {
  expect_rows(amendments_and_the_places_after_them());
}


// What names an instrument before a reference, whichever the configuration
// lists: a kind of instrument (告示, 訓令, 通達, 要綱, 規程, 府令 …), an
// instrument's number (平成十二年厚生省告示第百二十号), a word a note defines
// for one, and a law's name with a note on its own articles. The references
// after them link nothing, never the text's own; a defining note's title is
// read as a title is anywhere (a town's name, the configured law's own number
// with or without a body's name), and a note's scope may name articles. For a
// text of the ordinance and of its rules (`law`).
std::vector<Row> instruments_named_before_a_reference(const std::string& law) {
  const auto mine = [&](const std::string& text, const std::string& key) { return text + "|" + law + "|" + key; };
  const auto town = [](const std::string& text, int n) { return own(text, article(n)); };
  const std::string defined_by_number = "告示（平成十二年厚生省告示第百二十号をいう。以下同じ。）第二条の規定による。";
  const std::string with_town = "基本条例（桜台市まちづくり条例（令和三年桜台市条例第三十五号）をいう。以下同じ。）第五条の規定による。";
  const std::string with_own_number = "基本条例（まちづくり条例（令和三年条例第三十五号）をいう。以下同じ。）第五条の規定による。";
  const std::string for_articles = "基本条例（まちづくり条例をいう。第七条から第八条までにおいて同じ。）第二条の規定による。";
  const std::string for_next = "基本条例（まちづくり条例をいう。次条において同じ。）第二条の規定による。";
  std::vector<Row> rows = {
      // Kinds, alone, in lists, quoted, with 同.
      {.name = "a notice", .paragraph = "告示第三条の規定による。", .must = {}},
      {.name = "kinds in a list", .paragraph = "訓令第三条、通達第二条、要綱第四条及び規程第五条の規定による。", .must = {}},
      {.name = "an agreement and articles of a body", .paragraph = "協定第三条及び定款第五条の規定による。", .must = {}},
      {.name = "a notice quoted", .paragraph = "「告示」第三条の規定による。", .must = {}},
      {.name = "同告示 after a notice", .paragraph = "告示第一条及び同告示第二条の規定による。", .must = {}},
      // Numbers of instruments.
      {.name = "a notice's number", .paragraph = "平成十二年厚生省告示第百二十号第二条の規定による。", .must = {}},
      {.name = "a number with its date, a list",
       .paragraph = "平成十二年十二月一日厚生省告示第百二十号第二条及び第三条の規定による。", .must = {}},
      {.name = "an order's number, then the text's own",
       .paragraph = "令和二年総務省令第五号第三条の規定によるほか、第五条の規定による。", .must = {mine("第五条", article(5))}},
      // Words a note defines for such an instrument.
      {.name = "a notice defined by its number", .paragraph = defined_by_number, .must = {}},
      {.name = "the notice defined, then 同告示", .paragraph = defined_by_number + "\n２　同告示第四条の規定による。", .must = {}},
      {.name = "the notice defined, then the word", .paragraph = defined_by_number + "\n第八条　告示第四条の規定による。", .must = {}},
      {.name = "a cabinet office order with its title",
       .paragraph = "府令（金融商品取引業等に関する内閣府令（平成十九年内閣府令第五十二号）をいう。以下同じ。）第三条の規定による。",
       .must = {}},
      {.name = "the order defined, then 同府令 and the word, then the text's own",
       .paragraph = "府令（内閣府令（平成十九年内閣府令第五十二号）をいう。以下同じ。）第三条の規定による。\n"
                    "２　同府令第四条及び府令第五条の規定並びに第六条の規定による。",
       .must = {mine("第六条", article(6))}},
      {.name = "the order defined by its title without number",
       .paragraph = "府令（金融商品取引業等に関する内閣府令をいう。以下同じ。）第三条の規定による。\n２　府令第四条の規定による。",
       .must = {}},
      // A law's name, a note on its articles, then its article.
      {.name = "an unknown law, a note, its article", .paragraph = "消防法（第二条に規定するものをいう。）第一条の規定による。",
       .must = {}},
      // A term the note defines keeps the note's references the text's own.
      {.name = "a term ending in a kind",
       .paragraph = "事前通知（第五条第一項の規定によるものに限る。）及び前条の規定による。",
       .must = {mine("第五条第一項", paragraph_of(5, 1)), mine("前条", article(6) + ":1")}},
      // A defining note's title as a title is anywhere.
      {.name = "a town's name in the note", .paragraph = with_town,
       .must = {town("基本条例（桜台市まちづくり条例（令和三年桜台市条例第三十五号）をいう。以下同じ。）第五条", 5)}},
      {.name = "a town's name in the note, the word later", .paragraph = with_town + "\n２　基本条例第六条の規定による。",
       .must = {town("基本条例第六条", 6)}},
      {.name = "the own number without a town's name", .paragraph = with_own_number + "\n２　基本条例第六条の規定による。",
       .must = {town("基本条例第六条", 6)}},
      {.name = "another town's number in the note",
       .paragraph = "基本条例（まちづくり条例（平成三十年桜台町条例第十二号）をいう。以下同じ。）第五条の規定による。\n"
                    "２　基本条例第六条の規定による。",
       .must = {}},
      // Scopes that name articles.
      {.name = "articles named, at the note", .paragraph = for_articles,
       .must = {town("第二条", 2)}, .must_not = {"において同じ"}},
      {.name = "articles named, in them", .paragraph = for_articles + "\n第八条　基本条例第三条の規定による。",
       .must = {town("基本条例第三条", 3)}},
      {.name = "articles named, after them",
       .paragraph = for_articles + "\n第八条　甲\n第九条　基本条例第三条の規定による。", .must = {}},
      {.name = "the next article, in it", .paragraph = for_next + "\n第八条　基本条例第三条の規定による。",
       .must = {town("基本条例第三条", 3)}},
      {.name = "the next article, after it", .paragraph = for_next + "\n第八条　甲\n第九条　基本条例第四条の規定による。",
       .must = {}},
      // The supplementary provisions link nothing.
      {.name = "an amending sentence in the supplementary provisions",
       .paragraph = "１　まちづくり条例（令和三年条例第三十五号）の一部を次のように改正する。",
       .must = {}, .place = Place::SupplementaryProvisions},
      {.name = "titles with their numbers in the supplementary provisions",
       .paragraph = "２　地方自治法（昭和二十二年法律第六十七号）第二条及び緑化条例（令和二年青葉市条例第十号）の規定による。",
       .must = {}, .place = Place::SupplementaryProvisions},
  };
  for (Row& row : rows) {
    row.law = law;
    row.only = true;
    if (row.place == Place::Article) row.place = kSeventh;
  }
  return rows;
}

TEST_F(LawLinksCitedLawTest, WhatNamesAnInstrumentBeforeAReference) {
  expect_rows(instruments_named_before_a_reference(kOwnLaw));
  expect_rows(instruments_named_before_a_reference(kRulesLaw));
}
TEST_F(LawLinksCitedLawAndOrOnlyTest, WhatNamesAnInstrumentBeforeAReference) {
  expect_rows(instruments_named_before_a_reference(kOwnLaw));
  expect_rows(instruments_named_before_a_reference(kRulesLaw));
}

// What the word before a note and an article names decides whose the article
// is: a kind of instrument, a note naming an instrument (with a number, a
// list after it), a treaty, a law's name whatever its note says, a document
// or a plan; nothing of theirs is linked. The places a note's scope names
// are the text's own references, linked apart from the citation, whose link
// covers the article alone. The own terms keep their references. Each row is
// the seventh article, after six of the text's own.
std::vector<Row> what_the_word_before_an_article_names() {
  const std::string autonomy = kLocalAutonomyLaw;
  std::vector<Row> rows = {
      {.name = "a standard by its note", .paragraph = "基準（桜台市景観形成基準（令和二年桜台市告示第十二号）をいう。）第四条の規定による。", .must = {}},
      {.name = "a guideline by its note", .paragraph = "指針（桜台市景観形成指針（令和二年桜台市告示第十二号）をいう。）第四条の規定による。", .must = {}},
      {.name = "an agreement by its note", .paragraph = "協定（桜台市景観形成協定（令和二年桜台市告示第十二号）をいう。）第四条の規定による。", .must = {}},
      {.name = "a standard, a list", .paragraph = "基準（桜台市景観形成基準（令和二年桜台市告示第十二号）をいう。）第四条及び第五条の規定による。", .must = {}},
      {.name = "a guideline, 又は", .paragraph = "指針（国土交通省の定める指針をいう。以下同じ。）第三条又は第四条の規定による。", .must = {}},
      {.name = "a treaty", .paragraph = "条約（児童の権利に関する条約をいう。以下同じ。）第二条の規定による。", .must = {}},
      {.name = "an outline described", .paragraph = "要綱（市長が別に定める要綱をいう。）第二条の規定による。", .must = {}},
      {.name = "a notice described", .paragraph = "告示（市長が別に定める告示をいう。）第二条並びに第三条の規定による。", .must = {}},
      {.name = "rules of office described", .paragraph = "規程（市長が別に定める規程をいう。）第二条の規定による。", .must = {}},
      {.name = "an unknown law, a note opening with another", .paragraph = "水道法（水道法施行令第二条に規定する施設をいう。）第三条の規定による。", .must = {}},
      {.name = "a known law, a note opening with another",
       .paragraph = "地方自治法（地方自治法施行令第一条に規定するものをいう。）第三条の規定による。",
       .must = {"地方自治法|" + autonomy + "|h:A:::0:", local_autonomy("第三条", 3)}},
      {.name = "documents and a plan",
       .paragraph = "契約書第三条、覚書第二条、協定書（令和五年三月一日締結）第三条及び景観計画第三条の規定による。", .must = {}},
      {.name = "a place of a notice's scope",
       .paragraph = "告示（平成二十年国土交通省告示第八百号をいう。第二条において同じ。）第四条の規定による。",
       .must = {own("第二条", article(2))}},
      {.name = "places of a law's scope",
       .paragraph = "自治法（地方自治法（昭和二十二年法律第六十七号）をいう。前条及び第五条において同じ。）第二百二十七条の規定による。",
       .must = {own("前条", article(6) + ":1"), own("第五条", article(5)), local_autonomy("第二百二十七条", 227)},
       .must_not = {"において同じ"}},
      {.name = "a place of a law's scope, no article after it",
       .paragraph = "自治法（地方自治法（昭和二十二年法律第六十七号）をいう。前条において同じ。）の規定による。",
       .must = {"自治法|" + autonomy + "|h:A:::0:", own("前条", article(6) + ":1")}},
      {.name = "a term by the text's own article before an article",
       .paragraph = "条例（第二条に規定する条例をいう。）第三条の規定による。", .must = {own("第二条", article(2))}},
      {.name = "a plan by the text's own article before an article",
       .paragraph = "基本計画（第三条の規定により定めた計画をいう。以下同じ。）第五条の規定による。",
       .must = {own("第三条", article(3))}},
      // The own terms.
      {.name = "告示する", .paragraph = "市長は、第三条の規定により告示する。", .must = {own("第三条", article(3))}},
      {.name = "a standard the mayor sets", .paragraph = "市長が告示で定める基準に適合し、第三条の規定による。", .must = {own("第三条", article(3))}},
      {.name = "as an outline sets", .paragraph = "要綱に定めるところにより第三条の規定による。", .must = {own("第三条", article(3))}},
      {.name = "a term's note with its own scope",
       .paragraph = "「申請者」（第二条の規定により申請をした者をいう。前条において同じ。）は、届け出なければならない。",
       .must = {own("第二条", article(2)), own("前条", article(6) + ":1")}},
      {.name = "a standard the text defines",
       .paragraph = "基準（第三条に規定する基準をいう。以下同じ。）に適合するものとして、第四条の規定による。",
       .must = {own("第三条", article(3)), own("第四条", article(4))}},
  };
  for (Row& row : rows) {
    row.only = true;
    row.place = Place::SeventhArticle;
  }
  return rows;
}

TEST_F(LawLinksCitedLawTest, WhatTheWordBeforeAnArticleNames) { expect_rows(what_the_word_before_an_article_names()); }
TEST_F(LawLinksCitedLawAndOrOnlyTest, WhatTheWordBeforeAnArticleNames) {
  expect_rows(what_the_word_before_an_article_names());
}

}  // namespace
