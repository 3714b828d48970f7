/*
 * Checks how WordprocessingML markup becomes paragraph records by parsing small documents and
 * comparing the resulting text, positions and properties. The string helpers build runs,
 * paragraphs and field marks, and the parsed result is then read record by record in output order.
 * Two tests skip the document and call the id parser and the field code classifier directly.
 * Positions are the common thread: visible text, hidden marks, hidden codes and paragraph ends all
 * use them up, so most expected ranges are sums that shift when one mark changes its width.
 */
#include "ooxml-parser/walker.hpp"

#include <gtest/gtest.h>

#include "ooxml-parser/test_util.hpp"

namespace ooxml_parser {
namespace {

using test::body;
using test::must_parse;
using test::package_xml;
using test::rels_xml;
using Ranges = std::vector<TextRange>;

// The text goes into the markup unescaped, so it must not hold XML special characters. The
// preserve attribute keeps leading and trailing blanks, which would otherwise be trimmed and shift
// the expected positions.
std::string run(std::string_view text) {
  return "<w:r><w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r>";
}
// The attributes are appended straight after the element name, so a caller must start them with a
// space, as in " w14:paraId=...". Paragraph properties are passed as the beginning of the content.
std::string para(std::string_view content, std::string_view attrs = {}) {
  return "<w:p" + std::string(attrs) + ">" + std::string(content) + "</w:p>";
}
// Puts the mark in a run of its own. That matters for positions: a separate mark sharing a run
// with the code before it is counted differently, so the split TOC case writes its markup by hand.
std::string fld(std::string_view type) {
  return "<w:r><w:fldChar w:fldCharType=\"" + std::string(type) + "\"/></w:r>";
}
std::string instr(std::string_view code) {
  return "<w:r><w:instrText xml:space=\"preserve\">" + std::string(code) + "</w:instrText></w:r>";
}

TEST(Walker, PlainRun) {
  auto d = body(para(run("abc")));
  // A failed ASSERT leaves the test at once, which keeps the indexing below from running past the
  // end of the records.
  ASSERT_EQ(d.paragraphs.size(), 1u);
  const auto& p = d.paragraphs[0];
  EXPECT_EQ(p.text, "abc\r");
  EXPECT_EQ(p.revision_applied_text, "abc");
  EXPECT_TRUE(p.hidden_ranges.empty());
  EXPECT_EQ(p.start, 0u);
  // Three letters and the paragraph mark take positions 0 to 3, and the end is exclusive, hence 4.
  EXPECT_EQ(p.end, 4u);
  EXPECT_FALSE(p.with_in_table);
  EXPECT_FALSE(p.para_id.has_value());
}

TEST(Walker, TextTrimmingFollowsXmlSpace) {
  auto d = body(para("<w:r><w:t> a </w:t></w:r>") + para("<w:r><w:t xml:space=\"preserve\"> a </w:t></w:r>"));
  ASSERT_EQ(d.paragraphs.size(), 2u);
  EXPECT_EQ(d.paragraphs[0].revision_applied_text, "a");
  EXPECT_EQ(d.paragraphs[1].revision_applied_text, " a ");
}

TEST(Walker, TableRowGivesEndOfRowRecord) {
  // The id sits on the row, not on a paragraph. It should surface only on the record that closes
  // the row, where hexadecimal F reads as 15.
  auto d = body("<w:tbl><w:tr w14:paraId=\"0000000F\"><w:tc>" + para(run("a")) + "</w:tc><w:tc>" +
                para(run("b")) + para(run("c")) + "</w:tc></w:tr></w:tbl>");
  ASSERT_EQ(d.paragraphs.size(), 4u);
  EXPECT_EQ(d.paragraphs[0].text, "a\r\x07");
  EXPECT_EQ(d.paragraphs[1].text, "b\r");  // not the last of its cell
  EXPECT_EQ(d.paragraphs[2].text, "c\r\x07");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(d.paragraphs[i].with_in_table);
  const auto& row = d.paragraphs[3];
  EXPECT_EQ(row.text, "\r\x07");
  EXPECT_EQ(row.revision_applied_text, "");
  EXPECT_FALSE(row.with_in_table);
  EXPECT_EQ(row.para_id, 15);
  // The two characters "\r\x07" count as a single position, so a record's text can be longer than
  // its range. The same rule gives "a\r\x07" a range of 2 rather than 3.
  EXPECT_EQ(row.end - row.start, 1u);
  EXPECT_EQ(d.paragraphs[0].end - d.paragraphs[0].start, 2u);
}

TEST(Walker, RowOfNestedTableIsWithinTable) {
  auto inner = "<w:tbl><w:tr><w:tc>" + para(run("i")) + "</w:tc></w:tr></w:tbl>";
  auto d = body("<w:tbl><w:tr><w:tc>" + para(run("o")) + inner + para("") +
                "</w:tc></w:tr></w:tbl>");
  // o, i, (empty), outer row end, inner row end
  ASSERT_EQ(d.paragraphs.size(), 5u);
  EXPECT_EQ(d.paragraphs[1].text, "i\r\x07");
  // The outer row's end comes before the inner row's, so records do not follow the nesting order.
  // Only the inner row's end counts as within a table, because its table lies in a cell of another
  // one.
  EXPECT_FALSE(d.paragraphs[3].with_in_table);
  EXPECT_TRUE(d.paragraphs[4].with_in_table);
}

TEST(Walker, PageBreakParagraphBeforeLastItem) {
  auto d = body(para("<w:pPr><w:sectPr><w:titlePg/></w:sectPr></w:pPr>") + para(run("x")));
  ASSERT_EQ(d.paragraphs.size(), 2u);
  // The section's page break takes the place of "\r" and, unlike an ordinary paragraph mark, also
  // stays in the accepted text.
  EXPECT_EQ(d.paragraphs[0].text, "\x0C");
  EXPECT_EQ(d.paragraphs[0].revision_applied_text, "\x0C");
  // As the last item it gets an ordinary paragraph end.
  auto last = body(para("<w:pPr><w:sectPr><w:titlePg/></w:sectPr></w:pPr>"));
  EXPECT_EQ(last.paragraphs[0].text, "\r");
}

TEST(Walker, SpecialCharacters) {
  struct Case {
    std::string content;
    std::string text;
  };
  // Each text is what the content adds before the paragraph mark. The tab stop definition in the
  // paragraph properties adds nothing, as only a tab within a run is a character.
  const Case cases[] = {
      {"<w:r><w:br/></w:r>", "\x0B"},
      {"<w:r><w:br w:type=\"textWrapping\"/></w:r>", "\x0B"},
      {"<w:r><w:br w:type=\"page\"/></w:r>", "\x0C"},
      {"<w:r><w:br w:type=\"column\"/></w:r>", "\x0E"},
      {"<w:r><w:tab/></w:r>", "\t"},
      {"<w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>", ""},
      {"<w:r><w:noBreakHyphen/></w:r>", "\x1E"},
      {"<w:r><w:footnoteReference w:id=\"1\"/></w:r>", "\x02"},
      {"<w:r><w:endnoteReference w:id=\"1\"/></w:r>", "\x02"},
      {"<w:r><w:pict><v:rect o:hr=\"t\"/></w:pict></w:r>", "\x01"},
      {"<w:r><w:drawing/></w:r>", "/"},
  };
  for (const auto& c : cases) {
    auto d = body(para(c.content));
    ASSERT_EQ(d.paragraphs.size(), 1u) << c.content;
    EXPECT_EQ(d.paragraphs[0].text, c.text + "\r") << c.content;
    EXPECT_EQ(d.paragraphs[0].revision_applied_text, c.text) << c.content;
    // These characters stand visibly in the text, in contrast to the objects of the next test,
    // which take up positions but leave no character.
    EXPECT_TRUE(d.paragraphs[0].hidden_ranges.empty()) << c.content;
  }
}

TEST(Walker, HiddenObjects) {
  struct Case {
    std::string content;
    Ranges hidden;
  };
  // A shape type and its shape share one hidden position, and a shape type alone still takes one.
  // A group with one shape takes two. Alternate content takes one in total, whatever its choice
  // and fallback contain.
  const Case cases[] = {
      {run("a") + "<w:r><w:commentReference w:id=\"0\"/></w:r>", {{1, 2}}},
      {"<w:r><w:pict><v:shapetype/><v:shape/></w:pict></w:r>", {{0, 1}}},
      {"<w:r><w:pict><v:shapetype/></w:pict></w:r>", {{0, 1}}},
      {"<w:r><w:pict><v:group><v:shape/></v:group></w:pict></w:r>", {{0, 2}}},
      {run("a") + "<w:r><mc:AlternateContent><mc:Choice>" + para(run("X")) +
           "</mc:Choice><mc:Fallback><w:pict><v:shape/></w:pict></mc:Fallback>"
           "</mc:AlternateContent></w:r>",
       {{1, 2}}},
  };
  for (const auto& c : cases) {
    auto d = body(para(c.content));
    ASSERT_EQ(d.paragraphs.size(), 1u) << c.content;
    EXPECT_EQ(d.paragraphs[0].hidden_ranges, c.hidden) << c.content;
  }
}

TEST(Walker, InlineAndBlockContentControls) {
  auto d = body(para("<w:sdt><w:sdtPr/><w:sdtContent>" + run("abc") + "</w:sdtContent></w:sdt>"));
  ASSERT_EQ(d.paragraphs.size(), 1u);
  EXPECT_EQ(d.paragraphs[0].text, "abc\r");
  // Each edge of an inline control takes a hidden position: 0 for the opening, 1 to 3 for "abc", 4
  // for the closing and 5 for the paragraph mark, which gives the end of 6.
  EXPECT_EQ(d.paragraphs[0].hidden_ranges, (Ranges{{0, 1}, {4, 5}}));
  EXPECT_EQ(d.paragraphs[0].end, 6u);

  auto block = body("<w:sdt><w:sdtContent>" + para(run("x")) + para(run("y")) +
                    "</w:sdtContent></w:sdt>");
  ASSERT_EQ(block.paragraphs.size(), 2u);
  EXPECT_EQ(block.paragraphs[1].text, "y\r");
  // A control around whole paragraphs leaves no hidden edge in this record, unlike one inside a
  // paragraph.
  EXPECT_TRUE(block.paragraphs[1].hidden_ranges.empty());
}

TEST(Walker, TrackedDeletionsAndInsertions) {
  auto d = body(para(run("ab") +
                     "<w:del w:id=\"1\" w:author=\"u\"><w:r><w:delText>x</w:delText></w:r></w:del>"
                     "<w:ins w:id=\"2\" w:author=\"u\"><w:r><w:t>c</w:t></w:r></w:ins>"));
  ASSERT_EQ(d.paragraphs.size(), 1u);
  const auto& p = d.paragraphs[0];
  EXPECT_EQ(p.text, "abxc\r");
  EXPECT_EQ(p.revision_applied_text, "abc");
  ASSERT_EQ(p.deleted_texts.size(), 1u);
  // The deleted "x" stays in the full text and keeps its position after "ab", so the range is {2,
  // 3}. Only the accepted text leaves it out, and the inserted "c" is in both.
  EXPECT_EQ(p.deleted_texts[0].range, (TextRange{2, 3}));
  EXPECT_EQ(p.deleted_texts[0].text, "x");

  auto two = body(para(run("ab") + "<w:del><w:r><w:delText>x</w:delText></w:r></w:del>"
                                   "<w:del><w:r><w:t>y</w:t></w:r></w:del>" + run("c")));
  // Two deletions that touch are merged into one entry, {2, 4} with "xy". The second holds w:t
  // instead of w:delText, so it is the enclosing deletion that counts, not the text element.
  ASSERT_EQ(two.paragraphs[0].deleted_texts.size(), 1u);
  EXPECT_EQ(two.paragraphs[0].deleted_texts[0].range, (TextRange{2, 4}));
  EXPECT_EQ(two.paragraphs[0].deleted_texts[0].text, "xy");
  EXPECT_EQ(two.paragraphs[0].revision_applied_text, "abc");
}

TEST(Walker, DeletedTableRowAndMovedText) {
  auto d = body("<w:tbl><w:tr><w:trPr><w:del w:id=\"1\"/></w:trPr><w:tc>" + para(run("gone")) +
                "</w:tc></w:tr></w:tbl>");
  ASSERT_EQ(d.paragraphs.size(), 2u);
  // The mark in the row's properties deletes the cell's text although the paragraph itself carries
  // no deletion.
  EXPECT_EQ(d.paragraphs[0].revision_applied_text, "");
  EXPECT_EQ(d.paragraphs[0].text, "gone\r\x07");
  ASSERT_EQ(d.paragraphs[0].deleted_texts.size(), 1u);

  // A deletion mark on a table counts for its own cells, not for those of a nested table.
  auto inner = "<w:tbl><w:tr><w:tc>" + para(run("kept")) + "</w:tc></w:tr></w:tbl>";
  auto nested = body("<w:tbl><w:tblPr><w:del w:id=\"2\"/></w:tblPr><w:tr><w:tc>" + para(run("out")) +
                     inner + para("") + "</w:tc></w:tr></w:tbl>");
  // The five records are "out", "kept", the empty paragraph and two row ends, so index 1 is the
  // cell of the nested table.
  ASSERT_EQ(nested.paragraphs.size(), 5u);
  EXPECT_EQ(nested.paragraphs[0].revision_applied_text, "");
  EXPECT_EQ(nested.paragraphs[1].revision_applied_text, "kept");

  // Moved-from text counts as text unless it lies in a deletion.
  auto moved = body(para("<w:moveFrom w:id=\"1\">" + run("m") + "</w:moveFrom><w:moveTo w:id=\"2\">" +
                         run("n") + "</w:moveTo>"));
  EXPECT_EQ(moved.paragraphs[0].revision_applied_text, "mn");
  EXPECT_TRUE(moved.paragraphs[0].deleted_texts.empty());
}

TEST(Walker, DeletedParagraphMarksJoinAcceptedText) {
  auto del_mark = "<w:pPr><w:rPr><w:del w:id=\"9\"/></w:rPr></w:pPr>";
  auto d = body(para(std::string(del_mark) + run("A")) + para(run("B")));
  ASSERT_EQ(d.paragraphs.size(), 2u);
  EXPECT_EQ(d.paragraphs[0].text, "A\r");
  // A deleted mark means the paragraph runs on into the next once changes are accepted. The first
  // record collects the joined text and the following one is emptied, while the full texts stay
  // separate.
  EXPECT_EQ(d.paragraphs[0].revision_applied_text, "AB");
  EXPECT_EQ(d.paragraphs[1].revision_applied_text, "");

  // A wholly deleted paragraph with a deleted mark does not break the join.
  auto deleted_whole = std::string(del_mark) + "<w:del><w:r><w:delText>x</w:delText></w:r></w:del>";
  auto j = body(para(std::string(del_mark) + run("A")) + para(deleted_whole) + para(run("C")));
  ASSERT_EQ(j.paragraphs.size(), 3u);
  EXPECT_EQ(j.paragraphs[0].revision_applied_text, "AC");
  EXPECT_EQ(j.paragraphs[2].revision_applied_text, "");

  // Leading records without an anchor keep their own accepted text.
  auto lead = body(para(deleted_whole) + para(std::string(del_mark) + run("B")) + para(run("C")));
  // The first paragraph has a deleted mark but no text left to anchor a join, so the joining
  // starts at "B", which takes in "C".
  ASSERT_EQ(lead.paragraphs.size(), 3u);
  EXPECT_EQ(lead.paragraphs[0].revision_applied_text, "");
  EXPECT_EQ(lead.paragraphs[1].revision_applied_text, "BC");
  EXPECT_EQ(lead.paragraphs[2].revision_applied_text, "");
}

TEST(Walker, ParaIds) {
  struct Case {
    std::string_view text;
    std::optional<std::int32_t> id;
  };
  // The limit is on the value, not on the number of digits: nine digits reading 1 pass, while
  // 100000000 needs a 33rd bit and fails. Values from 80000000 up wrap into the negative range, so
  // FFFFFFFF gives -1. A plus sign is accepted, but a minus sign, a blank or a sign without digits
  // is not.
  const Case cases[] = {{"+1A", 26},        {"1G", std::nullopt}, {"-1", std::nullopt},
                        {"000000001", 1},   {"100000000", std::nullopt},
                        {"80000000", INT32_MIN}, {"FFFFFFFF", -1}, {"", std::nullopt},
                        {"+", std::nullopt}, {" 1", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_para_id(c.text), c.id) << c.text;
  auto d = body(para(run("x"), " w14:paraId=\"7FFFFFFF\""));
  EXPECT_EQ(d.paragraphs[0].para_id, INT32_MAX);
}

TEST(Walker, ClassifyFieldCode) {
  struct Case {
    std::string_view code;
    FieldKind kind;
  };
  // Case and leading blanks, including the ideographic space U+3000, do not matter, but what
  // follows the keyword does. TOC and EQ may end the code, whereas HYPERLINK needs a blank after
  // it. A tab will do after HYPERLINK but not after EQ.
  const Case cases[] = {
      {"  toc \\o", FieldKind::Toc},          {"TOC", FieldKind::Toc},
      {"TOCX", FieldKind::OtherField},         {"hyperlink\t\"x\"", FieldKind::Hyperlink},
      {"HYPERLINK", FieldKind::OtherField},    {"eq", FieldKind::Eq},
      {"EQ \\o", FieldKind::Eq},               {"EQ\t\\o", FieldKind::OtherField},
      {"E", FieldKind::OtherField},            {" PAGE ", FieldKind::OtherField},
      {"\xE3\x80\x80TOC \\h", FieldKind::Toc},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_field_code(c.code), c.kind) << c.code;
}

TEST(Walker, ComplexFieldHidesCodeAndMarks) {
  auto d = body(para(fld("begin") + instr(" PAGE ") + fld("separate") + run("3") + fld("end")));
  ASSERT_EQ(d.paragraphs.size(), 1u);
  const auto& p = d.paragraphs[0];
  EXPECT_EQ(p.text, "3\r");
  // The begin mark (1), " PAGE " (6) and the separate mark (1) fill 0 to 8. The result "3" is at
  // 8, the end mark at 9 and the paragraph mark at 10.
  EXPECT_EQ(p.hidden_ranges, (Ranges{{0, 8}, {9, 10}}));
  EXPECT_EQ(p.end, 11u);

  auto eq = body(para(fld("begin") + instr(" EQ \\o(a,b) ") + fld("separate") + run("r") + fld("end")));
  // An EQ field leaves a "\x15" after its result, where the PAGE field's end adds no character. It
  // belongs to the accepted text as well.
  EXPECT_EQ(eq.paragraphs[0].text, "r\x15\r");
  EXPECT_EQ(eq.paragraphs[0].revision_applied_text, "r\x15");
}

TEST(Walker, TocFieldAcrossParagraphs) {
  auto d = body(para(fld("begin") + instr("TOC \\o") + fld("separate") + run("A")) + para(run("B")) +
                para(run("C") + fld("end")));
  ASSERT_EQ(d.paragraphs.size(), 3u);
  // The begin mark takes position 0 without being hidden; the six units of code and the separate
  // mark then fill 1 to 8.
  EXPECT_EQ(d.paragraphs[0].hidden_ranges, (Ranges{{1, 8}}));
  EXPECT_EQ(d.paragraphs[0].end, 10u);
  EXPECT_EQ(d.paragraphs[1].start, 10u);
  EXPECT_EQ(d.paragraphs[2].start, 12u);
  // The range runs in document positions from the first result character at 8 to just after "C" at
  // 12, so it spans all three paragraphs and the paragraph marks between them.
  EXPECT_EQ(d.toc_ranges, (Ranges{{8, 13}}));
}

TEST(Walker, TocFieldInOneParagraph) {
  // A closed top-level TOC field: its begin takes a position without a hidden range.
  auto d = body(para(fld("begin") + instr("TOC \\o") + fld("separate") + run("A") + fld("end")));
  ASSERT_EQ(d.paragraphs.size(), 1u);
  EXPECT_EQ(d.paragraphs[0].hidden_ranges, (Ranges{{1, 8}}));
  // The begin (1), the hidden part (7), "A" (1) and the paragraph mark (1) already make 10, so the
  // closing mark of this field takes no position, unlike that of a PAGE field.
  EXPECT_EQ(d.paragraphs[0].end, 10u);
  EXPECT_EQ(d.toc_ranges, (Ranges{{8, 9}}));

  // The code may come in pieces; a separate mark right after the code in its run adds one
  // more hidden position.
  auto split = body(para(fld("begin") + instr("TOC") +
                         "<w:r><w:instrText xml:space=\"preserve\"> \\o</w:instrText>"
                         "<w:fldChar w:fldCharType=\"separate\"/></w:r>" + run("A") + fld("end")));
  ASSERT_EQ(split.paragraphs.size(), 1u);
  EXPECT_EQ(split.paragraphs[0].hidden_ranges, (Ranges{{1, 9}}));
  EXPECT_EQ(split.toc_ranges, (Ranges{{9, 10}}));

  // The kind is settled by the first piece of code: a blank first piece makes it another
  // field, although the begin mark was counted as a table of contents.
  auto blank = body(para(fld("begin") + instr("  ") + instr("TOC") + fld("separate") + run("A") + fld("end")));
  EXPECT_EQ(blank.paragraphs[0].hidden_ranges, (Ranges{{1, 7}, {8, 9}}));
  EXPECT_TRUE(blank.toc_ranges.empty());

  // Not a TOC: the begin is hidden.
  auto other = body(para(fld("begin") + instr("TOCX") + fld("separate") + run("A") + fld("end")));
  // The begin (1), "TOCX" (4) and the separate mark (1) give {0, 6}. With "A" at 6, the end mark
  // is hidden at 7.
  EXPECT_EQ(other.paragraphs[0].hidden_ranges, (Ranges{{0, 6}, {7, 8}}));
  EXPECT_TRUE(other.toc_ranges.empty());
}

TEST(Walker, FieldBeginOnlyParagraphCarriesBegin) {
  // The begin stands alone; the next paragraph holds code, result and end.
  std::string rest = instr(" PAGE ") + fld("separate") + run("5") + fld("end");
  auto d = body(para(fld("begin"), " w14:paraId=\"0000000A\"") + para(rest, " w14:paraId=\"0000000A\""));
  // The paragraph with the lone begin gives no record of its own, so only the second paragraph is
  // left.
  ASSERT_EQ(d.paragraphs.size(), 1u);
  const auto& p = d.paragraphs[0];
  EXPECT_EQ(p.para_id, 10);
  // Without blank lines in run properties the carried begin becomes a space.
  EXPECT_EQ(p.text, " 5\r");
  EXPECT_EQ(p.hidden_ranges, (Ranges{{1, 10}, {11, 12}}));
  EXPECT_EQ(p.end, 13u);

  // With a blank line in some run properties the begin is only counted.
  std::string blank = "<w:r><w:rPr>\n\n</w:rPr><w:t>z</w:t></w:r>";
  // The blank line is in the last paragraph yet changes the first record, so the choice cannot
  // rest on the paragraphs walked so far.
  auto b = body(para(fld("begin")) + para(rest) + para(blank));
  ASSERT_EQ(b.paragraphs.size(), 2u);
  EXPECT_EQ(b.paragraphs[0].text, "5\r");
  EXPECT_EQ(b.paragraphs[0].hidden_ranges, (Ranges{{1, 9}, {10, 11}}));
  // Without the space the record ends one position earlier than in the case above, 12 instead of
  // 13, and the hidden ranges after it move along.
  EXPECT_EQ(b.paragraphs[0].end, 12u);

  // Of several begin-only paragraphs the last one's id is used, also when absent.
  auto ids = body(para(fld("begin"), " w14:paraId=\"00000001\"") + para(fld("begin")) +
                  para(rest + fld("end"), " w14:paraId=\"00000003\""));
  ASSERT_EQ(ids.paragraphs.size(), 1u);
  EXPECT_FALSE(ids.paragraphs[0].para_id.has_value());
}

// Each case is a document with a single paragraph, so the hidden ranges and the end both count
// from 0.
struct HyperlinkCase {
  std::string name;
  std::string paragraph;
  std::string text;
  Ranges hidden;
  std::uint32_t end;
};

TEST(Walker, Hyperlinks) {
  const std::string link = "<w:r><w:t>abc</w:t></w:r></w:hyperlink>";
  // The first hidden range covers the marks and the field code made up for the link, so its length
  // follows the attributes. Setting w:history shortens it by 3, from 23 to 20 for the target and
  // from 26 to 23 for the anchor.
  const HyperlinkCase cases[] = {
      {"target", "<w:hyperlink r:id=\"rId5\">" + link, "abc\r", {{0, 23}, {26, 27}}, 28},
      {"history", "<w:hyperlink r:id=\"rId5\" w:history=\"1\">" + link, "abc\r", {{0, 20}, {23, 24}}, 25},
      {"mirrored", run("x") + "<w:hyperlink r:id=\"rId5\">" + link,
       "x" + std::string(20, ' ') + "abc\r", {{1, 24}, {27, 28}}, 29},
      {"anchor", "<w:hyperlink w:anchor=\"_Toc1\" w:history=\"1\">" + link, "abc\r", {{0, 23}, {26, 27}}, 28},
      {"anchor without history", "<w:hyperlink w:anchor=\"_Toc1\">" + link, "abc\r", {{0, 26}, {29, 30}}, 31},
      {"frame", "<w:hyperlink r:id=\"rId5\" w:tgtFrame=\"_blank\">" + link, "abc\r",
       {{0, 32}, {35, 36}}, 37},
      {"unknown id", "<w:hyperlink r:id=\"rId9\">" + link, "abc\r", {{0, 15}, {18, 19}}, 20},
  };
  for (const auto& c : cases) {
    // Only rId5 has a relationship. The case with rId9 therefore finds no target, but still gets
    // its marks and a shorter code.
    auto d = must_parse(package_xml(test::document_xml(para(c.paragraph)), {}, {},
                                    rels_xml("rId5", "a.htm")));
    ASSERT_EQ(d.paragraphs.size(), 1u) << c.name;
    // In the mirrored case text precedes the link, and 20 spaces appear for its code. They take no
    // positions beyond the hidden ones: "x" (1), the hidden part (23), "abc" (3), the closing mark
    // (1) and the paragraph mark (1) make 29.
    EXPECT_EQ(d.paragraphs[0].text, c.text) << c.name;
    EXPECT_EQ(d.paragraphs[0].hidden_ranges, c.hidden) << c.name;
    EXPECT_EQ(d.paragraphs[0].end, c.end) << c.name;
  }
}

TEST(Walker, HyperlinkInsideAFieldResult) {
  // The hyperlink field's result holds a w:hyperlink; the paragraph began outside a field,
  // so the hyperlink rule applies with the field open.
  auto d = body(para(fld("begin") + instr(" HYPERLINK \\l \"x\" ") + fld("separate") +
                     "<w:hyperlink w:anchor=\"x\"><w:r><w:t>go</w:t></w:r></w:hyperlink>" +
                     fld("end")));
  ASSERT_EQ(d.paragraphs.size(), 1u);
  EXPECT_EQ(d.paragraphs[0].text, "go\r");
  EXPECT_EQ(d.paragraphs[0].revision_applied_text, "go");
  // begin, code (18), separate (2), the hyperlink's mark, its code 'HYPERLINK \\l "x"' (16)
  // and two marks; after "go" two end marks and the field's end.
  EXPECT_EQ(d.paragraphs[0].hidden_ranges, (Ranges{{0, 40}, {42, 45}}));
  // The hidden 40, "go" (2), the three closing positions and the paragraph mark add up to 46.
  EXPECT_EQ(d.paragraphs[0].end, 46u);
}

TEST(Walker, HyperlinkInParagraphThatBeganInsideAField) {
  // The field begins in the first paragraph; in the second, which begins inside it and
  // holds field marks, the hyperlink is a plain container.
  auto d = body(para(fld("begin") + instr(" HYPERLINK \\l \"x\" ")) +
                para(fld("separate") + "<w:hyperlink w:anchor=\"x\"><w:r><w:t>go</w:t></w:r></w:hyperlink>" +
                     fld("end")));
  ASSERT_EQ(d.paragraphs.size(), 2u);
  EXPECT_EQ(d.paragraphs[0].text, "\r");
  // The begin holds position 0 unhidden, since its field is still open when the paragraph ends.
  // The 18 units of code fill 1 to 19, and the paragraph mark is at 19.
  EXPECT_EQ(d.paragraphs[0].hidden_ranges, (Ranges{{1, 19}}));
  EXPECT_EQ(d.paragraphs[0].end, 20u);
  EXPECT_EQ(d.paragraphs[1].text, "go\r");
  // Hidden ranges count from the paragraph's own start, not from the document's. The separate mark
  // of this field takes two positions, "go" is at 2 and 3, and the end mark at 4; the link itself
  // adds nothing.
  EXPECT_EQ(d.paragraphs[1].hidden_ranges, (Ranges{{0, 2}, {4, 5}}));
  EXPECT_EQ(d.paragraphs[1].end - d.paragraphs[1].start, 6u);
}

TEST(Walker, Ruby) {
  auto ruby = "<w:r><w:ruby><w:rubyPr><w:rubyAlign w:val=\"distributeSpace\"/></w:rubyPr>"
              "<w:rt><w:r><w:t>\xE3\x81\x8B\xE3\x82\x93\xE3\x81\x98</w:t></w:r></w:rt>"
              "<w:rubyBase><w:r><w:t>\xE6\xBC\xA2\xE5\xAD\x97</w:t></w:r></w:rubyBase></w:ruby></w:r>";
  auto d = body(para(ruby));
  ASSERT_EQ(d.paragraphs.size(), 1u);
  EXPECT_EQ(d.paragraphs[0].text, "\x15\r");
  // hidden: one mark and the code 'EQ\*jc2 \o\ad(かんじ,漢字)' of 21 units
  EXPECT_EQ(d.paragraphs[0].hidden_ranges, (Ranges{{0, 22}}));
  // Lengths count characters, not bytes, so each kana or kanji is one unit despite its three UTF-8
  // bytes. After the hidden 22 come "\x15" and the paragraph mark.
  EXPECT_EQ(d.paragraphs[0].end, 24u);

  // With an earlier hidden text a space precedes the code; hps values are listed.
  auto sized = "<w:r><w:ruby><w:rubyPr><w:hps w:val=\"10\"/></w:rubyPr>"
               "<w:rt><w:r><w:t>a</w:t></w:r></w:rt><w:rubyBase><w:r><w:t>b</w:t></w:r></w:rubyBase>"
               "</w:ruby></w:r>";
  auto s = body(para("<w:fldSimple w:instr=\"PAGE\"><w:r><w:t>1</w:t></w:r></w:fldSimple>" +
                     std::string(sized)));
  // fldSimple: {0,6} (mark, code, mark), "1", {7,8}; ruby: mark, " ", 'EQ\* \* hps10 \o\ad(a,b)' (24)
  EXPECT_EQ(s.paragraphs[0].text, "1\x15\r");
  // The field's closing mark at 7 touches the ruby's hidden part, so both merge into one range: 8
  // plus a mark, a space and 24 units of code gives 34.
  EXPECT_EQ(s.paragraphs[0].hidden_ranges, (Ranges{{0, 6}, {7, 34}}));
}

TEST(Walker, TableInsideParagraph) {
  auto d = body(para(run("A") + "<w:r><w:drawing><w:txbxContent><w:tbl><w:tr w14:paraId=\"00000009\"><w:tc>" +
                         para(run("B"), " w14:paraId=\"00000002\"") +
                         "</w:tc></w:tr></w:tbl></w:txbxContent></w:drawing></w:r>",
                     " w14:paraId=\"00000001\""));
  ASSERT_EQ(d.paragraphs.size(), 3u);
  EXPECT_EQ(d.paragraphs[0].text, "B\r\x07");
  EXPECT_EQ(d.paragraphs[0].para_id, 2);
  // The end of a row inside a text box has empty text instead of "\r\x07", and the row's own id
  // 00000009 is not used.
  EXPECT_EQ(d.paragraphs[1].text, "");
  EXPECT_EQ(d.paragraphs[1].para_id, 1);  // the enclosing paragraph's id
  EXPECT_FALSE(d.paragraphs[1].with_in_table);
  EXPECT_EQ(d.paragraphs[2].para_id, 1);
  // The enclosing paragraph comes last, after the records of its text box. Its text has "/" for
  // the drawing and then repeats the "B" that already has its own record.
  EXPECT_EQ(d.paragraphs[2].text, "A/B\r");
}

TEST(Walker, TextDirection) {
  auto tbl = body("<w:tbl><w:tblPr><w:textDirection w:val=\"tbRl\"/></w:tblPr><w:tr><w:tc><w:tcPr/>" +
                  para(run("a")) + "</w:tc></w:tr></w:tbl>");
  ASSERT_EQ(tbl.paragraphs.size(), 2u);
  EXPECT_EQ(tbl.paragraphs[0].text_direction, TextDirection::TbRl);
  // The row's end finds the table's direction too, since nothing on the way to the table
  // properties stops its search.
  EXPECT_EQ(tbl.paragraphs[1].text_direction, TextDirection::TbRl);

  // A cell direction without a value stops a row's search but not a paragraph's.
  auto noval = body("<w:tbl><w:tblPr><w:textDirection w:val=\"btLr\"/></w:tblPr><w:tr><w:tc><w:tcPr>"
                    "<w:textDirection/></w:tcPr><w:tbl><w:tr><w:tc>" + para(run("a")) +
                    "</w:tc></w:tr></w:tbl>" + para("") + "</w:tc></w:tr></w:tbl>");
  ASSERT_EQ(noval.paragraphs.size(), 4u);
  // The search goes past the inner table and the cell direction without a value, up to the outer
  // table's "btLr".
  EXPECT_EQ(noval.paragraphs[0].text_direction, TextDirection::BtLr);
  EXPECT_EQ(noval.paragraphs[2].text_direction, TextDirection::BtLr);  // outer row
  EXPECT_EQ(noval.paragraphs[3].text_direction, std::nullopt);         // inner row

  auto own = body(para("<w:pPr><w:textDirection w:val=\"tb\"/></w:pPr>" + run("a")));
  EXPECT_EQ(own.paragraphs[0].text_direction, TextDirection::LrTb);

  auto sect = body(para(run("a")) + "<w:sectPr><w:textDirection w:val=\"tbRlV\"/></w:sectPr>");
  // With no direction on the paragraph, the section's applies, although its properties come after
  // the paragraph in the body.
  EXPECT_EQ(sect.paragraphs[0].text_direction, TextDirection::TbRlV);

  auto none = body(para(run("a")));
  EXPECT_EQ(none.paragraphs[0].text_direction, std::nullopt);
}

TEST(Walker, ParagraphPropertiesAndIndent) {
  auto d = body(para("<w:pPr><w:pStyle w:val=\"S\"/><w:ind w:left=\"720\" w:hanging=\"360\"/>"
                     "<w:pPrChange><w:pPr><w:ind w:right=\"100\" w:firstLine=\"420\"/></w:pPr>"
                     "</w:pPrChange></w:pPr>" + run("a")));
  ASSERT_TRUE(d.paragraphs[0].indent.has_value());
  const Indent& in = *d.paragraphs[0].indent;
  // Both w:ind elements count, the one in the tracked property change included, and they combine
  // attribute by attribute. The start of 720 survives from the first, the end comes from the
  // second, and the later first-line indent replaces the hanging one.
  EXPECT_EQ(in.start, 720);
  EXPECT_EQ(in.end, 100);
  ASSERT_TRUE(in.special.has_value());
  EXPECT_EQ(in.special->kind, SpecialIndentKind::FirstLine);
  EXPECT_EQ(in.special->value, 420);

  struct Case {
    std::string ind;
    std::optional<Indent> expected;
  };
  // Hanging wins over first line, even when it is given only in characters. Blanks around a number
  // are accepted. An unreadable w:start still shuts out w:left, so "840.5" beside 720 gives no
  // indent at all.
  const Case cases[] = {
      {"w:firstLine=\"420\" w:hangingChars=\"100\"",
       Indent{{}, {}, {}, {}, SpecialIndent{SpecialIndentKind::Hanging, {}, 100}}},
      {"w:firstLineChars=\"200\"", Indent{{}, {}, {}, {}, SpecialIndent{SpecialIndentKind::FirstLine, {}, 200}}},
      {"w:start=\" 840 \"", Indent{840, {}, {}, {}, {}}},
      {"w:start=\"840.5\" w:left=\"720\"", std::nullopt},
      {"w:left=\"abc\"", std::nullopt},
      {"w:leftChars=\"-100\" w:end=\"5\"", Indent{{}, -100, 5, {}, {}}},
  };
  for (const auto& c : cases) {
    auto p = body(para("<w:pPr><w:ind " + c.ind + "/></w:pPr>" + run("a")));
    EXPECT_EQ(p.paragraphs[0].indent, c.expected) << c.ind;
  }
}

TEST(Walker, AlternateContentParagraphsGiveNoRecords) {
  auto d = body(para(run("A") + "<w:r><mc:AlternateContent><mc:Choice>"
                     "<w:drawing><w:txbxContent>" + para(run("X")) +
                     "</w:txbxContent></w:drawing></mc:Choice></mc:AlternateContent></w:r>"));
  ASSERT_EQ(d.paragraphs.size(), 1u);
  EXPECT_EQ(d.paragraphs[0].text, "A\r");
  // The whole alternate content shrinks to one hidden position. Its drawing gives no "/" and its
  // text box no record, in contrast to a drawing placed directly in a run.
  EXPECT_EQ(d.paragraphs[0].hidden_ranges, (Ranges{{1, 2}}));
}

}  // namespace
}  // namespace ooxml_parser
