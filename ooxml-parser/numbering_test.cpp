// List numbering, indentation, detection passes and indent groups over whole documents.
#include <gtest/gtest.h>

#include "ooxml-parser/test_util.hpp"
#include "list-number-formats/numbering.hpp"

namespace ooxml_parser {
namespace {

using test::document_xml;
using test::must_parse;
using test::package_xml;
using NT = NumberingType;

// Put on the root of each hand-built numbering and styles part, because an unbound w: prefix would
// leave the elements outside the WordprocessingML namespace.
constexpr std::string_view kW = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// `extra` goes in front of w:numFmt, where the schema has w:start; the indentation test passes a
// w:pPr there too. The text is pasted unescaped, so it must already be valid inside an attribute.
std::string lvl(int ilvl, std::string_view text, std::string_view fmt = "decimal",
                std::string_view extra = {}) {
  return "<w:lvl w:ilvl=\"" + std::to_string(ilvl) + "\">" + std::string(extra) +
         "<w:numFmt w:val=\"" + std::string(fmt) + "\"/><w:lvlText w:val=\"" + std::string(text) +
         "\"/></w:lvl>";
}

// Abstract definitions come before the instances that refer to them, as the schema orders them.
std::string numbering(std::string_view abstracts, std::string_view nums) {
  return "<w:numbering " + std::string(kW) + ">" + std::string(abstracts) + std::string(nums) +
         "</w:numbering>";
}
std::string abstract_num(int id, std::string_view levels) {
  return "<w:abstractNum w:abstractNumId=\"" + std::to_string(id) + "\">" + std::string(levels) +
         "</w:abstractNum>";
}
// `overrides` follows w:abstractNumId, so a w:lvlOverride lands where the schema expects it.
std::string num(int id, int abstract_id, std::string_view overrides = {}) {
  return "<w:num w:numId=\"" + std::to_string(id) + "\"><w:abstractNumId w:val=\"" +
         std::to_string(abstract_id) + "\"/>" + std::string(overrides) + "</w:num>";
}
// `extra` lands inside w:pPr after w:numPr, so it can carry a w:rPr that describes the paragraph
// mark.
std::string list_para(int num_id, int ilvl, std::string_view text, std::string_view extra = {}) {
  return "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" + std::to_string(ilvl) + "\"/><w:numId w:val=\"" +
         std::to_string(num_id) + "\"/></w:numPr>" + std::string(extra) + "</w:pPr><w:r><w:t>" +
         std::string(text) + "</w:t></w:r></w:p>";
}
std::string para(std::string_view text) { return "<w:p><w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p>"; }

// Gives one entry per paragraph, "" for an unnumbered one, so comparing the whole vector checks
// the paragraph count as well.
std::vector<std::string> shown(const OoxmlDocument& d) {
  std::vector<std::string> out;
  for (const auto& p : d.paragraphs) out.push_back(p.numbering_text);
  return out;
}
std::vector<std::string> accepted(const OoxmlDocument& d) {
  std::vector<std::string> out;
  for (const auto& p : d.paragraphs) out.push_back(p.accepted_numbering_text);
  return out;
}
using Texts = std::vector<std::string>;

TEST(ListNumbering, LabelsAreCutAtTheCap) {
  // 600 roman placeholders over a value of 15 letters would make a
  // 9,000-character label on every paragraph, shown and accepted alike.
  std::string many;
  for (int i = 0; i < 600; ++i) many += "%1";
  // The value 3888 is MMMDCCCLXXXVIII, 15 letters, and the next item, 3889, is MMMDCCCLXXXIX, 13
  // letters. Uncut labels would be 9,000 and 7,800 letters long, so both items run into the cap.
  auto nb = numbering(abstract_num(1, lvl(0, many, "upperRoman", "<w:start w:val=\"3888\"/>")), num(1, 1));
  auto d = must_parse(package_xml(document_xml(list_para(1, 0, "a") + list_para(1, 0, "b")), nb));
  ASSERT_EQ(d.paragraphs.size(), 2u);
  for (const auto& p : d.paragraphs) {
    // Roman numerals are ASCII, so the byte count from size() equals the number of characters.
    EXPECT_EQ(p.numbering_text.size(), list_number_formats::numbering::kMaxLabelChars);
    EXPECT_EQ(p.accepted_numbering_text, p.numbering_text);
  }
  // Thirty letters are two whole repeats of the 15-letter numeral, and below, 17 letters are one
  // 13-letter numeral plus the first four of the next. The cut therefore drops the end of the
  // label and keeps its start.
  EXPECT_EQ(d.paragraphs[0].numbering_text.substr(0, 30), "MMMDCCCLXXXVIIIMMMDCCCLXXXVIII");
  EXPECT_EQ(d.paragraphs[1].numbering_text.substr(0, 17), "MMMDCCCLXXXIXMMMD");
}

TEST(ListNumbering, LevelsRestartDeeperCounters) {
  // The deeper level's text also names %1, so its label shows whether the parent counter is
  // carried along.
  auto nb = numbering(abstract_num(1, lvl(0, "%1.") + lvl(1, "%1.%2")), num(1, 1));
  auto d = must_parse(package_xml(
      document_xml(list_para(1, 0, "a") + list_para(1, 1, "b") + list_para(1, 1, "c") +
                   list_para(1, 0, "d") + list_para(1, 1, "e") + para("plain")),
      nb));
  // Item "d" raises level 0 to 2 and restarts level 1, so "e" is 2.1 and not 2.3.
  EXPECT_EQ(shown(d), (Texts{"1.", "1.1", "1.2", "2.", "2.1", ""}));
  EXPECT_EQ(accepted(d), shown(d));
  // The list value is the counter of the paragraph's own level, 2 for the label 1.2, and the level
  // number counts from zero.
  EXPECT_EQ(d.paragraphs[2].list_value, 2u);
  EXPECT_EQ(d.paragraphs[2].list_level_number, 1u);
  // An unnumbered paragraph has no value at all, which keeps it apart from a list item whose value
  // is zero.
  EXPECT_EQ(d.paragraphs[5].list_value, std::nullopt);
  EXPECT_EQ(d.paragraphs[5].list_level_number, std::nullopt);
  // The typed texts are bare letters, so these types can only come from the list labels "1." and
  // "1.1".
  ASSERT_TRUE(d.paragraphs[0].numbering_detection);
  EXPECT_EQ(d.paragraphs[0].numbering_detection->numbering_type, NT::ParagraphDecimal);
  EXPECT_EQ(d.paragraphs[1].numbering_detection->numbering_type, NT::ParagraphLevel1);
}

TEST(ListNumbering, ContinuationAcrossInstancesOfOneAbstract) {
  // Three items of instance 1 are followed by one of instance 2, and both instances share abstract
  // definition 7. Only the fourth label differs between the cases.
  auto body = list_para(1, 0, "a") + list_para(1, 0, "b") + list_para(1, 0, "c") + list_para(2, 0, "d");
  struct Case {
    std::string start;
    std::string overrides;
    std::string fourth;
  };
  // With a start of 2 the first three items are 2, 3 and 4, and the other instance carries on with
  // 5. With an explicit start of 1 it begins again at 1. A startOverride of 2 makes it begin at 2
  // instead of carrying on.
  const Case cases[] = {
      {"<w:start w:val=\"2\"/>", "", "5."},
      {"<w:start w:val=\"1\"/>", "", "1."},
      {"<w:start w:val=\"2\"/>", "<w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"2\"/></w:lvlOverride>", "2."},
  };
  for (const auto& c : cases) {
    auto nb = numbering(abstract_num(7, lvl(0, "%1.", "decimal", c.start)), num(1, 7) + num(2, 7, c.overrides));
    auto d = must_parse(package_xml(document_xml(body), nb));
    ASSERT_EQ(d.paragraphs.size(), 4u);
    EXPECT_EQ(d.paragraphs[3].numbering_text, c.fourth) << c.start << c.overrides;
  }
}

TEST(ListNumbering, TrackedChangesAndAcceptedNumbers) {
  auto nb = numbering(abstract_num(1, lvl(0, "%1.")), num(1, 1));
  // The whole text sits in w:del while the paragraph keeps its list properties, so it still takes
  // a number in the shown view.
  std::string deleted = "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
                        "<w:del><w:r><w:delText>gone</w:delText></w:r></w:del></w:p>";
  auto d = must_parse(package_xml(
      document_xml(list_para(1, 0, "a") + deleted + list_para(1, 0, "c")), nb));
  // The shown labels count the deleted paragraph. The accepted ones pass over it without
  // advancing, so "c" moves from 3 to 2.
  EXPECT_EQ(shown(d), (Texts{"1.", "2.", "3."}));
  EXPECT_EQ(accepted(d), (Texts{"1.", "", "2."}));
  // Although its label 2. is still shown, a paragraph with nothing left after acceptance gets no
  // detection.
  EXPECT_FALSE(d.paragraphs[1].numbering_detection);

  // A paragraph joining the previous one keeps its shown number only.
  auto joined = must_parse(package_xml(
      document_xml(list_para(1, 0, "a", "<w:rPr><w:del w:id=\"1\"/></w:rPr>") + list_para(1, 0, "b")), nb));
  // The w:del in the first paragraph's w:rPr deletes its paragraph mark, so accepting the change
  // joins "b" onto "a". The first record then holds the text "ab", and the second has no accepted
  // label of its own.
  EXPECT_EQ(shown(joined), (Texts{"1.", "2."}));
  EXPECT_EQ(accepted(joined), (Texts{"1.", ""}));
  EXPECT_EQ(joined.paragraphs[0].revision_applied_text, "ab");
}

TEST(ListNumbering, StylesAndInstanceZero) {
  // The style points at instance 3, level 1, so a paragraph that names only the style is labelled
  // through "(%2)" with a lower-case letter.
  auto nb = numbering(abstract_num(1, lvl(0, "%1.") + lvl(1, "(%2)", "lowerLetter")), num(3, 1));
  std::string styles = "<w:styles " + std::string(kW) +
                       "><w:style w:type=\"paragraph\" w:styleId=\"L\"><w:pPr><w:numPr><w:ilvl w:val=\"1\"/>"
                       "<w:numId w:val=\"3\"/></w:numPr><w:ind w:left=\"720\"/></w:pPr></w:style></w:styles>";
  std::string styled = "<w:p><w:pPr><w:pStyle w:val=\"L\"/></w:pPr><w:r><w:t>x</w:t></w:r></w:p>";
  // An own w:numId of 0 switches off the numbering that the style would otherwise give.
  std::string off = "<w:p><w:pPr><w:pStyle w:val=\"L\"/><w:numPr><w:numId w:val=\"0\"/></w:numPr></w:pPr>"
                    "<w:r><w:t>y</w:t></w:r></w:p>";
  auto d = must_parse(package_xml(document_xml(styled + off + styled), nb, styles));
  // The switched-off paragraph doesn't advance the counter, so the third paragraph gets (b) and
  // not (c).
  EXPECT_EQ(shown(d), (Texts{"(a)", "", "(b)"}));
  EXPECT_EQ(d.paragraphs[1].list_value, std::nullopt);
  // Turning the numbering off leaves the style's indentation in force.
  ASSERT_TRUE(d.paragraphs[1].indent);
  EXPECT_EQ(d.paragraphs[1].indent->start, 720);

  // Without a numbering part no paragraph is numbered.
  auto none = must_parse(package_xml(document_xml(list_para(1, 0, "a")), {}, styles));
  EXPECT_EQ(none.paragraphs[0].numbering_text, "");
  EXPECT_EQ(none.paragraphs[0].list_value, std::nullopt);

  // A numbering part its reader rejects fails the document.
  ParseResult bad = parse(package_xml(document_xml(para("a")), "<w:numbering><w:num></w:numbering>"));
  // Only the start of the message is compared, so the XML reader's own detail after it may change
  // freely.
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().fmt().rfind("XML parse error: numbering.xml の解析に失敗しました: ", 0), 0u)
      << bad.error().fmt();
}

TEST(ListNumbering, IndentationStyleLevelOwn) {
  auto nb = numbering(abstract_num(1, lvl(0, "%1.", "decimal", "<w:pPr><w:ind w:hanging=\"360\"/></w:pPr>")),
                      num(1, 1));
  std::string styles = "<w:styles " + std::string(kW) +
                       "><w:style w:type=\"paragraph\" w:styleId=\"S\"><w:pPr><w:ind w:left=\"720\" "
                       "w:right=\"10\"/></w:pPr></w:style></w:styles>";
  // The three sources each supply something different: the style gives left 720 and right 10, the
  // list level gives hanging 360, and the paragraph itself gives left 1440.
  std::string p = "<w:p><w:pPr><w:pStyle w:val=\"S\"/><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/>"
                  "</w:numPr><w:ind w:left=\"1440\"/></w:pPr><w:r><w:t>a</w:t></w:r></w:p>";
  auto d = must_parse(package_xml(document_xml(p + para("b")), nb, styles));
  ASSERT_TRUE(d.paragraphs[0].indent);
  // Sources are combined field by field: the paragraph's 1440 beats the style's 720, while the
  // right indent of 10 and the hanging 360 survive because nothing overrides them.
  EXPECT_EQ(*d.paragraphs[0].indent,
            (Indent{1440, {}, 10, {}, SpecialIndent{SpecialIndentKind::Hanging, 360, {}}}));
  // With no source at all the indentation is absent, not a set of zeros.
  EXPECT_FALSE(d.paragraphs[1].indent);
}

TEST(DetectionPasses, LabelsKanaSeriesAndUnnumberedFirstParagraphs) {
  auto nb = numbering(abstract_num(1, lvl(0, "第%1条", "japaneseCounting")), num(1, 1));
  auto d = must_parse(package_xml(document_xml(list_para(1, 0, "(1) text") + list_para(1, 0, "x")), nb));
  // The second paragraph's text "x" has no typed marker, so its detection comes from the generated
  // label, with the kanji numeral read back as 2.
  ASSERT_TRUE(d.paragraphs[1].numbering_detection);
  EXPECT_EQ(d.paragraphs[1].numbering_detection->numbering_type, NT::JapaneseArticleKanji);
  EXPECT_EQ(d.paragraphs[1].numbering_detection->marker_text, "第二条");
  EXPECT_EQ(d.paragraphs[1].numbering_detection->number, 2);

  auto kana = must_parse(document_xml(para("(イ) a") + para("(ウ) b") + para("(エ) c") + para("(ロ) z")));
  std::vector<std::pair<NT, int>> got;
  for (const auto& p : kana.paragraphs) got.emplace_back(p.numbering_detection->numbering_type, p.numbering_detection->number);
  // The mark イ occurs in both series, and the ウ after it makes it gojuon. The kana numbers count
  // from zero, so イ is 1 in gojuon, after ア, and ロ is 1 in iroha, after イ.
  EXPECT_EQ(got, (std::vector<std::pair<NT, int>>{
                     {NT::ParenAiueo, 1}, {NT::ParenAiueo, 2}, {NT::ParenAiueo, 3}, {NT::ParenIroha, 1}}));

  auto iroha = must_parse(document_xml(para("(イ) a") + para("(ロ) b") + para("(ハ) c")));
  // The same opening イ is now followed by ロ, so it is read as iroha. Its detection therefore can't
  // be final before the next item is seen.
  for (const auto& p : iroha.paragraphs) EXPECT_EQ(p.numbering_detection->numbering_type, NT::ParenIroha);

  auto article = must_parse(document_xml(para("第1条 目的") + para("本契約は次のとおり定める。") +
                                         para("２　甲は乙に通知する。") + para("   ") + para("end")));
  ASSERT_TRUE(article.paragraphs[1].numbering_detection);
  // The paragraph has no marker, so both strings stay empty. It counts as number 1 because it
  // stands between an article heading and a paragraph numbered 2.
  EXPECT_EQ(*article.paragraphs[1].numbering_detection,
            (NumberingDetection{NT::NoNumberingFirstParagraph, 1, "", ""}));
  EXPECT_EQ(article.paragraphs[2].numbering_detection->number, 2);

  // A blank paragraph in the same position isn't taken for the article's first paragraph.
  auto blank = must_parse(document_xml(para("第1条 目的") + para(" ") + para("２　甲は")));
  EXPECT_FALSE(blank.paragraphs[1].numbering_detection);
}

TEST(DetectionPasses, IndentGroups) {
  auto ind = [](std::string_view attrs, std::string_view text) {
    return "<w:p><w:pPr><w:ind " + std::string(attrs) + "/></w:pPr><w:r><w:t>" + std::string(text) +
           "</w:t></w:r></w:p>";
  };
  auto one = must_parse(document_xml(para("(1) a")));
  ASSERT_EQ(one.indent_groups.size(), 1u);
  // A paragraph without w:ind enters its group with a start of 0, not with an absent one.
  EXPECT_EQ(one.indent_groups[0], (IndentGroup{NT::ParenDecimal, Indent{0, {}, {}, {}, {}}}));

  auto three = must_parse(document_xml(ind("w:left=\"720\"", "(1) a") + ind("w:left=\"360\"", "(2) b") +
                                       ind("w:left=\"720\"", "(3) c")));
  ASSERT_EQ(three.indent_groups.size(), 1u);
  // The indent 720 occurs twice and 360 once, and the type yields a single group at 720.
  EXPECT_EQ(three.indent_groups[0].indent.start, 720);

  auto both = must_parse(document_xml(ind("w:left=\"720\"", "(1) a") +
                                      ind("w:left=\"720\" w:hanging=\"360\"", "(2) b")));
  // Paragraphs with and without a special indent form separate groups of one type, even at the
  // same left indent.
  ASSERT_EQ(both.indent_groups.size(), 2u);
  EXPECT_FALSE(both.indent_groups[0].indent.special);
  EXPECT_TRUE(both.indent_groups[1].indent.special);

  auto articles = must_parse(document_xml(ind("w:left=\"0\" w:firstLine=\"210\"", "第1条 a") + para("第2条 b") +
                                          para("第2条の2 c") + para("第3条 d")));
  // Article headings yield one group here although the first has a first-line indent. The three
  // headings without one set the result, and the branch number 第2条の2 opens no group of its own.
  ASSERT_EQ(articles.indent_groups.size(), 1u);
  EXPECT_EQ(articles.indent_groups[0], (IndentGroup{NT::JapaneseArticle, Indent{0, {}, {}, {}, {}}}));

  EXPECT_TRUE(must_parse(document_xml(para("plain"))).indent_groups.empty());
}

}  // namespace
}  // namespace ooxml_parser
