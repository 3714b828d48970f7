// What the two tree builders share: the name tables and write access to a Document.
//
// Document::parse runs our own XML scanner (dom_scan.cpp) first. The scanner
// accepts only what it fully checks and declines everything else; a declined
// text (a malformed one, a document type declaration, non-ASCII names, ...)
// goes to expat (dom_expat.cpp), which builds the same tree or reports the
// error as the reader always has.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ooxml-parser/dom.hpp"

namespace ooxml_parser::dom::detail {

// The namespace a URI names, Ns::Other for any other URI.
Ns ns_of(std::string_view uri);
// The tag of an element of namespace `ns` with local name `local`.
Tag tag_of(Ns ns, std::string_view local);
// Whether the reader ever asks for an attribute of this local name; others are
// dropped while the tree is built.
bool kept_attribute(std::string_view local);

// Write access to a Document under construction.
struct DocumentWriter {
  static std::vector<Node>& nodes(Document& d) { return d.nodes_; }
  static std::vector<Attr>& attrs(Document& d) { return d.attrs_; }
  static std::string& arena(Document& d) { return d.arena_; }
  // To be called once the nodes are complete.
  static void finish(Document& d) { d.index_kinds(); }
};

// The tree of `text` by our own scanner, or nullopt when the scanner declines
// the text (it then may or may not be well-formed).
std::optional<Document> scan(std::string_view text);

// The tree of `text` by expat, or the error naming the fault and its line and
// column.
platform::Result<Document, std::string> parse_with_expat(std::string_view text);

}  // namespace ooxml_parser::dom::detail
