// The tree builder over expat, for the texts our own scanner declines.
#include <algorithm>
#include <limits>

#include "ooxml-parser/dom_build.hpp"
#include "platform/xml/parser.hpp"

namespace ooxml_parser::dom::detail {
namespace {

std::vector<Node>& nodes(Document& d) { return DocumentWriter::nodes(d); }
std::vector<Attr>& attrs(Document& d) { return DocumentWriter::attrs(d); }
std::string& arena(Document& d) { return DocumentWriter::arena(d); }

// Receives the parser's events and appends to doc. The document node sits at the bottom of open,
// and elements are pushed and popped in pairs above it, so open.back() always names a parent. Once
// error is set, the content handlers return at once and leave the tree as it is.
struct Builder : platform::xml::Handler {
  platform::xml::Parser* parser = nullptr;
  Document doc;
  std::vector<std::uint32_t> open;  // open elements, innermost last
  std::uint32_t last_text = kNone;  // text node that character data may extend
  std::string error;
  std::string last_uri;
  Ns last_ns = Ns::None;

  // The text is under 4 GiB, and the store holds no more than the text.
  std::uint32_t store(const char* s, std::size_t n) {
    const auto off = static_cast<std::uint32_t>(arena(doc).size());
    arena(doc).append(s, n);
    return off;
  }

  void split(std::string_view qname, Ns& ns, std::string_view& local) {
    const auto [uri, name] = platform::xml::split_name(qname);
    local = name;
    if (name.data() == qname.data()) {  // no separator: outside any namespace
      ns = Ns::None;
      return;
    }
    // Remembering the last URI saves the table search when consecutive names share a namespace.
    // last_uri is a copy because uri is only a view.
    if (uri != last_uri) {
      last_uri.assign(uri);
      last_ns = ns_of(uri);
    }
    ns = last_ns;
  }

  std::uint32_t add_node(NodeType type) {
    // Keeps kNone from ever being a valid index.
    if (nodes(doc).size() >= kNone - 1) {
      fail("too many nodes");
      return kNone;
    }
    auto idx = static_cast<std::uint32_t>(nodes(doc).size());
    Node n;
    n.type = type;
    n.parent = open.back();
    // A new node is a leaf; end_element widens the range of an element that gained children.
    n.subtree_end = idx + 1;
    nodes(doc).push_back(n);
    return idx;
  }

  void fail(std::string_view what) {
    // The first fault wins, and its position is read before the parser is stopped.
    if (error.empty()) {
      error = position_text(what);
    }
    parser->stop();
  }

  std::string position_text(std::string_view what) const {
    std::string out(what);
    out += " at line ";
    out += std::to_string(parser->line());
    out += ", column ";
    out += std::to_string(parser->column());
    return out;
  }

  void start_element(std::string_view name, platform::xml::Attributes atts) override {
    if (!error.empty()) return;
    // open also holds the document node: with 1000 elements open its size is 1001, so 1000 levels
    // are allowed and the next is refused.
    if (open.size() > kMaxDepth) {
      fail("elements nested deeper than " + std::to_string(kMaxDepth) + " levels");
      return;
    }
    std::uint32_t idx = add_node(NodeType::Element);
    if (idx == kNone) return;
    Ns ns;
    std::string_view local;
    split(name, ns, local);
    // This reference stays valid because only attrs and the arena grow below; adding a node could
    // move the vector.
    Node& n = nodes(doc)[idx];
    n.ns = ns;
    n.tag = tag_of(ns, local);
    n.src_begin = static_cast<std::uint32_t>(parser->byte_index());
    // A three-byte start tag at byte 10 gives the range 10 to 13; end_element then moves the end
    // past a separate end tag.
    n.src_end = n.src_begin + static_cast<std::uint32_t>(parser->byte_count());
    n.attr_begin = static_cast<std::uint32_t>(attrs(doc).size());
    for (const auto& [aname, value] : atts) {
      Attr at;
      std::string_view alocal;
      split(aname, at.ns, alocal);
      if (!kept_attribute(alocal)) continue;
      at.name_off = store(alocal.data(), alocal.size());
      at.name_len = static_cast<std::uint32_t>(alocal.size());
      at.value_off = store(value.data(), value.size());
      at.value_len = static_cast<std::uint32_t>(value.size());
      attrs(doc).push_back(at);
    }
    n.attr_count = static_cast<std::uint32_t>(attrs(doc).size()) - n.attr_begin;
    open.push_back(idx);
    last_text = kNone;
  }

