#include "ooxml-parser/dom.hpp"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace ooxml_parser::dom {
namespace {

constexpr char kSep = '\x01';

struct NsEntry {
  std::string_view uri;
  Ns ns;
};

constexpr NsEntry kNamespaces[] = {
    {"http://schemas.openxmlformats.org/wordprocessingml/2006/main", Ns::W},
    {"http://schemas.openxmlformats.org/markup-compatibility/2006", Ns::Mc},
    {"http://schemas.openxmlformats.org/officeDocument/2006/relationships", Ns::R},
    {"urn:schemas-microsoft-com:vml", Ns::V},
    {"urn:schemas-microsoft-com:office:office", Ns::O},
    {"http://schemas.microsoft.com/office/word/2010/wordml", Ns::W14},
    {"http://www.w3.org/XML/1998/namespace", Ns::Xml},
    {"http://schemas.microsoft.com/office/2006/xmlPackage", Ns::Pkg},
    {"http://schemas.openxmlformats.org/package/2006/relationships", Ns::Rel},
};

Ns ns_of(std::string_view uri) {
  for (const auto& e : kNamespaces) {
    if (e.uri == uri) return e.ns;
  }
  return Ns::Other;
}

using TagMap = std::unordered_map<std::string_view, Tag>;

const TagMap& w_tags() {
  static const TagMap m = {
      {"document", Tag::W_document}, {"body", Tag::W_body}, {"p", Tag::W_p}, {"r", Tag::W_r},
      {"t", Tag::W_t}, {"delText", Tag::W_delText}, {"tab", Tag::W_tab}, {"br", Tag::W_br},
      {"noBreakHyphen", Tag::W_noBreakHyphen}, {"drawing", Tag::W_drawing},
      {"footnoteReference", Tag::W_footnoteReference}, {"endnoteReference", Tag::W_endnoteReference},
      {"commentReference", Tag::W_commentReference}, {"sdt", Tag::W_sdt}, {"tbl", Tag::W_tbl},
      {"tr", Tag::W_tr}, {"tc", Tag::W_tc}, {"fldChar", Tag::W_fldChar},
      {"instrText", Tag::W_instrText}, {"fldSimple", Tag::W_fldSimple},
      {"hyperlink", Tag::W_hyperlink}, {"ruby", Tag::W_ruby}, {"rubyPr", Tag::W_rubyPr},
      {"rt", Tag::W_rt}, {"rubyBase", Tag::W_rubyBase}, {"rubyAlign", Tag::W_rubyAlign},
      {"hps", Tag::W_hps}, {"hpsRaise", Tag::W_hpsRaise}, {"hpsBaseText", Tag::W_hpsBaseText},
      {"pPr", Tag::W_pPr}, {"rPr", Tag::W_rPr}, {"pPrChange", Tag::W_pPrChange},
      {"del", Tag::W_del}, {"pict", Tag::W_pict}, {"textDirection", Tag::W_textDirection},
      {"sectPr", Tag::W_sectPr}, {"titlePg", Tag::W_titlePg}, {"tcPr", Tag::W_tcPr},
      {"trPr", Tag::W_trPr}, {"tblPr", Tag::W_tblPr}, {"pStyle", Tag::W_pStyle},
      {"numPr", Tag::W_numPr}, {"numId", Tag::W_numId}, {"ilvl", Tag::W_ilvl},
      {"ind", Tag::W_ind},
  };
  return m;
}

// The attributes the reader ever asks for; all others (revision ids, sizes, fonts, ...)
// are dropped while the tree is built.
bool kept_attribute(std::string_view local) {
  static const std::unordered_map<std::string_view, bool> kKept = {
      {"val", true}, {"paraId", true}, {"space", true}, {"fldCharType", true}, {"hr", true},
      {"type", true}, {"instr", true}, {"anchor", true}, {"tgtFrame", true}, {"history", true},
      {"id", true}, {"Id", true}, {"Target", true}, {"name", true}, {"start", true},
      {"left", true}, {"startChars", true}, {"leftChars", true}, {"indentChars", true},
      {"end", true}, {"right", true}, {"endChars", true}, {"rightChars", true},
      {"firstLine", true}, {"firstLineChars", true}, {"hanging", true}, {"hangingChars", true},
  };
  return kKept.count(local) != 0;
}

Tag tag_of(Ns ns, std::string_view local) {
  switch (ns) {
    case Ns::W: {
      const auto& m = w_tags();
      auto it = m.find(local);
      return it == m.end() ? Tag::Other : it->second;
    }
    case Ns::Mc:
      return local == "AlternateContent" ? Tag::Mc_AlternateContent : Tag::Other;
    case Ns::V:
      if (local == "rect") return Tag::V_rect;
      if (local == "group") return Tag::V_group;
      if (local == "shape") return Tag::V_shape;
      if (local == "shapetype") return Tag::V_shapetype;
      return Tag::Other;
    case Ns::Pkg:
      if (local == "package") return Tag::Pkg_package;
      if (local == "part") return Tag::Pkg_part;
      if (local == "xmlData") return Tag::Pkg_xmlData;
      return Tag::Other;
    case Ns::Rel:
      return local == "Relationship" ? Tag::Rel_Relationship : Tag::Other;
    default:
      return Tag::Other;
  }
}

}  // namespace

