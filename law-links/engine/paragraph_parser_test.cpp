/*
 * Checks how lines of a Japanese law text are turned into position keys, strings that name a
 * line's place as title, heading, article, paragraph, item, subdivision or annex. Helpers build a
 * configuration with two municipalities and wrap strings as text paragraphs without keys; a parser
 * then writes keys into that list, and they are read back and compared. A key depends on the lines
 * before it, and a caption's key on the line after it, so the tests feed sequences of lines.
 * Others cover offsets, tables, reuse of a parser, very long lines and the label sets of the
 * numbering styles.
 */
#include "law-links/engine/paragraph_parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "law-links/numerals/text_util.hpp"

namespace law_links::parser {
namespace {

// The default own code 131000 is the second entry, and the first has no law kinds, so taking the
// first entry would give no code for 条例. The kind codes end up in law codes: 平成一〇年三月二〇日条例第五号 gives
// H410123450005, with 10 for the year, 12345 for 条例 and 0005 for the number.
config::Config make_config(std::string own = "131000") {
  config::Config c;
  c.municipality_code = std::move(own);
  config::Municipality other;
  other.municipality_code = "132000";
  config::Municipality j;
  j.municipality_code = "131000";
  j.law_kinds = {{"法律", "10001"}, {"条例", "12345"}, {"規則", "12346"}};
  c.municipality_list.push_back(std::move(other));
  c.municipality_list.push_back(std::move(j));
  return c;
}

// Keys start empty, so a key in the result was put there by the parser, and "" in an expected list
// means that the line ended without one.
std::vector<LinkParagraph> paragraphs(const std::vector<std::string>& lines) {
  std::vector<LinkParagraph> out;
  for (const std::string& line : lines) out.emplace_back(TextParagraph{{}, line, {}, 0});
  return out;
}

std::vector<std::string> keys_of(const std::vector<LinkParagraph>& list) {
  std::vector<std::string> out;
  for (const LinkParagraph& p : list) out.push_back(position_key_of(p));
  return out;
}

std::vector<std::string> keys(const std::vector<std::string>& lines, NumberingStyle style = NumberingStyle::Other) {
  const config::Config config = make_config();
  auto parser = ParagraphParser::create(config, style);
  EXPECT_TRUE(parser.has_value());
  auto list = paragraphs(lines);
  parser->assign_position_keys(list);
  return keys_of(list);
}

// Article 1 as the context of a label under test.
const std::string kArticle1 = "h:hL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0:1";

TEST(ParagraphParser, Passes) {
  struct Case {
    std::string name;
    // The style decides the kana order: イ is subdivision 1 under Other, which reads iroha, but 2
    // under Horizontal, which reads gojuon from ア.
    NumberingStyle style;
    // A bare ２ or ① numbers a paragraph, the kanji 一 an item. Of several numbers the first counts,
    // so 一・二 is item 1, while の adds a branch, so 二の三 is 2.3.0. Mixed or doubled ones such as 一２
    // and ①② are no label, and their line continues the one before.
    std::vector<std::string> lines;
    std::vector<std::string> keys;
  } cases[] = {
      {"chapter, caption, article, paragraph, item, subdivision and a continuation line",
       NumberingStyle::Other,
       {"第一章　総則", "（目的）", "第一条　この条例は、……", "２　前項の……", "一　……", "イ　……", "……"},
       {"h:hK20:::1:0.0.0-1.0.0-0.0.0-0.0-0.0:1", "h:hL10:::2:1.0.0.0-0.0-0.0.0-0-0-0-0:1", kArticle1,
        "h:hL30:::2:1.0.0.0-2.0-0.0.0-0-0-0-0:1", "h:hL30:::2:1.0.0.0-2.0-1.0.0-0-0-0-0:1",
        "h:hL30:::2:1.0.0.0-2.0-1.0.0-1-0-0-0:1", "h:hL30:::2:1.0.0.0-2.0-1.0.0-1-0-0-0:2"}},
      {"title area, table of contents, supplementary provisions and an annexed table",
       NumberingStyle::Other,
       {"○まちづくり条例", "〔令和三年十二月二十四日条例第三十五号〕", "目次", "第一章　総則（第一条・第二条）", "附則",
        "第一章　総則", "第一条　この条例は、……", "附　則", "この条例は、公布の日から施行する。",
        "附　則（平成一〇年三月二〇日条例第五号）", "１　この条例は、……", "（経過措置）", "２　前項の……",
        "別表第一（第三条関係）", "区分"},
       {"h:zA10:::0::1:", "h:zB10:::0::1:", "h:dH10:::0::1:", "h:dH30:::0::1:", "h:dH30:::0::2:",
        "h:hK20:::1:0.0.0-1.0.0-0.0.0-0.0-0.0:1", kArticle1, "h:sO10:::0::1:", "h:sO10:::0::2",
        "h:kO10:H410123450005:s:0::1:", "h:kL30:H410123450005:h:2:0.0.0.0-1.0-0.0.0-0-0-0-0:1",
        "h:kL10:H410123450005:h:2:0.0.0.0-0.0-0.0.0-0-0-0-0:1",
        "h:kL30:H410123450005:h:2:0.0.0.0-2.0-0.0.0-0-0-0-0:1", "h:bS10:::3:別表第一:1", ""}},
      {"a supplementary heading without a recognisable statement", NumberingStyle::Other,
       {"附　則（抄）", "第一条　……"}, {"h:kO10::s:0::1:", "h:kL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0:1"}},
      {"a plain 附　則 after an amending one keeps its law code", NumberingStyle::Other,
       {"附　則（平成一〇年三月二〇日条例第五号）", "附　則", "１　……", "附　則（抄）", "２　……"},
       {"h:kO10:H410123450005:s:0::1:", "h:sO10:::0::1:", "h:sL30:H410123450005:h:2:0.0.0.0-1.0-0.0.0-0-0-0-0:1",
        "h:kO10::s:0::1:", "h:sL30:H410123450005:h:2:0.0.0.0-2.0-0.0.0-0-0-0-0:1"}},
      {"付　則 reads as 附　則", NumberingStyle::Other, {"付　則", "……"}, {"h:sO10:::0::1:", "h:sO10:::0::2"}},
      {"only the first two bracketed title lines get a title key", NumberingStyle::Other,
       {"○景観条例", "〔あ〕", "〔い〕", "〔う〕"}, {"h:zA10:::0::1:", "h:zB20:::0::1:", "h:zB20:::0::1:", ""}},
      {"an unrecognised statement waits as a caption", NumberingStyle::Other,
       {"〔公布の日〕", "第一条　……"}, {"h:hL10:::2:1.0.0.0-0.0-0.0.0-0-0-0-0:1", kArticle1}},
      {"history lines", NumberingStyle::Other,
       {"沿革", "平成十年三月二十日条例第五号", "令和三年十二月二十四日条例第三十五号", "第一条　……"},
       {"h:zD10:::0::1:", "h:zD20:::0::1", "h:zD20:::0::2", kArticle1}},
      {"a title line is not remembered as the key before", NumberingStyle::Other, {"○公園条例", "沿革", "平成十年改正"},
       {"h:zA10:::0::1:", "h:zD10:::0::1:", "h:zD20:::0::1"}},
      {"a history heading later repeats the key before it", NumberingStyle::Other,
       {"第一条　……", "沿革", "平成十年改正"}, {kArticle1, "h:hD10:::2::1", "h:hD20:::2::1"}},
      {"the table of contents ends only at 附則 without space", NumberingStyle::Other,
       {"目次", "第一章　総則", "附　則", "付則", "第一条　……"},
       {"h:dH10:::0::1:", "h:dH30:::0::1:", "h:dH30:::0::2:", "h:dH30:::0::3:", kArticle1}},
      {"headings inherit the levels above them", NumberingStyle::Other,
       {"第一編　総則", "第二章　通則", "第三節　雑則", "第一款　手続", "第二目　届出"},
       {"h:hK10:::1:1.0.0-0.0.0-0.0.0-0.0-0.0:1", "h:hK20:::1:1.0.0-2.0.0-0.0.0-0.0-0.0:1",
        "h:hK30:::1:1.0.0-2.0.0-3.0.0-0.0-0.0:1", "h:hK40:::1:1.0.0-2.0.0-3.0.0-1.0-0.0:1",
        "h:hK50:::1:1.0.0-2.0.0-3.0.0-1.0-2.0:1"}},
      {"bare number labels", NumberingStyle::Other,
       {"第一条　……", "①　……", "⑳　……", "一・二　……", "二の三　……", "２の２　……", "三及び四　……"},
       {kArticle1, "h:hL30:::2:1.0.0.0-1.0-0.0.0-0-0-0-0:1", "h:hL30:::2:1.0.0.0-20.0-0.0.0-0-0-0-0:1",
        "h:hL30:::2:1.0.0.0-20.0-1.0.0-0-0-0-0:1", "h:hL30:::2:1.0.0.0-20.0-2.3.0-0-0-0-0:1",
        "h:hL30:::2:1.0.0.0-2.2-0.0.0-0-0-0-0:1", "h:hL30:::2:1.0.0.0-2.2-3.0.0-0-0-0-0:1"}},
      {"labels that are no number continue the line before", NumberingStyle::Other,
       {"第一条　……", "①②　……", "一２　……", "の　……", "定義　……"},
       {kArticle1, "h:hL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0:2", "h:hL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0:3",
        "h:hL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0:4", "h:hL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0:5"}},
      {"vertical subdivisions: iroha, bracketed numbers, bracketed roman numerals", NumberingStyle::Other,
       {"第一条　……", "一　……", "イ　……", "（１）　……", "(i)　……", "ロ　……", "（２）　……"},
       {kArticle1, "h:hL30:::2:1.0.0.0-1.0-1.0.0-0-0-0-0:1", "h:hL30:::2:1.0.0.0-1.0-1.0.0-1-0-0-0:1",
        "h:hL30:::2:1.0.0.0-1.0-1.0.0-1-1-0-0:1", "h:hL30:::2:1.0.0.0-1.0-1.0.0-1-1-1-0:1",
        "h:hL30:::2:1.0.0.0-1.0-1.0.0-2-0-0-0:1", "h:hL30:::2:1.0.0.0-1.0-1.0.0-2-2-0-0:1"}},
      {"horizontal subdivisions: gojuon bare and bracketed, letters bare and bracketed", NumberingStyle::Horizontal,
       {"第一条　……", "一　……", "ア　……", "（イ）　……", "a　……", "(b)　……", "A　……", "イ　……"},
       {kArticle1, "h:hL30:::2:1.0.0.0-1.0-1.0.0-0-0-0-0:1", "h:hL30:::2:1.0.0.0-1.0-1.0.0-1-0-0-0:1",
        "h:hL30:::2:1.0.0.0-1.0-1.0.0-1-2-0-0:1", "h:hL30:::2:1.0.0.0-1.0-1.0.0-1-2-1-0:1",
        "h:hL30:::2:1.0.0.0-1.0-1.0.0-1-2-1-2:1", "h:hL30:::2:1.0.0.0-1.0-1.0.0-1-2-1-2:2",
        "h:hL30:::2:1.0.0.0-1.0-1.0.0-2-0-0-0:1"}},
      {"none-horizontal reads gojuon too", NumberingStyle::NoneHorizontal, {"第一条　……", "一　……", "ア　……"},
       {kArticle1, "h:hL30:::2:1.0.0.0-1.0-1.0.0-0-0-0-0:1", "h:hL30:::2:1.0.0.0-1.0-1.0.0-1-0-0-0:1"}},
      {"none-vertical reads iroha", NumberingStyle::NoneVertical, {"第一条　……", "一　……", "ロ　……"},
       {kArticle1, "h:hL30:::2:1.0.0.0-1.0-1.0.0-0-0-0-0:1", "h:hL30:::2:1.0.0.0-1.0-1.0.0-2-0-0-0:1"}},
      {"a bracketed line before a plain line or a heading stays without key", NumberingStyle::Other,
       {"第一条　……", "（見出し）", "本文", "続き", "（見出し）", "第二章　雑則"},
       {kArticle1, "", "", "h:hL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0:2", "", "h:hK20:::1:0.0.0-2.0.0-0.0.0-0.0-0.0:1"}},
      {"two bracketed lines: the later one is the caption", NumberingStyle::Other,
       {"（甲）", "（乙）", "第二条　……"},
       {"", "h:hL10:::2:2.0.0.0-0.0-0.0.0-0-0-0-0:1", "h:hL20:::2:2.0.0.0-1.0-0.0.0-0-0-0-0:1"}},
      {"a caption of a branch article", NumberingStyle::Other, {"第一章　総則", "（定義）", "第三条の二　……"},
       {"h:hK20:::1:0.0.0-1.0.0-0.0.0-0.0-0.0:1", "h:hL10:::2:3.2.0.0-0.0-0.0.0-0-0-0-0:1",
        "h:hL20:::2:3.2.0.0-1.0-0.0.0-0-0-0-0:1"}},
      {"forms and appendices", NumberingStyle::Other,
       {"様式第一号（第五条関係）", "付録第一", "別表第二"},
       {"h:yT10:::3:様式第一号:1", "h:fU10:::3:付録第一:1", "h:bS10:::3:別表第二:1"}},
      {"plain lines before the main provisions get no key", NumberingStyle::Other, {"前文", "本文"}, {"", ""}},
      {"an empty text is a plain line", NumberingStyle::Other, {"第一条　……", ""},
       {kArticle1, "h:hL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0:2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(keys(c.lines, c.style), c.keys) << c.name;
}

// The key of line `line` of article `article` (paragraph `paragraph`; 0 for
// the article's own line, "L10" for its caption).
std::string provision_key(int article, int paragraph = 0, int line = 1, std::string_view code = "") {
  const std::string part(code.empty() ? (paragraph == 0 ? "L20" : "L30") : code);
  const int shown = code == "L10" ? 0 : (paragraph == 0 ? 1 : paragraph);
  return "h:h" + part + ":::2:" + std::to_string(article) + ".0.0.0-" + std::to_string(shown) + ".0-0.0.0-0-0-0-0:" +
         std::to_string(line);
}

// A line that begins with 別表 or 様式 is either the heading of the text's own annex, keyed bS10 or
// yT10, or part of an article that amends another law, keyed as a further line of that article.
// The lines before it help to decide, so each text here leads up to the line in question:
// instructions, annexes handed over by an instruction such as 別表を次のように改める。, the points where such
// wording ends, and real headings.
TEST(ParagraphParser, AnnexHeadingsStandAlone) {
  // An amending article whose instruction lines begin with an annex's name,
  // then the text's own articles.
  const std::vector<std::string> amending{"（若葉市手数料条例の一部改正）",
                                          "第十六条　若葉市手数料条例の一部を次のように改正する。",
                                          "第三条第一項中「三百円」を「四百円」に改め、同条第二項を削る。"};
  const std::vector<std::string> own_articles{"（経過措置）", "第十七条　前二条の規定による改正後の……",
                                              "２　前項の規定にかかわらず、前条の……", "（委任）",
                                              "第十八条　第三条ないし前条に定めるもののほか、……"};
  const std::vector<std::string> amending_keys{provision_key(16, 0, 1, "L10"), provision_key(16), provision_key(16, 0, 2)};
  const std::vector<std::string> own_keys{provision_key(17, 0, 1, "L10"), provision_key(17), provision_key(17, 2),
                                          provision_key(18, 0, 1, "L10"), provision_key(18)};
  auto around = [](const std::vector<std::string>& before, const std::vector<std::string>& middle,
                   const std::vector<std::string>& after) {
    std::vector<std::string> out = before;
    out.insert(out.end(), middle.begin(), middle.end());
    out.insert(out.end(), after.begin(), after.end());
    return out;
  };
  // Instruction lines of article 16: each continues it, and the articles
  // after them stay the text's own.
  struct Case {
    std::string name;
    // Two cases turn on the wording. 二表 announces two annexes, so both headings after it stay in
    // article 16. （その一） and （その二） are parts of the one given 別表第三, so the second heading doesn't
    // end it.
    std::vector<std::string> lines;
  } instructions[] = {
      {"words of a numbered annex", {"別表第二中「開発許可申請手数料」を「開発事業届出手数料」に改める。"}},
      {"words of the one annex", {"別表中「三百円」を「四百円」に改める。"}},
      {"the notes of an annex", {"別表第一の備考中「市長」を「市長又は教育委員会」に改める。"}},
      {"an annex of the supplementary provisions", {"附則別表中「令和五年」を「令和六年」に改める。"}},
      {"an annex named with its relation note", {"別表第一（第三条関係）中「百円」を「二百円」に改める。"}},
      {"a form", {"様式第一号中「氏名」を「氏名又は名称」に改める。"}},
      {"a line of the article's own wording", {"別表第一に掲げる施設の使用料は、……"}},
      {"an annex replaced, with the new one", {"別表を次のように改める。", "別表（第三条関係）", "区分　金額"}},
      {"an annex added, with the new one", {"別表第一の次に次の一表を加える。", "別表第一の二（第三条関係）", "一　……"}},
      {"a form replaced, with the new one", {"様式第一号を次のように改める。", "様式第一号（第五条関係）"}},
      {"a blank line in the given annex", {"別表を次のように改める。", "別表（第三条関係）", "", "区分　金額"}},
      {"a given annex in parts",
       {"別表第三を次のように改める。", "別表第三（第七条関係）（その一）", "区分　金額", "別表第三（第七条関係）（その二）", "区分　金額"}},
      {"two annexes added, with the new ones",
       {"別表第一の次に次の二表を加える。", "別表第一の二（第三条関係）", "区分　金額", "別表第一の三（第四条関係）", "区分　金額"}},
  };
  for (const auto& c : instructions) {
    std::vector<std::string> want = amending_keys;
    for (std::size_t k = 0; k < c.lines.size(); ++k) want.push_back(provision_key(16, 0, static_cast<int>(k) + 3));
    // An item label in the given wording reads as an item of article 16.
    if (c.lines.back() == "一　……") want.back() = "h:hL30:::2:16.0.0.0-1.0-1.0.0-0-0-0-0:1";
    want.insert(want.end(), own_keys.begin(), own_keys.end());
    EXPECT_EQ(keys(around(amending, c.lines, own_articles)), want) << c.name;
  }

  // The wording an instruction gives ends at the next instruction line or
  // the next paragraph, and the annexes it gives at the next annex heading
  // after them: an annex heading after them is the text's own, unless that
  // instruction gives wording of its own.
  struct Ending {
    std::string name;
    // What comes before the last heading decides, not its looks. 別表（第二条関係） after the given
    // 別表（第三条関係） is the text's own although the names are equal, and after an instruction that adds
    // 二表 the third heading, 別表第二, is the first one of the text's own.
    std::vector<std::string> lines;  // lines of article 16, then the last one
    // A bS10 or yT10 key marks an own heading. In the case with provision_key(16, 0, 7) a second
    // instruction gives a form, so that form's heading is still a line of article 16.
    std::string last_key;
  } endings[] = {
      {"an instruction that gives no wording", {"別表を次のように改める。", "別表（第三条関係）", "区分　金額", "第十二条中「甲」を「乙」に改める。", "別表第一（第二条関係）"},
       "h:bS10:::3:別表第一:1"},
      {"an instruction that strikes out", {"様式第一号を次のように改める。", "様式第一号（第五条関係）", "第十三条を削る。", "別表第二（第四条関係）"},
       "h:bS10:::3:別表第二:1"},
      {"an instruction that gives wording again", {"別表を次のように改める。", "別表（第三条関係）", "区分　金額", "様式第一号を次のように改める。", "様式第一号（第五条関係）"},
       provision_key(16, 0, 7)},
      {"words quoted with a blank", {"別表を次のように改める。", "別表（第三条関係）", "別表中「区分　金額」を「区分　額」に改める。", "別表（第四条関係）"},
       "h:bS10:::3:別表:1"},
      {"the next annex heading after the one given", {"別表を次のように改める。", "別表（第三条関係）", "区分　金額", "別表第一（第二条関係）"},
       "h:bS10:::3:別表第一:1"},
      {"a blank line, then the next heading", {"別表を次のように改める。", "別表（第三条関係）", "", "別表第二（第四条関係）"},
       "h:bS10:::3:別表第二:1"},
      {"the text's own annex of the given one's name", {"別表を次のように改める。", "別表（第三条関係）", "区分　金額", "別表（第二条関係）"},
       "h:bS10:::3:別表:1"},
      {"a form after the given annex", {"別表第三を次のように改める。", "別表第三（第三条関係）", "区分　金額", "様式第一号（第五条関係）"},
       "h:yT10:::3:様式第一号:1"},
      {"the next heading after the two added",
       {"別表第一の次に次の二表を加える。", "別表第一の二（第三条関係）", "区分", "別表第一の三（第四条関係）", "区分", "別表第二（第五条関係）"},
       "h:bS10:::3:別表第二:1"},
  };
  for (const auto& c : endings) {
    std::vector<std::string> want = amending_keys;
    for (std::size_t k = 0; k + 1 < c.lines.size(); ++k) want.push_back(provision_key(16, 0, static_cast<int>(k) + 3));
    want.push_back(c.last_key);
    EXPECT_EQ(keys(around(amending, c.lines, {})), want) << c.name;
  }
  // The next paragraph of the amending article ends it too.
  EXPECT_EQ(keys(around(amending, {"別表を次のように改める。", "別表（第三条関係）", "２　……", "別表第一（第二条関係）"}, {})),
            (std::vector<std::string>{amending_keys[0], amending_keys[1], amending_keys[2], provision_key(16, 0, 3),
                                      provision_key(16, 0, 4), provision_key(16, 2), "h:bS10:::3:別表第一:1"}));

  // Headings of the text's own annexes keep their keys.
  struct Heading {
    // The name in the key ends at the first bracket or blank and is kept as written: 別表第1(第3条関係)
    // gives 別表第1 with its Arabic digit, and 別表第三（第七条関係）（その一） gives 別表第三.
    std::string line;
    std::string key;
  } headings[] = {
      {"別表第一（第三条関係）", "h:bS10:::3:別表第一:1"},
      {"別表第一　（第三条関係）", "h:bS10:::3:別表第一:1"},
      {"別表第1(第3条関係)", "h:bS10:::3:別表第1:1"},
      {"別表（第二条、第五条関係）", "h:bS10:::3:別表:1"},
      {"別表第二　手数料の額", "h:bS10:::3:別表第二:1"},
      {"別表第二", "h:bS10:::3:別表第二:1"},
      {"別表", "h:bS10:::3:別表:1"},
      {"別表第三（第七条関係）（その一）", "h:bS10:::3:別表第三:1"},
      {"様式第一号（第五条関係）", "h:yT10:::3:様式第一号:1"},
      {"別記", "h:fU10:::3:別記:1"},
  };
  for (const auto& h : headings) {
    // The heading follows supplementary provisions whose plain line was counted as h:sO10:::0::2.
    // It ends that count: 区分 below it gets no key, not a third line.
    EXPECT_EQ(keys({"第一条　……", "附　則", "この条例は、公布の日から施行する。", h.line, "区分"}),
              (std::vector<std::string>{provision_key(1), "h:sO10:::0::1:", "h:sO10:::0::2", h.key, ""}))
        << h.line;
  }

  // An amending article, the text's supplementary provisions, and its own
  // annex at the end: the instruction line continues its article, the own
  // annex is one.
  EXPECT_EQ(keys(around(amending, {"別表第二中「甲」を「乙」に改める。", "別表を次のように改める。", "別表（第三条関係）"},
                        {"附　則", "この条例は、公布の日から施行する。", "別表（第五条関係）", "区分"})),
            (std::vector<std::string>{amending_keys[0], amending_keys[1], amending_keys[2], provision_key(16, 0, 3),
                                      provision_key(16, 0, 4), provision_key(16, 0, 5), "h:sO10:::0::1:",
                                      "h:sO10:::0::2", "h:bS10:::3:別表:1", ""}));
}

// The offset counts characters, not bytes: 第一章 gives 3 and 第三条の二 gives 5, although each of these
// characters takes three bytes in UTF-8. It's 0 for 第一条 with no blank after it, for the bare
// number ２ and for a line that begins with a blank.
TEST(ParagraphParser, Offsets) {
  const config::Config config = make_config();
  auto parser = ParagraphParser::create(config, NumberingStyle::Other);
  ASSERT_TRUE(parser);
  auto list = paragraphs({"第一章　総則", "第三条の二　……", "第一条", "２　前項", "　第一条"});
  // No line here is that long, so the zeros expected below show that the parser writes the offset
  // even where it finds none.
  for (auto& p : list) std::get<TextParagraph>(p).offset = 99;
  parser->assign_position_keys(list);
  std::vector<std::uint64_t> offsets;
  for (const auto& p : list) offsets.push_back(std::get<TextParagraph>(p).offset);
  EXPECT_EQ(offsets, (std::vector<std::uint64_t>{3, 5, 0, 0, 0}));
}

TEST(ParagraphParser, TablesAreLeftAlone) {
  const config::Config config = make_config();
  auto parser = ParagraphParser::create(config, NumberingStyle::Other);
  ASSERT_TRUE(parser);
  auto list = paragraphs({"第一条　……", "（見出し）"});
  list.emplace_back(CellGroup{"table-key", {}});
  for (auto& p : paragraphs({"続き", "第二条　……"})) list.push_back(std::move(p));
  parser->assign_position_keys(list);
  EXPECT_EQ(keys_of(list), (std::vector<std::string>{kArticle1, "", "table-key", "h:hL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0:2",
                                                     "h:hL20:::2:2.0.0.0-1.0-0.0.0-0-0-0-0:1"}));
}

TEST(ParagraphParser, EveryPassStartsAfresh) {
  const config::Config config = make_config();
  auto parser = ParagraphParser::create(config, NumberingStyle::Other);
  ASSERT_TRUE(parser);
  // Goes through a table of contents, meets a supplementary heading with a law code and ends on a
  // bracketed line with nothing after it, so a caption is still waiting when the pass is over.
  const std::vector<std::string> lines{"目次", "附則", "附　則（平成一〇年三月二〇日条例第五号）", "第一条　……", "（見出し）"};
  auto first = paragraphs(lines);
  parser->assign_position_keys(first);
  auto second = paragraphs({"第一条　……", "本文"});
  parser->assign_position_keys(second);
  // No law code, no table-of-contents mode and no waiting caption carried over.
  EXPECT_EQ(keys_of(second), (std::vector<std::string>{kArticle1, "h:hL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0:2"}));
  // The first text again on the same parser: the keys must equal those of its first run, whatever
  // came between.
  auto again = paragraphs(lines);
  parser->assign_position_keys(again);
  EXPECT_EQ(keys_of(again), keys_of(first));
}

// The list holds 132000 and 131000, so 999999 matches no entry and create returns an empty
// optional instead of a parser.
TEST(ParagraphParser, NeedsTheOwnMunicipality) {
  EXPECT_FALSE(ParagraphParser::create(make_config("999999"), NumberingStyle::Other).has_value());
}

TEST(ParagraphParser, LongParagraphs) {
  // A megabyte in one paragraph, as a label, a statement and a plain line.
  const std::string filler(1 << 20, 'x');
  // Two hundred thousand characters that read as one endless branch number, 一の一の一の…. An item has
  // room for three numbers in the key, so as a label this gives 1.1.1 and the rest has no effect.
  const std::string numerals = [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += "一の";
    return s;
  }();
  const std::string blanks = "一" + std::string(1 << 20, ' ');
  auto got = keys({"〔" + numerals, "第一条　" + filler, filler + "　x", numerals + "　x", blanks + "　x",
                   "附　則" + numerals, filler});
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0], "h:zB20:::0::1:");
  EXPECT_EQ(got[1], kArticle1);
  EXPECT_EQ(got[3], "h:hL30:::2:1.0.0.0-1.0-1.1.1-0-0-0-0:1");
  EXPECT_EQ(got[5].substr(0, 7), "h:kO10:");
}

// Tests the label sets directly, without a text around them. A label can be level 1 when bare and
// level 2 in brackets, as ア and （ア） under Horizontal. Wide and narrow forms count alike, so ａ
// reads as a, and ｲ as イ. A bare １ under Other and A under Horizontal belong to no level and give
// 0.
TEST(ParagraphParser, NewPosParserFillsTheSetsOfTheStyle) {
  using numerals::text_util::decode_chars;
  struct Case {
    NumberingStyle style;
    std::string text;
    std::size_t level;  // 1..4, 0 for none
  } cases[] = {
      {NumberingStyle::Other, "イ", 1},          {NumberingStyle::Other, "（１）", 2},   {NumberingStyle::Other, "(１)", 2},
      {NumberingStyle::Other, "\uE524", 2},      {NumberingStyle::Other, "(ii)", 3},     {NumberingStyle::Other, "\uE468", 3},
      {NumberingStyle::Other, "ｲ", 1},          {NumberingStyle::Other, "１", 0},       {NumberingStyle::Other, "a", 0},
      {NumberingStyle::Horizontal, "ア", 1},     {NumberingStyle::Horizontal, "（ア）", 2}, {NumberingStyle::Horizontal, "\uE69C", 2},
      {NumberingStyle::Horizontal, "a", 3},      {NumberingStyle::Horizontal, "ａ", 3},  {NumberingStyle::Horizontal, "A", 0},
      {NumberingStyle::Horizontal, "(a)", 4},    {NumberingStyle::Horizontal, "\uE67D", 4},
  };
  for (const auto& c : cases) {
    auto parser = paragraph_parser::new_pos_parser(c.style);
    const std::u32string chars = decode_chars(c.text);
    std::size_t level = 0;
    // Tries the sets from the outermost level inwards and stops at the first match; `level` stays
    // 0 if none matches.
    for (std::size_t k = 0; k < 4 && level == 0; ++k)
      if (parser.orders()[k].match_at(chars, 0) != nullptr) level = k + 1;
    EXPECT_EQ(level, c.level) << c.text << " style " << static_cast<int>(c.style);
  }
  // Other has three levels of subdivision, so its fourth set is empty, while (a) under Horizontal
  // reaches level 4.
  EXPECT_TRUE(paragraph_parser::new_pos_parser(NumberingStyle::Other).orders4().empty());
}

}  // namespace
}  // namespace law_links::parser
