// The tree builder over expat, for the texts our own scanner declines.
#include <expat.h>

#include <algorithm>
#include <cstring>

#include "ooxml-parser/dom_build.hpp"

namespace ooxml_parser::dom::detail {
namespace {

constexpr char kSep = '\x01';

std::vector<Node>& nodes(Document& d) { return DocumentWriter::nodes(d); }
std::vector<Attr>& attrs(Document& d) { return DocumentWriter::attrs(d); }
std::string& arena(Document& d) { return DocumentWriter::arena(d); }

struct Builder {
  XML_Parser parser = nullptr;
  Document doc;
  std::vector<std::uint32_t> open;  // open elements, innermost last
  std::uint32_t last_text = kNone;  // text node that character data may extend
  std::string error;
  std::string last_uri;
  Ns last_ns = Ns::None;

  std::size_t store(const char* s, std::size_t n) {
    std::size_t off = arena(doc).size();
    arena(doc).append(s, n);
    return off;
  }

  void split(const XML_Char* qname, Ns& ns, std::string_view& local) {
    const char* sep = std::strchr(qname, kSep);
    if (sep == nullptr) {
      ns = Ns::None;
      local = qname;
      return;
    }
    std::string_view uri(qname, static_cast<std::size_t>(sep - qname));
    if (uri != last_uri) {
      last_uri.assign(uri);
      last_ns = ns_of(uri);
    }
    ns = last_ns;
    local = std::string_view(sep + 1);
  }

  std::uint32_t add_node(NodeType type) {
    if (nodes(doc).size() >= kNone - 1) {
      fail("too many nodes");
      return kNone;
    }
    auto idx = static_cast<std::uint32_t>(nodes(doc).size());
    Node n;
    n.type = type;
    n.parent = open.back();
    n.subtree_end = idx + 1;
    nodes(doc).push_back(n);
    return idx;
  }

  void fail(std::string_view what) {
    if (error.empty()) {
      error = position_text(what);
    }
    XML_StopParser(parser, XML_FALSE);
  }

  std::string position_text(std::string_view what) const {
    std::string out(what);
    out += " at line ";
    out += std::to_string(XML_GetCurrentLineNumber(parser));
    out += ", column ";
    out += std::to_string(XML_GetCurrentColumnNumber(parser) + 1);
    return out;
  }

  static void on_start(void* ud, const XML_Char* name, const XML_Char** atts) {
    auto* b = static_cast<Builder*>(ud);
    if (!b->error.empty()) return;
    if (b->open.size() > kMaxDepth) {
      b->fail("elements nested deeper than " + std::to_string(kMaxDepth) + " levels");
      return;
    }
    std::uint32_t idx = b->add_node(NodeType::Element);
    if (idx == kNone) return;
    Ns ns;
    std::string_view local;
    b->split(name, ns, local);
    Node& n = nodes(b->doc)[idx];
    n.ns = ns;
    n.tag = tag_of(ns, local);
    n.src_begin = static_cast<std::size_t>(XML_GetCurrentByteIndex(b->parser));
    n.src_end = n.src_begin + static_cast<std::size_t>(XML_GetCurrentByteCount(b->parser));
    n.attr_begin = static_cast<std::uint32_t>(attrs(b->doc).size());
    for (const XML_Char** a = atts; a[0] != nullptr; a += 2) {
      Attr at;
      std::string_view alocal;
      b->split(a[0], at.ns, alocal);
      if (!kept_attribute(alocal)) continue;
      at.name_off = b->store(alocal.data(), alocal.size());
      at.name_len = static_cast<std::uint32_t>(alocal.size());
      std::size_t vlen = std::strlen(a[1]);
      at.value_off = b->store(a[1], vlen);
      at.value_len = static_cast<std::uint32_t>(vlen);
      attrs(b->doc).push_back(at);
    }
    n.attr_count = static_cast<std::uint32_t>(attrs(b->doc).size()) - n.attr_begin;
    b->open.push_back(idx);
    b->last_text = kNone;
  }

  static void on_end(void* ud, const XML_Char*) {
    auto* b = static_cast<Builder*>(ud);
    if (!b->error.empty()) return;
    std::uint32_t idx = b->open.back();
    b->open.pop_back();
    Node& n = nodes(b->doc)[idx];
    n.subtree_end = static_cast<std::uint32_t>(nodes(b->doc).size());
    int count = XML_GetCurrentByteCount(b->parser);
    if (count > 0) {
      n.src_end = static_cast<std::size_t>(XML_GetCurrentByteIndex(b->parser)) +
                  static_cast<std::size_t>(count);
    }  // an empty-element tag ends where its start event ended
    b->last_text = kNone;
  }

