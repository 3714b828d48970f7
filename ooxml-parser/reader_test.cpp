#include "ooxml-parser/reader.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "ooxml-parser/json.hpp"
#include "ooxml-parser/test_util.hpp"

namespace ooxml_parser {
namespace {

using test::document_xml;

std::string para(const std::string& text, const std::string& properties = "") {
  return "<w:p>" + properties + "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}
const std::string kDeletedMark = R"(<w:pPr><w:rPr><w:del w:id="1" w:author="a"/></w:rPr></w:pPr>)";

// Reads `xml` a body item at a time: how many paragraphs had been handed on
// after each item (the last read also ends the document), and the document's
// JSON text written from the pieces.
struct ItemByItem {
  std::vector<std::size_t> handed;
  std::string json;
};
ItemByItem read_item_by_item(const std::string& xml) {
  ItemByItem out;
  auto reader = DocumentReader::open(xml);
  if (!reader.ok()) {
    ADD_FAILURE() << reader.error().fmt();
    return out;
  }
  std::size_t count = 0;
  write_json_begin(out.json);
  const DocumentReader::Sink sink = [&](OoxmlParagraph& p) { write_json_paragraph(out.json, p, count++ == 0); };
  for (bool more = true; more;) {
    more = reader.value().read(1, sink);
    out.handed.push_back(count);
  }
  write_json_end(out.json, reader.value().toc_ranges(), reader.value().indent_groups());
  return out;
}

TEST(Reader, HandsOnEachParagraphOnceNoPassCanChangeIt) {
  // A paragraph's accepted text is final once the next paragraph that keeps
  // its own has come (a later one may join it), and whether it is an
  // unnumbered first paragraph once the paragraph after it is detected: two
  // paragraphs later in a plain run.
  struct Case {
    std::string name;
    std::string body;
    std::vector<std::size_t> handed;  // after each body item
  };
  const Case cases[] = {
      {"plain", para("a") + para("b") + para("c") + para("d"), {0, 0, 1, 4}},
      // "b" joins "a", so "a" waits for "c".
      {"deleted mark", para("a", kDeletedMark) + para("b") + para("c") + para("d") + para("e"), {0, 0, 1, 2, 5}},
      // "(ア)" is read by the next kana item of its family, and all after it
      // wait; "(イ)" then waits for the end.
      {"kana", para("(ア) x") + para("y") + para("z") + para("(イ) w") + para("v") + para("u"),
       {0, 0, 0, 0, 3, 6}},
      // The row is one item (its paragraphs with it), then its paragraphs
      // are passed over as items.
      {"table",
       "<w:tbl><w:tr><w:tc>" + para("a") + "</w:tc><w:tc>" + para("b") + "</w:tc></w:tr></w:tbl>" + para("c") +
           para("d"),
       {1, 1, 1, 2, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string xml = document_xml(c.body);
    const ItemByItem read = read_item_by_item(xml);
    EXPECT_EQ(read.handed, c.handed);
    std::string whole;
    write_json(whole, test::must_parse(xml));
    EXPECT_EQ(read.json, whole);
  }
}

TEST(Reader, HandsOnAFewThousandParagraphsAtATime) {
  // A kana item without a later one of its family holds every paragraph
  // after it to the end; they then come out over several reads.
  std::string body = para("(ア) x");
  for (int i = 0; i < 10000; ++i) body += para("y");
  const std::string xml = document_xml(body);
  auto reader = DocumentReader::open(xml);
  ASSERT_TRUE(reader.ok());
  std::string json;
  std::size_t count = 0;
  write_json_begin(json);
  const DocumentReader::Sink sink = [&](OoxmlParagraph& p) { write_json_paragraph(json, p, count++ == 0); };
  std::vector<std::size_t> handed;
  for (bool more = true; more;) {
    const std::size_t before = count;
    more = reader.value().read(std::numeric_limits<std::size_t>::max(), sink);
    handed.push_back(count - before);
  }
  EXPECT_EQ(handed, (std::vector<std::size_t>{4096, 4096, 1809}));
  write_json_end(json, reader.value().toc_ranges(), reader.value().indent_groups());
  std::string whole;
  write_json(whole, test::must_parse(xml));
  EXPECT_EQ(json, whole);
}

TEST(Reader, ItemByItemGivesTheWholeDocumentsText) {
  // Kana series corrected by their neighbours, joins of deleted marks, wholly
  // deleted paragraphs, unnumbered first paragraphs, fields and tables.
  const std::string deleted = R"(<w:p><w:del w:id="2" w:author="a"><w:r><w:delText>消</w:delText></w:r></w:del></w:p>)";
  std::string body;
  for (int i = 0; i < 3; ++i) {
    body += para("(イ) 一") + para("第1条（目的）") + para("本契約は定める。") + para("２　甲は通知する。") +
            para("前", kDeletedMark) + deleted + para("後") + para("(ロ) 二") + para("ア. item") +
            R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r></w:p>)" + para("(ハ) 三") +
            "<w:tbl><w:tr><w:tc>" + para("(ア) セル", kDeletedMark) + "</w:tc></w:tr></w:tbl>";
  }
  const std::string xml = document_xml(body);
  std::string whole;
  write_json(whole, test::must_parse(xml));
  EXPECT_EQ(read_item_by_item(xml).json, whole);
  EXPECT_NE(whole.find("NoNumberingFirstParagraph"), std::string::npos);
  EXPECT_NE(whole.find("ParenIroha"), std::string::npos);
}

TEST(Reader, FailsAsParseDoes) {
  for (const std::string& xml : {std::string(), std::string("<w:document"), document_xml("<w:p>")}) {
    auto reader = DocumentReader::open(xml);
    auto parsed = parse(xml);
    ASSERT_FALSE(reader.ok());
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(reader.error().fmt(), parsed.error().fmt());
  }
}

}  // namespace
}  // namespace ooxml_parser
