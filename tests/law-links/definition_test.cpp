// /tarn/parse: abbreviations a text defines in an article or an item, the
// name inside the quotation marks, uses of a name that are other words
// (法人, 法令, 民法), a title followed by its law number without brackets, a
// title going on into the title of a regulation under it, and the scopes
// この条各号 and 附則. Against the real binary, with a configuration
// whose kind names include 規則 and 条例 and which knows 地方自治法.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "law-links/test-support/config_builder.hpp"
#include "tests/harness/harness.hpp"
#include "tests/law-links/suite.hpp"

namespace {

constexpr const char* kOwnLaw = "H503123450035";  // まちづくり条例, the law of the texts

// The realistic configuration with 規則 among the kind names (the formats of
// the same-law words).
std::string config_with_rule_kind() {
  std::string json = law_links::test_config::realistic_config_json();
  const std::string from = R"({"linked_text": "同条例", "format": ["条例"], "title": ["条例"]})";
  const auto at = json.find(from);
  if (at == std::string::npos) throw std::runtime_error("the fixture's same-law words moved");
  json.insert(at + from.size(), R"(,
          {"linked_text": "同規則", "format": ["規則"], "title": ["規則"]})");
  using law_links::test_config::pack;
  return law_links::test_config::trk_config_text(
      pack(json), {{"131000", {{"laws-a.json", pack(law_links::test_config::realistic_laws_a_json())},
                               {"laws-b.json", pack(law_links::test_config::realistic_laws_b_json())}}},
                   {"132000", {{"laws-other.json", pack(law_links::test_config::realistic_laws_other_json())}}}});
}

// Every link of the reply as "paragraph linked-text type law target", in
// order.
std::vector<std::string> links_of(const nlohmann::json& paragraphs) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    const auto& t = paragraphs[i]["Text"];
    for (const auto& l : t["link_info_list"]) {
      out.push_back(std::to_string(i) + " " +
                    nima_test::char_range(t["text"].get<std::string>(), l["offset"].get<std::size_t>(),
                                          l["offset"].get<std::size_t>() + l["length"].get<std::size_t>()) +
                    " " + l["link_type"].get<std::string>() + " " + l["hou_cd"].get<std::string>() + " " +
                    l["poskey_from"].get<std::string>());
    }
  }
  return out;
}

struct Row {
  std::string name;
  std::string text;
  std::vector<std::string> links;  // as links_of writes them
  std::optional<std::string> law_code = kOwnLaw;  // of the text
};

class LawLinksDefinitionTest : public law_links_e2e::ServerSuite {
 protected:
  static void SetUpTestSuite() { start_server(config_with_rule_kind()); }
  static void TearDownTestSuite() { stop_server(); }

  // Each row's text parsed as a text of its law (まちづくり条例 unless the
  // row says otherwise).
  static void expect_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      const auto paragraphs = parse(row.text, row.law_code);
      EXPECT_EQ(links_of(paragraphs), row.links) << row.name << "\n" << paragraphs.dump();
    }
  }
};

TEST_F(LawLinksDefinitionTest, DefinitionsInArticlesAndItems) {
  expect_rows({
      {"an article defines 法 for the whole rule",
       "第一条　甲\n第二条　この規則において「法」とは、地方自治法をいう。\n第三条　法第一条の規定",
       {"1 地方自治法 HouNm H322100000067 h:A:::0:", "2 法第一条 HouNmRyaku H322100000067 h:hL30:::2:1.0.0.0-0.0-0.0.0-0-0-0-0"}},
      {"an item of a definitions article, the name in quotation marks",
       "第一条　甲\n第二条　この規則において、次の各号に掲げる用語の意義は、当該各号に定めるところによる。\n"
       "一　この規則において「法」とは、地方自治法をいう。\n第三条　法第一条の規定",
       {"1 次の各号 HouNmOther H503123450035 h:hL30:::2:2.0.0.0-1.0-1.0.0-0-0-0-0", "2 地方自治法 HouNm H322100000067 h:A:::0:",
        "3 法第一条 HouNmRyaku H322100000067 h:hL30:::2:1.0.0.0-0.0-0.0.0-0-0-0-0"}},
      {"an item without quotation marks", "第一条　甲\n第二条　定義\n一　法　地方自治法をいう。\n第三条　法第一条の規定",
       {"2 法 HouNmRyaku H322100000067 h:A:::0:", "2 地方自治法 HouNm H322100000067 h:A:::0:", "3 法第一条 HouNmRyaku H322100000067 h:hL30:::2:1.0.0.0-0.0-0.0.0-0-0-0-0"}},
      {"a paragraph of an article", "第一条　甲\n第二条　定義\n２　「法」とは地方自治法をいう。\n第三条　法第一条の規定",
       {"2 地方自治法 HouNm H322100000067 h:A:::0:", "3 法第一条 HouNmRyaku H322100000067 h:hL30:::2:1.0.0.0-0.0-0.0.0-0-0-0-0"}},
  });
}

