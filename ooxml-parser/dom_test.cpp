/*
 * Checks how XML text becomes a tree of numbered nodes, and which texts are refused with which
 * message. The first three tests go through Document::parse and look at tags, attributes, text,
 * source ranges and limits. The last two split inputs by whether detail::scan takes them: texts it
 * takes must give the same tree as detail::parse_with_expat, and texts it declines must still read
 * or fail through Document::parse. ASSERT_TRUE guards a result before it is dereferenced, since it
 * leaves the test on failure, while EXPECT lets the remaining checks run.
 */
#include "ooxml-parser/dom.hpp"

#include <gtest/gtest.h>

#include "ooxml-parser/dom_build.hpp"

namespace ooxml_parser::dom {
namespace {

TEST(Dom, NamespacesTagsAndSourceRanges) {
  std::string xml =
      "<x:document xmlns:x=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<x:body><x:p val=\"1\" rsid=\"2\"/><x:p>t&amp;u<!--c--></x:p></x:body></x:document>";
  auto d = Document::parse(xml);
  ASSERT_TRUE(d) << d.error();
  // Nodes are numbered in document order: the root element is 1 and, with no text between the
  // tags, its first child is 2. Adding white space between the tags would shift these numbers.
  std::uint32_t body = 2;
  ASSERT_TRUE(d->is(1, Tag::W_document));
  ASSERT_TRUE(d->is(body, Tag::W_body));
  std::uint32_t p1 = d->first_child(body);
  EXPECT_TRUE(d->is(p1, Tag::W_p));
  // src_begin and src_end form a half-open range of byte offsets into the input, so their
  // difference is the length of the element with its tags.
  EXPECT_EQ(xml.substr(d->src_begin(p1), d->src_end(p1) - d->src_begin(p1)), "<x:p val=\"1\" rsid=\"2\"/>");
  EXPECT_EQ(d->attr(p1, Ns::None, "val"), "1");
  EXPECT_EQ(d->attr(p1, Ns::None, "rsid"), std::nullopt);  // never read, not kept
  std::uint32_t p2 = d->next_sibling(p1);
  EXPECT_EQ(xml.substr(d->src_begin(p2), d->src_end(p2) - d->src_begin(p2)),
            "<x:p>t&amp;u<!--c--></x:p>");
  // The source range keeps the raw markup, while text() gives the decoded characters and leaves
  // the comment out.
  EXPECT_EQ(d->text(p2), "t&u");
  // The text around &amp; is one node at p2 + 1, not three, which puts the comment at p2 + 2.
  EXPECT_EQ(d->node(p2 + 2).type, NodeType::Comment);
  // end() is one past the last node of a subtree, so for the root it equals the node count.
  EXPECT_EQ(d->end(1), d->size());
}

TEST(Dom, TextIsReadAsUtf8WhateverTheDeclaration) {
  auto d = Document::parse("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\xE7\x94\xB2</a>");
  ASSERT_TRUE(d) << d.error();
  // The three bytes are one UTF-8 character, U+7532, and come back unchanged. The declaration
  // takes no node number, so the element is still 1.
  EXPECT_EQ(d->text(1), "\xE7\x94\xB2");
}

TEST(Dom, RefusesDoctypeEntitiesAndDeepNesting) {
  // The error of a text that reads, or "(read)".
  auto error_of = [](std::string_view text) {
    auto d = Document::parse(text);
    // The error is moved out only on the failed branch, where d is not used again.
    return d ? std::string("(read)") : std::move(d).error();
  };
  // The entity is properly defined here, so it is the DOCTYPE itself that causes the refusal.
  std::string err = error_of("<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>");
  EXPECT_NE(err.find("document type declaration"), std::string::npos) << err;
  EXPECT_FALSE(Document::parse("<a>&undefined;</a>"));
  EXPECT_FALSE(Document::parse(""));
  err = error_of("<a><b></a>");
  EXPECT_NE(err.find("line 1"), std::string::npos) << err;

  // Tags are balanced, so depth is the only thing that can fail here. The second text, at exactly
  // kMaxDepth, shows that the limit itself is still allowed.
  std::string deep;
  for (std::uint32_t i = 0; i < kMaxDepth + 5; ++i) deep += "<a>";
  for (std::uint32_t i = 0; i < kMaxDepth + 5; ++i) deep += "</a>";
  err = error_of(deep);
  EXPECT_NE(err.find("nested deeper"), std::string::npos) << err;

  std::string ok;
  for (std::uint32_t i = 0; i < kMaxDepth; ++i) ok += "<a>";
  for (std::uint32_t i = 0; i < kMaxDepth; ++i) ok += "</a>";
  EXPECT_EQ(error_of(ok), "(read)");
}

// Texts our scanner reads itself: each gives the tree expat builds.
TEST(Dom, ScannerBuildsTheTreeExpatBuilds) {
  const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  // By XML's rules the second case gives b the value "x y z w", because \r\n counts as one line
  // end and so becomes one space. The byte case holds U+0080, U+FDD0, U+1FFFE and U+007F, all
  // legal in XML, and "]]]" is legal because no ">" follows it.
  const std::string cases[] = {
      "<a>x\r\ny\rz</a>",                       // line ends read as one line feed
      "<a b='x\r\ny\tz\nw' c=\"'\" d='\"'/>",  // white space in values reads as spaces
      "<a b='&#13;&#10;&#9;'>&#13;&#10;</a>",      // character references are not turned
      "<a>&amp;&lt;&gt;&quot;&apos;&#x41;&#65;&#0065;&#x10FFFF;</a>",
      "<a>t<![CDATA[<x>&amp;\r\n]]>u<![CDATA[]]></a>",  // CDATA joins the text around it
      "<a>t<!--c\r\nd-->u<?pi data?>v</a>",     // comments and PIs split texts
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<!--c--><?mso x?>\n<a/>\n<!--e-->",
      "<a>\xC2\x80\xEF\xB7\x90\xF0\x9F\xBF\xBE\x7F]]]</a>",
      "<a  xmlns='urn:x' ><b xmlns=''><c/></b ></a >",
      "<x:document xmlns:x='" + w + "'><x:body><x:p x:val='1' id='2' xml:space='preserve'/></x:body></x:document>",
      "<w:t xmlns:w='" + w + "'><w:p xmlns:w='urn:other'/><w:p/></w:t>",  // rebinding ends with its element
      "<p:a xmlns:p='" + w + "'><p:b xmlns:p='urn:o'/><p:b/></p:a>",    // and with an empty element
  };
  for (const auto& text : cases) {
    // The scanner is called directly because Document::parse would hide a decline by handing the
    // text to expat.
    auto scanned = detail::scan(text);
    ASSERT_TRUE(scanned) << text;
    auto reference = detail::parse_with_expat(text);
    ASSERT_TRUE(reference) << text << ": " << reference.error();
    EXPECT_TRUE(same_tree(*scanned, *reference)) << text;
  }
}

// Texts the scanner declines go to expat: the malformed ones fail with expat's
// message and position, the exotic well-formed ones read as before.
TEST(Dom, DeclinedTextsReadOrFailAsExpatSays) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  // Columns count from 1: in "<a>]]></a>" the offending ">" is at offset 5, so column 6. Errors
  // that depend on namespaces, such as p:x and q:x both meaning urn:a, are reported at the start
  // of the tag instead. In new cases, a \x escape swallows every hex digit after it, so the next
  // character must not be one.
  const Case cases[] = {
      {"<a>]]></a>", "not well-formed (invalid token) at line 1, column 6"},
      {"<a b='1'c='2'/>", "not well-formed (invalid token) at line 1, column 9"},
      {"<a b='1' b='2'/>", "duplicate attribute at line 1, column 10"},
      {"<a xmlns:p='urn:a' xmlns:q='urn:a' p:x='1' q:x='2'/>", "duplicate attribute at line 1, column 1"},
      {"<a xmlns:p='' />", "must not undeclare prefix at line 1, column 1"},
      {"<p:a/>", "unbound prefix at line 1, column 1"},
      {"<a>&#xFFFE;</a>", "reference to invalid character number at line 1, column 4"},
      {"<a>&#0;</a>", "reference to invalid character number at line 1, column 4"},
      {"<a>&e;</a>", "undefined entity at line 1, column 4"},
      {"<a><!-- a -- b --></a>", "not well-formed (invalid token) at line 1, column 13"},
      {"<a>x</a>y", "junk after document element at line 1, column 9"},
      {"<a>\x01</a>", "not well-formed (invalid token) at line 1, column 4"},
      {"<a>\xC3\x28</a>", "not well-formed (invalid token) at line 1, column 4"},
      {"<a>\xED\xA0\x80</a>", "not well-formed (invalid token) at line 1, column 4"},
      {"<a>\xEF\xBF\xBE</a>", "not well-formed (invalid token) at line 1, column 4"},
      {"<a b='<'/>", "not well-formed (invalid token) at line 1, column 7"},
      {"<a><b></a>", "mismatched tag at line 1, column 9"},
      {"<a>", "no element found at line 1, column 4"},
      {"<!DOCTYPE a><a/>", "document type declaration is not allowed at line 1, column 12"},
      {"<a x:b='1' b='2'/>", "unbound prefix at line 1, column 1"},
      {"\xEF\xBB\xBF<a/>", ""},                         // a byte order mark
      {"<a\xC3\xA9 b\xC3\xA9='1'>x</a\xC3\xA9>", ""},  // names outside ASCII
      {"<a xmlns:xml='http://www.w3.org/XML/1998/namespace'/>", ""},
      {"<?xml version='1.0' encoding='Shift_JIS'?><a/>", ""},
      {"<?xml version=\"1.0\" encoding?><a/>", "XML declaration not well-formed at line 1, column 29"},
      {"<?xml version=\"1.0\" standalone='maybe'?><a/>", "XML declaration not well-formed at line 1, column 33"},
  };
  for (const auto& c : cases) {
    // This holds for the well-formed cases too. If the scanner learns to read one of them, that
    // case belongs in the test above.
    EXPECT_FALSE(detail::scan(c.text)) << c.text;
    auto d = Document::parse(c.text);
    EXPECT_EQ(d.ok(), c.error.empty()) << c.text;
    // The check before this does not stop the loop, so !d is still needed to keep error() from
    // being called on a text that unexpectedly reads.
    if (!c.error.empty() && !d) {
      EXPECT_EQ(d.error(), c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace ooxml_parser::dom
