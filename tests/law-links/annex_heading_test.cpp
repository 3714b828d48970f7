// /tarn/parse with a law code: an amending article's instruction line that
// begins with an annexed table's name (別表第二中「…」を「…」に改める。) is a
// line of that article, not the heading of the text's own annexed table; the
// text's articles after it keep their keys, and 前項 and 前条 there link
// to them; the new text an instruction gives ends at the next instruction
// line, and the annexes an instruction gives at the next annex heading after
// them, so an annex heading after that is the text's own. Against the real
// binary and the realistic configuration (and one listing only 及び and 又は).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "law-links/test-support/config_builder.hpp"
#include "tests/harness/harness.hpp"
#include "tests/law-links/suite.hpp"

namespace {

constexpr const char* kOwnLaw = "H503123450035";  // the law of the text

std::string provision(int article, int paragraph, int line) {
  return "h:hL" + std::string(paragraph == 0 ? "20" : "30") + ":::2:" + std::to_string(article) + ".0.0.0-" +
         std::to_string(paragraph == 0 ? 1 : paragraph) + ".0-0.0.0-0-0-0-0:" + std::to_string(line);
}
std::string caption(int article) { return "h:hL10:::2:" + std::to_string(article) + ".0.0.0-0.0-0.0.0-0-0-0-0:1"; }

class LawLinksAnnexHeadingTest : public law_links_e2e::ServerSuite {
 protected:
  static void SetUpTestSuite() { start_server(law_links::test_config::realistic_trk_config()); }
  static void TearDownTestSuite() { stop_server(); }
};

TEST_F(LawLinksAnnexHeadingTest, AnInstructionOnAnAnnexIsALineOfItsArticle) {
  const std::vector<std::string> lines{
      "（若葉市手数料条例の一部改正）",
      "第十六条　若葉市手数料条例（平成十二年若葉市条例第三号）の一部を次のように改正する。",
      "第三条第一項中「三百円」を「四百円」に改め、同条第二項を削る。",
      "別表第二中「開発許可申請手数料」を「開発事業届出手数料」に改める。",
      "（経過措置）",
      "第十七条　前二条の規定による改正後の若葉市都市公園条例第五条及び若葉市手数料条例第三条第一項の規定は、この条例の施行の日以後にされる申請について適用する。",
      "２　前項の規定にかかわらず、前条の規定による改正前の若葉市手数料条例第三条第一項の規定による手数料については、なお従前の例による。",
      "（委任）",
      "第十八条　第三条ないし前条に定めるもののほか、この条例の施行に関し必要な事項は、規則で定める。",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  const auto paragraphs = parse(text, kOwnLaw);
  ASSERT_EQ(paragraphs.size(), lines.size());

  std::vector<std::string> keys;
  for (const auto& p : paragraphs) keys.push_back(p["Text"]["poskey"].get<std::string>());
  EXPECT_EQ(keys, (std::vector<std::string>{caption(16), provision(16, 0, 1), provision(16, 0, 2), provision(16, 0, 3),
                                            caption(17), provision(17, 0, 1), provision(17, 2, 1), caption(18),
                                            provision(18, 0, 1)}));

  // 前項 and 前条 of 17-2: the text's own 17-1 and article 16 (whose last
  // line is the instruction line, its third).
  std::vector<std::string> relative;
  for (const std::string& l : law_links_reply::paragraph_links(paragraphs[6]))
    if (l.starts_with("前項|") || l.starts_with("前条|")) relative.push_back(l);
  EXPECT_EQ(relative, (std::vector<std::string>{
                          "前項|" + std::string(kOwnLaw) + "|h:hL30:::2:17.0.0.0-1.0-0.0.0-0-0-0-0:1",
                          "前条|" + std::string(kOwnLaw) + "|h:hL30:::2:16.0.0.0-0.0-0.0.0-0-0-0-0:3"}))
      << paragraphs[6].dump();
}

// The new text an instruction gives ends at the next instruction line, and
// an instruction that gives annexes (別表を次のように改める。, 次の二表を加える。)
// gives that many: an annex heading after them is the text's own, also with
// no line between, and the text's own references to that annex link it; the
// new annexes' references stay the amended law's.
void expect_own_annex_after_instructions(const std::function<nlohmann::json(const std::string&)>& parse_text) {
  const std::string autonomy = "H322100000067";  // 地方自治法
  struct Case {
    std::string name;
    std::string given;                  // the instruction that gives new text
    std::vector<std::string> new_text;  // the lines it gives
    std::string instruction;            // the line between the new text and the text's own annex, if any
  } cases[] = {
      {"replacing words", "別表を次のように改める。", {"別表（第三条関係）", "区分　金額"}, "第十二条中「甲」を「乙」に改める。"},
      {"striking out", "別表を次のように改める。", {"別表（第三条関係）", "区分　金額"}, "第十二条第二項を削る。"},
      {"renumbering", "別表を次のように改める。", {"別表（第三条関係）", "区分　金額"}, "第十三条を削り、第十四条を第十三条とする。"},
      // A row with an item's label is still the new annex, and the
      // instruction after it names the amended law's annex.
      {"an item row, then words of the amended law's annex", "別表を次のように改める。",
       {"別表（第三条関係）", "一　許可申請　三百円"}, "別表第一中「三百円」を「四百円」に改める。"},
      // The given annex ends at the next annex heading.
      {"no line between", "別表を次のように改める。", {"別表（第三条関係）", "区分　第三条に規定する金額"}, ""},
      {"an annex named", "別表第二を次のように改める。", {"別表第二（第三条関係）", "一　第三条に規定する金額"}, ""},
      {"two annexes added", "別表第二の次に次の二表を加える。",
       {"別表第三（第三条関係）", "区分　第三条に規定する金額", "別表第四（第四条関係）", "区分　第四条に規定する金額"}, ""},
      {"two annexes listed", "別表第二及び別表第三を次のように改める。",
       {"別表第二（第三条関係）", "区分　金額", "別表第三（第四条関係）", "区分　第四条に規定する金額"}, ""},
      {"one annex added", "別表第二の次に次の一表を加える。", {"別表第三（第三条関係）", "区分　金額"}, ""},
      {"a form", "様式第二号を次のように改める。", {"様式第二号（第三条関係）", "第三条の申請書"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines{"第二条　手数料の額は、別表第一に定めるとおりとする。",
                                   "第三条　地方自治法の一部を次のように改正する。", c.given};
    lines.insert(lines.end(), c.new_text.begin(), c.new_text.end());
    if (!c.instruction.empty()) lines.push_back(c.instruction);
    const std::size_t own_annex = lines.size();
    lines.push_back("別表第一（第二条関係）");
    lines.push_back("区分　第二条に規定する額");
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    const auto paragraphs = parse_text(text);
    ASSERT_EQ(paragraphs.size(), lines.size()) << c.name;
    EXPECT_EQ(paragraphs[own_annex]["Text"]["poskey"], "h:bS10:::3:別表第一:1") << c.name;
    EXPECT_EQ(law_links_reply::paragraph_links(paragraphs[0]),
              (std::vector<std::string>{"別表第一|" + std::string(kOwnLaw) + "|h:bS10:::3:別表第一"}))
        << c.name;
    EXPECT_EQ(law_links_reply::paragraph_links(paragraphs[own_annex]),
              (std::vector<std::string>{"第二条|" + std::string(kOwnLaw) + "|h:hL30:::2:2.0.0.0-0.0-0.0.0-0-0-0-0"}))
        << c.name;
    // The new text and the instruction after it are the amended law's:
    // places of the amending article (its lines, or items where a row has
    // an item's label).
    EXPECT_EQ(paragraphs[3]["Text"]["poskey"], provision(3, 0, 3)) << c.name;
    for (std::size_t at = 3; at < own_annex; ++at) {
      EXPECT_TRUE(paragraphs[at]["Text"]["poskey"].get<std::string>().starts_with("h:hL30:::2:3.0.0.0-1.0-") ||
                  paragraphs[at]["Text"]["poskey"].get<std::string>().starts_with("h:hL20:::2:3.0.0.0-1.0-"))
          << c.name << ": line " << at << " " << paragraphs[at]["Text"]["poskey"];
      for (const std::string& l : law_links_reply::paragraph_links(paragraphs[at]))
        EXPECT_NE(l.find("|" + autonomy + "|"), std::string::npos) << c.name << ": " << l;
    }
  }
}

TEST_F(LawLinksAnnexHeadingTest, TheTextsOwnAnnexAfterAnAmendmentsInstructions) {
  expect_own_annex_after_instructions([](const std::string& text) { return parse(text, kOwnLaw); });
}

class LawLinksAnnexHeadingAndOrOnlyTest : public law_links_e2e::ServerSuite {
 protected:
  static void SetUpTestSuite() {
    start_server(law_links::test_config::realistic_trk_config(law_links::test_config::Conjunctions::AndOrOnly));
  }
  static void TearDownTestSuite() { stop_server(); }
};

TEST_F(LawLinksAnnexHeadingAndOrOnlyTest, TheTextsOwnAnnexAfterAnAmendmentsInstructions) {
  expect_own_annex_after_instructions([](const std::string& text) { return parse(text, kOwnLaw); });
}

}  // namespace
