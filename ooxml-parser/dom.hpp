// Read-only XML tree for WordprocessingML parts.
//
// Nodes live in one vector in document order, so a node's identity is its index
// and its descendants are the contiguous run (index, subtree_end). The tree is
// built without recursion by our own XML scanner, or by expat for any text the
// scanner declines (see dom_build.hpp); a document type declaration is refused
// and no entity other than the predefined ones and character references is ever
// expanded. Only the attributes the reader reads are kept. Element nesting
// deeper than kMaxDepth is refused so that no later walk over the tree can
// exhaust the stack.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result/result.hpp"

namespace ooxml_parser::dom {

inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;
inline constexpr std::uint32_t kMaxDepth = 1000;

// Namespaces the reader knows by role.
enum class Ns : std::uint8_t { None, W, Mc, R, V, O, W14, Xml, Pkg, Rel, Other };

// Element names the reader dispatches on; Tag::Other for every other name.
enum class Tag : std::uint16_t {
  Other,
  // WordprocessingML main namespace
  W_document, W_body, W_p, W_r, W_t, W_delText, W_tab, W_br, W_noBreakHyphen, W_drawing,
  W_footnoteReference, W_endnoteReference, W_commentReference, W_sdt, W_tbl, W_tr, W_tc,
  W_fldChar, W_instrText, W_fldSimple, W_hyperlink, W_ruby, W_rubyPr, W_rt, W_rubyBase,
  W_rubyAlign, W_hps, W_hpsRaise, W_hpsBaseText, W_pPr, W_rPr, W_pPrChange, W_del, W_pict,
  W_textDirection, W_sectPr, W_titlePg, W_tcPr, W_trPr, W_tblPr, W_pStyle, W_numPr, W_numId,
  W_ilvl, W_ind,
  // Markup Compatibility
  Mc_AlternateContent,
  // VML
  V_rect, V_group, V_shape, V_shapetype,
  // Flat OPC package
  Pkg_package, Pkg_part, Pkg_xmlData,
  // package relationships
  Rel_Relationship,
};

enum class NodeType : std::uint8_t { Document, Element, Text, Comment, Pi };

// Offsets into the source text and into the tree's own store are 32-bit: a
// text of 4 GiB or more is refused.
struct Node {
  std::uint32_t parent = kNone;
  std::uint32_t subtree_end = 0;  // one past the last descendant
  std::uint32_t attr_begin = 0;
  std::uint32_t attr_count = 0;
  std::uint32_t str_off = 0;  // content of a text or comment node
  std::uint32_t str_len = 0;
  std::uint32_t src_begin = 0;  // source byte range of an element
  std::uint32_t src_end = 0;
  Tag tag = Tag::Other;
  Ns ns = Ns::None;
  NodeType type = NodeType::Element;
};

// What a node is, kept apart from the rest of the node so that the walks over
// tags and types touch a small array.
struct Kind {
  Tag tag = Tag::Other;
  Ns ns = Ns::None;
  NodeType type = NodeType::Element;
};

struct Attr {
  Ns ns = Ns::None;
  std::uint32_t name_len = 0;
  std::uint32_t value_len = 0;
  std::uint32_t name_off = 0;
  std::uint32_t value_off = 0;
};

namespace detail {
struct DocumentWriter;
}

class Document {
 public:
  // Parses `text`; fails with a description naming the fault and its line and
  // column.
  static platform::Result<Document, std::string> parse(std::string_view text);

  std::uint32_t size() const { return static_cast<std::uint32_t>(nodes_.size()); }
  const Node& node(std::uint32_t i) const { return nodes_[i]; }
  Tag tag(std::uint32_t i) const { return kinds_[i].tag; }
  Ns ns(std::uint32_t i) const { return kinds_[i].ns; }
  NodeType type(std::uint32_t i) const { return kinds_[i].type; }
  bool is(std::uint32_t i, Tag t) const { return kinds_[i].tag == t; }
  bool is_element(std::uint32_t i) const { return kinds_[i].type == NodeType::Element; }
  std::uint32_t parent(std::uint32_t i) const { return nodes_[i].parent; }
  std::uint32_t end(std::uint32_t i) const { return nodes_[i].subtree_end; }

  // Content of a text or comment node (empty for elements).
  std::string_view str(std::uint32_t i) const {
    return {arena_.data() + nodes_[i].str_off, nodes_[i].str_len};
  }
  // The attribute of namespace `ns` and local name `local`, if present.
  std::optional<std::string_view> attr(std::uint32_t i, Ns ns, std::string_view local) const;
  // Shorthand for attributes of the WordprocessingML main namespace.
  std::optional<std::string_view> wattr(std::uint32_t i, std::string_view local) const {
    return attr(i, Ns::W, local);
  }
  // The text of an element: its first child when that child is a text node.
  std::string_view text(std::uint32_t i) const;

  // Navigation over element and other nodes.
  std::uint32_t first_child(std::uint32_t i) const {
    return i + 1 < nodes_[i].subtree_end ? i + 1 : kNone;
  }
  std::uint32_t next_sibling(std::uint32_t i) const {
    std::uint32_t n = nodes_[i].subtree_end;
    std::uint32_t p = nodes_[i].parent;
    return (p != kNone && n < nodes_[p].subtree_end) ? n : kNone;
  }
  // First child element with tag `t`, or kNone.
  std::uint32_t first_child_tag(std::uint32_t i, Tag t) const;
  // Nearest proper ancestor with tag `t`, or kNone.
  std::uint32_t ancestor_tag(std::uint32_t i, Tag t) const;
  // Whether some node of the subtree of i (i excluded) has tag `t`.
  bool subtree_has(std::uint32_t i, Tag t) const;

  std::size_t src_begin(std::uint32_t i) const { return nodes_[i].src_begin; }
  std::size_t src_end(std::uint32_t i) const { return nodes_[i].src_end; }

  // Whether two trees hold the same nodes, attributes and texts, however their
  // storage is laid out.
  friend bool same_tree(const Document& a, const Document& b);

 private:
  friend struct detail::DocumentWriter;
  // Fills kinds_ from the built nodes.
  void index_kinds();
  std::vector<Node> nodes_;
  std::vector<Kind> kinds_;
  std::vector<Attr> attrs_;
  std::string arena_;
};

}  // namespace ooxml_parser::dom