  static void on_chars(void* ud, const XML_Char* s, int len) {
    auto* b = static_cast<Builder*>(ud);
    if (!b->error.empty() || len <= 0) return;
    if (b->last_text != kNone && b->last_text + 1 == nodes(b->doc).size()) {
      Node& t = nodes(b->doc)[b->last_text];
      // Text of one node is contiguous at the end of the arena.
      if (t.str_off + t.str_len == arena(b->doc).size()) {
        arena(b->doc).append(s, static_cast<std::size_t>(len));
        t.str_len += static_cast<std::uint32_t>(len);
        return;
      }
    }
    std::uint32_t idx = b->add_node(NodeType::Text);
    if (idx == kNone) return;
    Node& t = nodes(b->doc)[idx];
    t.str_off = b->store(s, static_cast<std::size_t>(len));
    t.str_len = static_cast<std::uint32_t>(len);
    b->last_text = idx;
  }

  static void on_comment(void* ud, const XML_Char* s) {
    auto* b = static_cast<Builder*>(ud);
    if (!b->error.empty()) return;
    std::uint32_t idx = b->add_node(NodeType::Comment);
    if (idx == kNone) return;
    std::size_t len = std::strlen(s);
    Node& t = nodes(b->doc)[idx];
    t.str_off = b->store(s, len);
    t.str_len = static_cast<std::uint32_t>(len);
    b->last_text = kNone;
  }

  static void on_pi(void* ud, const XML_Char*, const XML_Char*) {
    auto* b = static_cast<Builder*>(ud);
    if (!b->error.empty()) return;
    b->add_node(NodeType::Pi);
    b->last_text = kNone;
  }

  static void on_doctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Builder*>(ud)->fail("document type declaration is not allowed");
  }

  static void on_entity_decl(void* ud, const XML_Char*, int, const XML_Char*, int,
                             const XML_Char*, const XML_Char*, const XML_Char*,
                             const XML_Char*) {
    static_cast<Builder*>(ud)->fail("entity declaration is not allowed");
  }
};

}  // namespace

std::optional<Document> parse_with_expat(std::string_view text, std::string& error) {
  Builder b;
  // The text is UTF-8 whatever its declaration says (it arrives inside a JSON string).
  b.parser = XML_ParserCreateNS("UTF-8", kSep);
  if (b.parser == nullptr) {
    error = "out of memory";
    return std::nullopt;
  }
  struct Free {
    XML_Parser p;
    ~Free() { XML_ParserFree(p); }
  } free_parser{b.parser};
  XML_SetUserData(b.parser, &b);
  XML_SetElementHandler(b.parser, &Builder::on_start, &Builder::on_end);
  XML_SetCharacterDataHandler(b.parser, &Builder::on_chars);
  XML_SetCommentHandler(b.parser, &Builder::on_comment);
  XML_SetProcessingInstructionHandler(b.parser, &Builder::on_pi);
  XML_SetStartDoctypeDeclHandler(b.parser, &Builder::on_doctype);
  XML_SetEntityDeclHandler(b.parser, &Builder::on_entity_decl);
  XML_SetParamEntityParsing(b.parser, XML_PARAM_ENTITY_PARSING_NEVER);

  nodes(b.doc).reserve(text.size() / 24 + 16);
  arena(b.doc).reserve(text.size() + 16);
  Node root;
  root.type = NodeType::Document;
  root.parent = kNone;
  nodes(b.doc).push_back(root);
  b.open.push_back(0);

  constexpr std::size_t kChunk = std::size_t{1} << 28;
  std::size_t pos = 0;
  do {
    std::size_t n = std::min(kChunk, text.size() - pos);
    bool final = pos + n == text.size();
    XML_Status st = XML_Parse(b.parser, text.data() + pos, static_cast<int>(n), final);
    if (st != XML_STATUS_OK) {
      if (b.error.empty()) {
        b.error = b.position_text(XML_ErrorString(XML_GetErrorCode(b.parser)));
      }
      error = std::move(b.error);
      return std::nullopt;
    }
    pos += n;
  } while (pos < text.size());
  if (!b.error.empty()) {
    error = std::move(b.error);
    return std::nullopt;
  }
  nodes(b.doc)[0].subtree_end = static_cast<std::uint32_t>(nodes(b.doc).size());
  DocumentWriter::finish(b.doc);
  return std::move(b.doc);
}

}  // namespace ooxml_parser::dom::detail
