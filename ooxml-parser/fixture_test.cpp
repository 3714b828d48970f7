// Whole documents saved by LibreOffice and wrapped as Flat OPC packages
// (testdata/make_fixtures.py makes them from the .fodt sources beside it).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ooxml-parser/json.hpp"
#include "ooxml-parser/test_util.hpp"

namespace ooxml_parser {
namespace {

using NT = NumberingType;

std::string read_fixture(std::string_view name) {
  std::ifstream f(std::string(OOXML_TESTDATA_DIR) + "/" + std::string(name), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

struct Row {
  std::string revision_applied_text;
  std::string numbering_text;
  std::optional<NT> type;
  std::uint16_t number;
  std::string marker;
};

TEST(Fixtures, ListsAndManualNumbering) {
  std::string xml = read_fixture("lists.xml");
  ASSERT_FALSE(xml.empty());
  auto d = test::must_parse(xml);
  const Row rows[] = {
      {"Purpose", "1.", NT::ParagraphDecimal, 1, "1"},
      {"Scope", "(a)", NT::ParenRepeatedLowerLetter, 1, "(a)"},
      {"Term", "(b)", NT::ParenRepeatedLowerLetter, 2, "(b)"},
      {"Payment", "2.", NT::ParagraphDecimal, 2, "2"},
      {"Between the lists.", "", std::nullopt, 0, ""},
      // The restart is its own instance with a start override.
      {"Restarted at five", "5.", NT::ParagraphDecimal, 5, "5"},
      // LibreOffice gives the rest of that list another instance whose level starts
      // at 1, which does not continue the first.
      {"Then six", "1.", NT::ParagraphDecimal, 1, "1"},
      {"目的", "第1条 ", NT::JapaneseArticle, 1, "第1条"},
      {"定義", "第2条 ", NT::JapaneseArticle, 2, "第2条"},
      {"第3条 手入力の見出し", "", NT::JapaneseArticle, 3, "第3条"},
      {"本契約は次のとおり定める。", "", NT::NoNumberingFirstParagraph, 1, ""},
      {"２　甲は乙に通知する。", "", NT::ParagraphDecimal, 2, "２"},
      {"(ア) 第一の項目", "", NT::ParenAiueo, 0, "(ア)"},
      {"(イ) 第二の項目", "", NT::ParenAiueo, 1, "(イ)"},
      {"a. first item", "", NT::BareLowerLetter, 1, "a"},
      {"b. second item", "", NT::BareLowerLetter, 2, "b"},
      {"cell one", "", std::nullopt, 0, ""},
      {"cell two", "", std::nullopt, 0, ""},
      {"", "", std::nullopt, 0, ""},
      {"End.", "", std::nullopt, 0, ""},
  };
  ASSERT_EQ(d.paragraphs.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& p = d.paragraphs[i];
    const Row& r = rows[i];
    EXPECT_EQ(p.revision_applied_text, r.revision_applied_text) << i;
    EXPECT_EQ(p.numbering_text, r.numbering_text) << i;
    EXPECT_EQ(p.accepted_numbering_text, r.numbering_text) << i;
    ASSERT_EQ(p.numbering_detection.has_value(), r.type.has_value()) << i;
    if (r.type) {
      EXPECT_EQ(numbering_type_name(p.numbering_detection->numbering_type), numbering_type_name(*r.type)) << i;
      EXPECT_EQ(p.numbering_detection->number, r.number) << i;
      EXPECT_EQ(p.numbering_detection->marker_text, r.marker) << i;
    }
  }
  EXPECT_EQ(d.paragraphs[2].list_value, 2u);
  EXPECT_EQ(d.paragraphs[2].list_level_number, 1u);
  EXPECT_EQ(d.paragraphs[0].indent,
            (Indent{360, {}, {}, {}, SpecialIndent{SpecialIndentKind::Hanging, 360, {}}}));
  EXPECT_TRUE(d.paragraphs[16].with_in_table);
  EXPECT_EQ(d.paragraphs[18].text, "\r\x07");
  EXPECT_EQ(d.paragraphs.back().end, 190u);
  for (std::size_t i = 1; i < d.paragraphs.size(); ++i) {
    EXPECT_EQ(d.paragraphs[i].start, d.paragraphs[i - 1].end) << i;
  }
}

TEST(Fixtures, TrackedChangesHyperlinkAndField) {
  auto d = test::must_parse(read_fixture("tracked.xml"));
  ASSERT_EQ(d.paragraphs.size(), 3u);
  const auto& changed = d.paragraphs[0];
  EXPECT_EQ(changed.text, "Kept inserted and removedend.\r");
  EXPECT_EQ(changed.revision_applied_text, "Kept inserted and end.");
  ASSERT_EQ(changed.deleted_texts.size(), 1u);
  EXPECT_EQ(changed.deleted_texts[0], (DeletedText{{18, 25}, "removed"}));

  // The hyperlink's code 'HYPERLINK "https://example.com/" \h' (35 units) is hidden and,
  // with other text in the paragraph, mirrored as spaces.
  const auto& link = d.paragraphs[1];
  EXPECT_EQ(link.revision_applied_text, "See " + std::string(35, ' ') + "the site now.");
  EXPECT_EQ(link.hidden_ranges, (std::vector<TextRange>{{4, 42}, {50, 51}}));
  EXPECT_EQ(link.end - link.start, 57u);

  const auto& page = d.paragraphs[2];
  EXPECT_EQ(page.revision_applied_text, "Page 1 here.");
  EXPECT_EQ(page.hidden_ranges, (std::vector<TextRange>{{5, 13}, {14, 15}}));

  std::string json;
  write_json(json, d);
  EXPECT_NE(json.find("\"deleted_texts\":[{\"range\":{\"start\":18,\"end\":25},\"text\":\"removed\"}]"),
            std::string::npos);
  // The written form reads back as JSON with the texts intact.
  auto back = nlohmann::json::parse(json);
  ASSERT_EQ(back["paragraphs"].size(), 3u);
  EXPECT_EQ(back["paragraphs"][0]["text"], changed.text);
  EXPECT_EQ(back["paragraphs"][1]["hidden_ranges"][0]["end"], 42);
}

TEST(Fixtures, TableOfContentsAcrossParagraphs) {
  auto d = test::must_parse(read_fixture("toc.xml"));
  ASSERT_EQ(d.paragraphs.size(), 6u);
  // The TOC field begins in the first entry and ends in the second.
  EXPECT_EQ(d.paragraphs[0].text, "Purpose\t1\r");
  EXPECT_EQ(d.paragraphs[0].hidden_ranges, (std::vector<TextRange>{{1, 19}}));
  EXPECT_EQ(d.paragraphs[0].end, 29u);
  EXPECT_TRUE(d.paragraphs[1].hidden_ranges.empty());
  EXPECT_EQ(d.toc_ranges, (std::vector<TextRange>{{19, 42}}));
  // LibreOffice ties its headings to an outline list whose levels have an empty level
  // text; an empty level text shows the counter in decimal.
  EXPECT_EQ(d.paragraphs[2].numbering_text, "1");
  EXPECT_EQ(d.paragraphs[4].numbering_text, "2");
  EXPECT_EQ(d.paragraphs[3].numbering_text, "");
}

}  // namespace
}  // namespace ooxml_parser
