#include "ooxml-parser/parse.hpp"

#include <gtest/gtest.h>

#include "ooxml-parser/test_util.hpp"

namespace ooxml_parser {
namespace {

using test::document_xml;
using test::must_parse;
using test::package_xml;

const std::string kOnePara = document_xml("<w:p><w:r><w:t>hello</w:t></w:r></w:p>");

TEST(Parse, BareDocumentAndErrors) {
  EXPECT_EQ(must_parse(kOnePara).paragraphs.size(), 1u);

  auto empty_body = must_parse(document_xml(""));
  EXPECT_TRUE(empty_body.paragraphs.empty());
  EXPECT_TRUE(empty_body.toc_ranges.empty());
  EXPECT_TRUE(empty_body.indent_groups.empty());

  for (std::string_view bad : {"", "not xml", "<w:document><w:body>", "<a></b>"}) {
    ParseResult r = parse(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().fmt().rfind("XML parse error: ", 0), 0u) << r.error().fmt();
  }
  ParseResult dtd = parse("<!DOCTYPE w:document>" + kOnePara);
  ASSERT_FALSE(dtd.ok());
}

TEST(Parse, DocumentWithoutBodyReadsEveryParagraph) {
  auto d = must_parse(
      "<root xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:p><w:r><w:t>a</w:t></w:r></w:p><x><w:p><w:r><w:t>b</w:t></w:r></w:p></x></root>");
  ASSERT_EQ(d.paragraphs.size(), 2u);
  EXPECT_EQ(d.paragraphs[1].text, "b\r");
}

TEST(Parse, FlatOpcScan) {
  auto d = must_parse(package_xml(kOnePara));
  ASSERT_EQ(d.paragraphs.size(), 1u);
  EXPECT_EQ(d.paragraphs[0].revision_applied_text, "hello");

  // Single quotation marks work; a name without quotation marks is skipped.
  std::string single = package_xml(kOnePara);
  single.replace(single.find("pkg:name=\""), 10, "pkg:name='");
  single.replace(single.find("document.xml\""), 13, "document.xml'");
  EXPECT_EQ(must_parse(single).paragraphs.size(), 1u);

  // A package with a document type declaration is still cut out by the scan.
  EXPECT_EQ(must_parse("<!DOCTYPE x>" + package_xml(kOnePara)).paragraphs.size(), 1u);
}

TEST(Parse, FlatOpcTreeLookup) {
  // Whitespace-only document data: the scan finds nothing, the tree lookup finds no
  // element either, so the whole package text is read as the document part.
  std::string blank = package_xml("  ");
  blank.replace(blank.find("</pkg:package>"), 0,
                "<pkg:part pkg:name=\"/word/document.xml\"><pkg:xmlData> </pkg:xmlData></pkg:part>"
                "<pkg:part pkg:name=\"/other\"><pkg:xmlData>" + kOnePara + "</pkg:xmlData></pkg:part>");
  auto d = must_parse(blank);
  ASSERT_EQ(d.paragraphs.size(), 1u);  // found in the package text itself
  EXPECT_EQ(d.paragraphs[0].revision_applied_text, "hello");

  // Another prefix: the tree lookup finds the parts by namespace.
  std::string other = package_xml(kOnePara);
  for (std::size_t at; (at = other.find("pkg:")) != std::string::npos;) other.replace(at, 4, "q:");
  other.replace(other.find("xmlns:pkg"), 9, "xmlns:q");
  other.insert(other.find("?>") + 2, "<!-- pkg:package -->");
  auto o = must_parse(other);
  ASSERT_EQ(o.paragraphs.size(), 1u);

  // A text that only mentions pkg:package and is not well-formed fails on the tree path.
  ParseResult bad = parse("<pkg:package><unclosed></pkg:package>");
  ASSERT_FALSE(bad.ok());
}

TEST(Parse, RelationshipsLaterIdWins) {
  std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"r1\" Target=\"a.htm\"/><Relationship Id=\"r1\" Target=\"bb.htm\"/>"
      "<Relationship Id=\"r2\"/></Relationships>";
  auto d = must_parse(package_xml(
      document_xml("<w:p><w:hyperlink r:id=\"r1\" w:history=\"1\"><w:r><w:t>x</w:t></w:r>"
                   "</w:hyperlink></w:p>"),
      {}, {}, rels));
  // code 'HYPERLINK "bb.htm"' (18) + 1 + 2
  ASSERT_EQ(d.paragraphs.size(), 1u);
  EXPECT_EQ(d.paragraphs[0].hidden_ranges.front(), (TextRange{0, 21}));

  ParseResult bad = parse(package_xml(kOnePara, {}, {}, "<Relationships>"));
  ASSERT_FALSE(bad.ok());
}

}  // namespace
}  // namespace ooxml_parser

namespace ooxml_parser {
namespace {

TEST(Parse, DeepNestingIsBoundedAndRefusedPastTheLimit) {
  // Tables in paragraphs, each level walked by the paragraph that holds it.
  auto nested = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += "<w:p><w:r><w:t>x</w:t></w:r><w:tr><w:tc>";
    s += "<w:p/>";
    for (int i = 0; i < levels; ++i) s += "</w:tc></w:tr></w:p>";
    return test::document_xml(s);
  };
  ParseResult ok = parse(nested(150));
  ASSERT_TRUE(ok.ok()) << ok.error().fmt();
  EXPECT_GT(ok.value().paragraphs.size(), 150u);

  ParseResult deep = parse(nested(400));
  ASSERT_FALSE(deep.ok());
  EXPECT_NE(deep.error().fmt().find("nested deeper"), std::string::npos) << deep.error().fmt();
}

}  // namespace
}  // namespace ooxml_parser

namespace ooxml_parser {
namespace {

TEST(Parse, RepeatedPartScanTakesLaterTreeTakesEarlier) {
  const std::string w = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
  std::string numbering = "<w:numbering " + w + "><w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\">"
                          "<w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\">"
                          "<w:abstractNumId w:val=\"1\"/></w:num></w:numbering>";
  std::string numbered = "<w:styles " + w + "><w:style w:type=\"paragraph\" w:styleId=\"S\"><w:pPr><w:numPr>"
                         "<w:numId w:val=\"1\"/></w:numPr></w:pPr></w:style></w:styles>";
  std::string plain = "<w:styles " + w + "><w:style w:type=\"paragraph\" w:styleId=\"S\"/></w:styles>";
  std::string pkg = package_xml(
      document_xml("<w:p><w:pPr><w:pStyle w:val=\"S\"/></w:pPr><w:r><w:t>a</w:t></w:r></w:p>"), numbering,
      numbered);
  // A second styles part after the others.
  pkg.insert(pkg.find("</pkg:package>"),
             "<pkg:part pkg:name=\"/word/styles.xml\"><pkg:xmlData>" + plain + "</pkg:xmlData></pkg:part>");
  EXPECT_EQ(must_parse(pkg).paragraphs[0].numbering_text, "");

  std::string other = pkg;
  for (std::size_t at; (at = other.find("pkg:")) != std::string::npos;) other.replace(at, 4, "q:");
  other.replace(other.find("xmlns:pkg"), 9, "xmlns:q");
  other.insert(other.find("?>") + 2, "<!-- pkg:package -->");
  EXPECT_EQ(must_parse(other).paragraphs[0].numbering_text, "1.");
}

}  // namespace
}  // namespace ooxml_parser