struct Builder {
  XML_Parser parser = nullptr;
  Document doc;
  std::vector<std::uint32_t> open;  // open elements, innermost last
  std::uint32_t last_text = kNone;  // text node that character data may extend
  std::string error;
  std::string last_uri;
  Ns last_ns = Ns::None;

  std::size_t store(const char* s, std::size_t n) {
    std::size_t off = doc.arena_.size();
    doc.arena_.append(s, n);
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
    if (doc.nodes_.size() >= kNone - 1) {
      fail("too many nodes");
      return kNone;
    }
    auto idx = static_cast<std::uint32_t>(doc.nodes_.size());
    Node n;
    n.type = type;
    n.parent = open.back();
    n.subtree_end = idx + 1;
    doc.nodes_.push_back(n);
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
    Node& n = b->doc.nodes_[idx];
    n.ns = ns;
    n.tag = tag_of(ns, local);
    n.src_begin = static_cast<std::size_t>(XML_GetCurrentByteIndex(b->parser));
    n.src_end = n.src_begin + static_cast<std::size_t>(XML_GetCurrentByteCount(b->parser));
    n.attr_begin = static_cast<std::uint32_t>(b->doc.attrs_.size());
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
      b->doc.attrs_.push_back(at);
    }
    n.attr_count = static_cast<std::uint32_t>(b->doc.attrs_.size()) - n.attr_begin;
    b->open.push_back(idx);
    b->last_text = kNone;
  }

  static void on_end(void* ud, const XML_Char*) {
    auto* b = static_cast<Builder*>(ud);
    if (!b->error.empty()) return;
    std::uint32_t idx = b->open.back();
    b->open.pop_back();
    Node& n = b->doc.nodes_[idx];
    n.subtree_end = static_cast<std::uint32_t>(b->doc.nodes_.size());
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
    if (b->last_text != kNone && b->last_text + 1 == b->doc.nodes_.size()) {
      Node& t = b->doc.nodes_[b->last_text];
      // Text of one node is contiguous at the end of the arena.
      if (t.str_off + t.str_len == b->doc.arena_.size()) {
        b->doc.arena_.append(s, static_cast<std::size_t>(len));
        t.str_len += static_cast<std::uint32_t>(len);
        return;
      }
    }
    std::uint32_t idx = b->add_node(NodeType::Text);
    if (idx == kNone) return;
    Node& t = b->doc.nodes_[idx];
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
    Node& t = b->doc.nodes_[idx];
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

std::optional<Document> Document::parse(std::string_view text, std::string& error) {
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

  b.doc.nodes_.reserve(text.size() / 24 + 16);
  b.doc.arena_.reserve(text.size() + 16);
  Node root;
  root.type = NodeType::Document;
  root.parent = kNone;
  b.doc.nodes_.push_back(root);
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
  b.doc.nodes_[0].subtree_end = static_cast<std::uint32_t>(b.doc.nodes_.size());
  return std::move(b.doc);
}

std::optional<std::string_view> Document::attr(std::uint32_t i, Ns ns,
                                               std::string_view local) const {
  const Node& n = nodes_[i];
  for (std::uint32_t k = n.attr_begin; k < n.attr_begin + n.attr_count; ++k) {
    const Attr& a = attrs_[k];
    if (a.ns == ns && std::string_view(arena_.data() + a.name_off, a.name_len) == local) {
      return std::string_view(arena_.data() + a.value_off, a.value_len);
    }
  }
  return std::nullopt;
}

std::string_view Document::text(std::uint32_t i) const {
  std::uint32_t c = first_child(i);
  if (c == kNone || nodes_[c].type != NodeType::Text) return {};
  return str(c);
}

std::uint32_t Document::first_child_tag(std::uint32_t i, Tag t) const {
  for (std::uint32_t c = first_child(i); c != kNone; c = next_sibling(c)) {
    if (nodes_[c].tag == t && nodes_[c].type == NodeType::Element) return c;
  }
  return kNone;
}

std::uint32_t Document::ancestor_tag(std::uint32_t i, Tag t) const {
  for (std::uint32_t a = nodes_[i].parent; a != kNone; a = nodes_[a].parent) {
    if (nodes_[a].tag == t) return a;
  }
  return kNone;
}

bool Document::subtree_has(std::uint32_t i, Tag t) const {
  for (std::uint32_t k = i + 1; k < nodes_[i].subtree_end; ++k) {
    if (nodes_[k].tag == t) return true;
  }
  return false;
}

}  // namespace ooxml_parser::dom
