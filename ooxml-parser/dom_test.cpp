#include "ooxml-parser/dom.hpp"

#include <gtest/gtest.h>

namespace ooxml_parser::dom {
namespace {

TEST(Dom, NamespacesTagsAndSourceRanges) {
  std::string xml =
      "<x:document xmlns:x=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<x:body><x:p val=\"1\" rsid=\"2\"/><x:p>t&amp;u<!--c--></x:p></x:body></x:document>";
  std::string err;
  auto d = Document::parse(xml, err);
  ASSERT_TRUE(d) << err;
  std::uint32_t body = 2;
  ASSERT_TRUE(d->is(1, Tag::W_document));
  ASSERT_TRUE(d->is(body, Tag::W_body));
  std::uint32_t p1 = d->first_child(body);
  EXPECT_TRUE(d->is(p1, Tag::W_p));
  EXPECT_EQ(xml.substr(d->src_begin(p1), d->src_end(p1) - d->src_begin(p1)), "<x:p val=\"1\" rsid=\"2\"/>");
  EXPECT_EQ(d->attr(p1, Ns::None, "val"), "1");
  EXPECT_EQ(d->attr(p1, Ns::None, "rsid"), std::nullopt);  // never read, not kept
  std::uint32_t p2 = d->next_sibling(p1);
  EXPECT_EQ(xml.substr(d->src_begin(p2), d->src_end(p2) - d->src_begin(p2)),
            "<x:p>t&amp;u<!--c--></x:p>");
  EXPECT_EQ(d->text(p2), "t&u");
  EXPECT_EQ(d->node(p2 + 2).type, NodeType::Comment);
  EXPECT_EQ(d->end(1), d->size());
}

TEST(Dom, TextIsReadAsUtf8WhateverTheDeclaration) {
  std::string err;
  auto d = Document::parse("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a>\xE7\x94\xB2</a>", err);
  ASSERT_TRUE(d) << err;
  EXPECT_EQ(d->text(1), "\xE7\x94\xB2");
}

TEST(Dom, RefusesDoctypeEntitiesAndDeepNesting) {
  std::string err;
  EXPECT_FALSE(Document::parse("<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", err));
  EXPECT_NE(err.find("document type declaration"), std::string::npos) << err;
  EXPECT_FALSE(Document::parse("<a>&undefined;</a>", err));
  EXPECT_FALSE(Document::parse("", err));
  EXPECT_FALSE(Document::parse("<a><b></a>", err));
  EXPECT_NE(err.find("line 1"), std::string::npos) << err;

  std::string deep;
  for (std::uint32_t i = 0; i < kMaxDepth + 5; ++i) deep += "<a>";
  for (std::uint32_t i = 0; i < kMaxDepth + 5; ++i) deep += "</a>";
  EXPECT_FALSE(Document::parse(deep, err));
  EXPECT_NE(err.find("nested deeper"), std::string::npos) << err;

  std::string ok;
  for (std::uint32_t i = 0; i < kMaxDepth; ++i) ok += "<a>";
  for (std::uint32_t i = 0; i < kMaxDepth; ++i) ok += "</a>";
  EXPECT_TRUE(Document::parse(ok, err)) << err;
}

}  // namespace
}  // namespace ooxml_parser::dom