  void end_element(std::string_view) override {
    if (!error.empty()) return;
    std::uint32_t idx = open.back();
    open.pop_back();
    Node& n = nodes(doc)[idx];
    // The nodes added since the start event are exactly the descendants, so the current count is
    // one past the last of them.
    n.subtree_end = static_cast<std::uint32_t>(nodes(doc).size());
    int count = parser->byte_count();
    if (count > 0) {
      n.src_end = static_cast<std::uint32_t>(parser->byte_index()) + static_cast<std::uint32_t>(count);
    }  // an empty-element tag ends where its start event ended
    last_text = kNone;
  }

  // expat may deliver one stretch of character data in several pieces, for example around a
  // reference or a line end. Pieces that follow each other directly are joined into one node,
  // which Document::text relies on to return the whole stretch.
  void text(std::string_view chars) override {
    const char* s = chars.data();
    const auto len = static_cast<int>(chars.size());
    if (!error.empty() || len <= 0) return;
    if (last_text != kNone && last_text + 1 == nodes(doc).size()) {
      Node& t = nodes(doc)[last_text];
      // Text of one node is contiguous at the end of the arena.
      if (t.str_off + t.str_len == arena(doc).size()) {
        arena(doc).append(s, static_cast<std::size_t>(len));
        t.str_len += static_cast<std::uint32_t>(len);
        return;
      }
    }
    std::uint32_t idx = add_node(NodeType::Text);
    if (idx == kNone) return;
    Node& t = nodes(doc)[idx];
    t.str_off = store(s, static_cast<std::size_t>(len));
    t.str_len = static_cast<std::uint32_t>(len);
    last_text = idx;
  }

  void comment(std::string_view s) override {
    if (!error.empty()) return;
    std::uint32_t idx = add_node(NodeType::Comment);
    if (idx == kNone) return;
    Node& t = nodes(doc)[idx];
    t.str_off = store(s.data(), s.size());
    t.str_len = static_cast<std::uint32_t>(s.size());
    // Text after the comment has to start a new node.
    last_text = kNone;
  }

  void processing_instruction() override {
    if (!error.empty()) return;
    add_node(NodeType::Pi);
    last_text = kNone;
  }

  void document_type() override { fail("document type declaration is not allowed"); }

  void entity_declaration() override { fail("entity declaration is not allowed"); }
};

}  // namespace

platform::Result<Document, std::string> parse_with_expat(std::string_view text) {
  // Keeps source offsets, including the end of the last element, within 32 bits.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) return platform::Failure(std::string("document too large"));
  Builder b;
  // The text is UTF-8 whatever its declaration says (it arrives inside a JSON string).
  platform::xml::Options options;
  options.encoding = "UTF-8";
  options.comments = options.processing_instructions = true;
  // Requests the declaration events, whose handlers refuse the text.
  options.document_types = options.entity_declarations = true;
  auto parser = platform::xml::Parser::create(b, options);
  if (!parser) return platform::Failure(std::move(parser).error());
  // The handlers read positions and stop the parser through this pointer, so it has to be set
  // before parse runs.
  b.parser = &*parser;

  // A first estimate of one node per 24 bytes: a text of 24,000 bytes reserves 1,016 nodes, and
  // the vector grows if more are needed.
  nodes(b.doc).reserve(text.size() / 24 + 16);
  arena(b.doc).reserve(text.size() + 16);
  Node root;
  root.type = NodeType::Document;
  root.parent = kNone;
  nodes(b.doc).push_back(root);
  b.open.push_back(0);

  if (!parser->parse(text, true)) {
    // A message recorded by a handler names the real reason for the stop, so the parser's own text
    // is used only when there is none.
    if (b.error.empty()) b.error = b.position_text(parser->error_text());
    return platform::Failure(std::move(b.error));
  }
  if (!b.error.empty()) return platform::Failure(std::move(b.error));
  // No end event closes the document node, so its range is set here.
  nodes(b.doc)[0].subtree_end = static_cast<std::uint32_t>(nodes(b.doc).size());
  DocumentWriter::finish(b.doc);
  return std::move(b.doc);
}

}  // namespace ooxml_parser::dom::detail