TEST_F(LawLinksDefinitionTest, UsesAreWholeWords) {
  const std::string defined = "地方自治法（昭和二十二年法律第六十七号。以下「法」という。）\n";
  const std::string definition = "0 地方自治法（昭和二十二年法律第六十七号。以下「法」という。） HouNmHatsurei H322100000067 h:A:::0:";
  const std::string use = "1 法 HouNmRyaku H322100000067 h:A:::0:";
  expect_rows({
      {"法人, 法令, 法律, 法務 are words", defined + "第二条　市長は、法人その他の団体を公募する。法令、法律及び法務",
       {definition}},
      // 法施行令 names the order under the law, not the law.
      {"what may follow a use", defined + "第二条　法の規定、法第二条、法施行令、法。法及び法又は法に",
       {definition, use, "1 法第二条 HouNmRyaku H322100000067 h:hL30:::2:2.0.0.0-0.0-0.0.0-0-0-0-0", use, use, use, use}},
      {"an outside abbreviation is a word too", "第一条　自治法人及び自治法の規定", {"0 自治法 HouNmRyaku H322100000067 h:A:::0:"}},
      // What stands before a use counts too.
      {"法 ending a longer word", defined + "第二条　憲法、方法、民法、刑法、手法、違法、司法、立法、用法及び文法による",
       {definition}},
      {"the articles of other laws",
       defined + "第二条　民法第九十条、刑法第百九十三条、特定非営利活動促進法第二条第二項及び行政手続法（平成五年法律第八十八号）の規定",
       {definition}},
      {"uses after a particle or a conjunction",
       defined + "第二条　市長は法第二条及び法第三条又は法第四条並びに法第五条若しくは法第六条の規定",
       {definition, "1 法第二条 HouNmRyaku H322100000067 h:hL30:::2:2.0.0.0-0.0-0.0.0-0-0-0-0",
        "1 法第三条 HouNmRyaku H322100000067 h:hL30:::2:3.0.0.0-0.0-0.0.0-0-0-0-0",
        "1 法第四条 HouNmRyaku H322100000067 h:hL30:::2:4.0.0.0-0.0-0.0.0-0-0-0-0",
        "1 法第五条 HouNmRyaku H322100000067 h:hL30:::2:5.0.0.0-0.0-0.0.0-0-0-0-0",
        "1 法第六条 HouNmRyaku H322100000067 h:hL30:::2:6.0.0.0-0.0-0.0.0-0-0-0-0"}},
      {"同法 keeps its meaning", defined + "第二条　法第七条及び同法第八条",
       {definition, "1 法第七条 HouNmRyaku H322100000067 h:hL30:::2:7.0.0.0-0.0-0.0.0-0-0-0-0",
        "1 同法第八条 HouNmOther H322100000067 h:hL30:::2:8.0.0.0-0.0-0.0.0-0-0-0-0"}},
  });
}

TEST_F(LawLinksDefinitionTest, ATitleWithItsNumberWithoutBrackets) {
  expect_rows({
      {"the title and its number are one link", "第一条　地方自治法昭和二十二年法律第六十七号の規定",
       {"0 地方自治法昭和二十二年法律第六十七号 HouNmHatsurei H322100000067 h:A:::0:"}},
      // As with the number in brackets: the title's link, with error 9213.
      {"a number that is not the title's", "第一条　地方自治法令和三年十二月二十四日条例第三十五号の規定",
       {"0 地方自治法令和三年十二月二十四日条例第三十五号 HouNm H322100000067 h:A:::0:"}},
      // 地方自治法施行令 names the order, not 地方自治法; the name defined is
      // not used inside it either.
      {"a defined abbreviation inside another law's title is no use",
       "まちづくり条例（令和三年十二月二十四日条例第三十五号。以下「自治法施行令」という。）\n第一条　地方自治法施行令の規定",
       {}},
  });
}

TEST_F(LawLinksDefinitionTest, ATitleGoingOnIntoARegulation) {
  expect_rows({
      // まちづくり条例施行規則 is registered, of a kind the configuration
      // excludes.
      {"the rules under an ordinance", "第一条　まちづくり条例施行規則第五条及びまちづくり条例施行の日",
       {"0 まちづくり条例 HouNm H503123450035 h:A:::0:"}, "H322100000067"},
      {"the order and rules under a law, and 施行前",
       "第一条　地方自治法施行令第五条、地方自治法施行規則及び地方自治法施行前の例",
       {"0 地方自治法 HouNm H322100000067 h:A:::0:"}},
  });
}

TEST_F(LawLinksDefinitionTest, ScopesOfTheItemsAndTheSupplementaryProvisions) {
  expect_rows({
      {"以下この条各号において",
       "第一条　地方自治法（昭和二十二年法律第六十七号。以下この条各号において「甲」という。）甲\n一　甲\n二　甲\n"
       "第二条　甲",
       {"0 地方自治法（昭和二十二年法律第六十七号。以下この条各号において「甲」という。） HouNmHatsurei H322100000067 h:A:::0:",
        "1 甲 HouNmRyaku H322100000067 h:A:::0:", "2 甲 HouNmRyaku H322100000067 h:A:::0:"}},
      // In force in the supplementary provisions only, and shown there:
      // in the main provisions it is no use.
      {"以下附則において",
       "第一条　地方自治法（昭和二十二年法律第六十七号。以下附則において「甲」という。）甲\n第二条　甲\n附　則\n"
       "この規則は、甲の施行の日から施行する。",
       {"0 地方自治法（昭和二十二年法律第六十七号。以下附則において「甲」という。） HouNmHatsurei H322100000067 h:A:::0:",
        "3 甲 HouNmRyaku H322100000067 h:A:::0:"}},
      // The supplementary provisions link no law title, no outside
      // abbreviation and no abbreviation defined for all that follows.
      {"titles and other abbreviations in the supplementary provisions",
       "第一条　地方自治法（昭和二十二年法律第六十七号。以下「法」という。）法\n附　則\n"
       "この規則は、法、自治法及び地方自治法の施行の日から施行する。",
       {"0 地方自治法（昭和二十二年法律第六十七号。以下「法」という。） HouNmHatsurei H322100000067 h:A:::0:",
        "0 法 HouNmRyaku H322100000067 h:A:::0:"}},
  });
}

}  // namespace
