// Helpers shared by the reader's tests.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ooxml-parser/parse.hpp"

namespace ooxml_parser::test {

// Starts with a space because document_xml appends it straight after the tag name. Test fragments
// can use these prefixes without declaring them.
inline constexpr std::string_view kNamespaces =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\""
    " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:v=\"urn:schemas-microsoft-com:vml\""
    " xmlns:o=\"urn:schemas-microsoft-com:office:office\"";

// A main document part around the given body content.
inline std::string document_xml(std::string_view body) {
  std::string s = "<w:document";
  s += kNamespaces;
  s += "><w:body>";
  s += body;
  s += "</w:body></w:document>";
  return s;
}

// A Flat OPC package with the given parts (empty texts are left out).
inline std::string package_xml(std::string_view document, std::string_view numbering = {},
                               std::string_view styles = {}, std::string_view rels = {}) {
  std::string s =
      "<?xml version=\"1.0\"?><pkg:package "
      "xmlns:pkg=\"http://schemas.microsoft.com/office/2006/xmlPackage\">";
  // The part's XML is pasted in unescaped, so it must be a bare root element: an XML declaration
  // is not allowed in the middle of a document.
  auto part = [&](std::string_view name, std::string_view xml) {
    if (xml.empty()) return;
    s += "<pkg:part pkg:name=\"";
    s += name;
    s += "\" pkg:contentType=\"application/xml\"><pkg:xmlData>";
    s += xml;
    s += "</pkg:xmlData></pkg:part>";
  };
  part("/word/document.xml", document);
  part("/word/numbering.xml", numbering);
  part("/word/styles.xml", styles);
  part("/word/_rels/document.xml.rels", rels);
  s += "</pkg:package>";
  return s;
}

// Both arguments go into attribute values as they are, so a target containing an ampersand or a
// quote has to arrive already escaped.
inline std::string rels_xml(std::string_view id, std::string_view target) {
  std::string s =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"";
  s += id;
  s += "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
       "Target=\"";
  s += target;
  s += "\" TargetMode=\"External\"/></Relationships>";
  return s;
}

// On a parse error this records a non-fatal test failure and returns an empty document. The
// calling test goes on, so it should check the number of paragraphs before indexing into them.
inline OoxmlDocument must_parse(std::string_view xml) {
  ParseResult r = parse(xml);
  if (!r.ok()) {
    ADD_FAILURE() << r.error().fmt();
    return {};
  }
  return std::move(r.value());
}

// Takes what stands inside w:body, such as paragraphs and tables, and not a whole document.
inline OoxmlDocument body(std::string_view content) { return must_parse(document_xml(content)); }

}  // namespace ooxml_parser::test
