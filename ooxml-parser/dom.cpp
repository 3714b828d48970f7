/*
 * Maps namespace URIs and local names to the small enums the tree stores, starts a parse and
 * answers queries on a finished tree. Document::parse tries the scanner first and falls back to
 * expat; both builders call ns_of, tag_of and kept_attribute while they add nodes, then have
 * index_kinds copy tags and types into kinds_. Most queries read kinds_, so they are valid only
 * after that step. They take node indexes without a range check and report a miss as kNone,
 * nullopt, an empty view or false.
 */
#include "ooxml-parser/dom.hpp"

#include <array>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "ooxml-parser/dom_build.hpp"

namespace ooxml_parser::dom {
namespace detail {
namespace {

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

// A fixed set of short names with a value each, looked up by one hash and
// (nearly always) one comparison: the tables are a few times larger than the sets.
template <typename Value, std::size_t kSlots>
class NameTable {
 public:
  // Places each entry at its hash slot or, if that is taken, at the next free one. kSlots has to
  // be a power of two for the mask to work, and larger than the number of entries, since a failed
  // search ends only at a free slot.
  constexpr NameTable(std::initializer_list<std::pair<std::string_view, Value>> entries) {
    for (const auto& [name, value] : entries) {
      std::size_t i = hash(name) & (kSlots - 1);
      while (!slots_[i].name.empty()) i = (i + 1) & (kSlots - 1);
      slots_[i] = {name, value};
    }
  }
  // The value of `name`, or `absent`.
  Value find(std::string_view name, Value absent) const {
    // Follows the constructor's probe path, wrapping at the end: with 128 slots, (127 + 1) & 127
    // is 0. A free slot on the path proves the name absent, because the constructor would have
    // used it.
    for (std::size_t i = hash(name) & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
      const Slot& s = slots_[i];
      if (s.name.empty()) return absent;
      if (s.name.size() == name.size()) {
        std::size_t k = 0;
        while (k < name.size() && s.name[k] == name[k]) ++k;
        if (k == name.size()) return s.value;
      }
    }
  }

 private:
  static constexpr std::size_t hash(std::string_view s) {
    std::uint32_t h = static_cast<std::uint32_t>(s.size()) * 0x9E3779B1u;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x01000193u;
    // The masks keep only low bits, and multiplication carries only upward, so high bits are
    // folded down into them.
    return h ^ (h >> 15);
  }
  struct Slot {
    // An empty name marks a free slot, so no entry may have one.
    std::string_view name;
    Value value{};
  };
  std::array<Slot, kSlots> slots_{};
};

constexpr NameTable<Tag, 128> kWordTags = {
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

// Matched by local name alone and with case: w:id and r:id both pass, while id and Id need
// separate entries. Document::attr cannot find a name missing here, even if the source has it.
constexpr NameTable<bool, 64> kKeptAttributes = {
      {"val", true}, {"paraId", true}, {"space", true}, {"fldCharType", true}, {"hr", true},
      {"type", true}, {"instr", true}, {"anchor", true}, {"tgtFrame", true}, {"history", true},
      {"id", true}, {"Id", true}, {"Target", true}, {"name", true}, {"start", true},
      {"left", true}, {"startChars", true}, {"leftChars", true}, {"indentChars", true},
      {"end", true}, {"right", true}, {"endChars", true}, {"rightChars", true},
      {"firstLine", true}, {"firstLineChars", true}, {"hanging", true}, {"hangingChars", true},
};

}  // namespace

// The URI has to match byte for byte. Unknown namespaces all become Ns::Other and cannot be told
// apart in the tree.
Ns ns_of(std::string_view uri) {
  for (const auto& e : kNamespaces) {
    if (e.uri == uri) return e.ns;
  }
  return Ns::Other;
}

bool kept_attribute(std::string_view local) { return kKeptAttributes.find(local, false); }

// The namespace decides first: p is Tag::W_p in Ns::W but Tag::Other in Ns::V.
Tag tag_of(Ns ns, std::string_view local) {
  switch (ns) {
    case Ns::W:
      return kWordTags.find(local, Tag::Other);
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

}  // namespace detail

platform::Result<Document, std::string> Document::parse(std::string_view text) {
  if (auto doc = detail::scan(text)) return std::move(*doc);
  return detail::parse_with_expat(text);
}

// kinds_ is a copy, so a later change to a tag, ns or type in nodes_ stays unseen by the queries
// until this runs again.
void Document::index_kinds() {
  kinds_.resize(nodes_.size());
  for (std::size_t i = 0; i < nodes_.size(); ++i) kinds_[i] = Kind{nodes_[i].tag, nodes_[i].ns, nodes_[i].type};
}

// Leaves out attr_begin and the string offsets, which depend on storage layout. Attributes are
// compared in order, so the same set in another order counts as different.
bool same_tree(const Document& a, const Document& b) {
  if (a.nodes_.size() != b.nodes_.size()) return false;
  auto attr_same = [&](const Attr& x, const Attr& y) {
    return x.ns == y.ns &&
           std::string_view(a.arena_.data() + x.name_off, x.name_len) ==
               std::string_view(b.arena_.data() + y.name_off, y.name_len) &&
           std::string_view(a.arena_.data() + x.value_off, x.value_len) ==
               std::string_view(b.arena_.data() + y.value_off, y.value_len);
  };
  for (std::uint32_t i = 0; i < a.size(); ++i) {
    const Node& x = a.nodes_[i];
    const Node& y = b.nodes_[i];
    if (x.parent != y.parent || x.subtree_end != y.subtree_end || x.tag != y.tag || x.ns != y.ns ||
        x.type != y.type || a.str(i) != b.str(i) || x.attr_count != y.attr_count) {
      return false;
    }
    if (x.type == NodeType::Element && (x.src_begin != y.src_begin || x.src_end != y.src_end)) return false;
    for (std::uint32_t k = 0; k < x.attr_count; ++k) {
      if (!attr_same(a.attrs_[x.attr_begin + k], b.attrs_[y.attr_begin + k])) return false;
    }
  }
  return true;
}

// Returns the first match in the node's run of attrs_. An attribute with an empty value gives an
// empty view, not nullopt. The view points into arena_, so it must not outlive the document.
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

// With children ab, a comment and cd, only ab is returned; with the comment first, the result is
// empty.
std::string_view Document::text(std::uint32_t i) const {
  std::uint32_t c = first_child(i);
  if (c == kNone || kinds_[c].type != NodeType::Text) return {};
  return str(c);
}

std::uint32_t Document::first_child_tag(std::uint32_t i, Tag t) const {
  for (std::uint32_t c = first_child(i); c != kNone; c = next_sibling(c)) {
    // Text and comment nodes carry Tag::Other too, so the type test keeps them out of a search for
    // that tag.
    if (kinds_[c].tag == t && kinds_[c].type == NodeType::Element) return c;
  }
  return kNone;
}

std::uint32_t Document::ancestor_tag(std::uint32_t i, Tag t) const {
  for (std::uint32_t a = nodes_[i].parent; a != kNone; a = nodes_[a].parent) {
    if (kinds_[a].tag == t) return a;
  }
  return kNone;
}

bool Document::subtree_has(std::uint32_t i, Tag t) const {
  // Descendants are contiguous: if node 3 has subtree_end 7, nodes 4, 5 and 6 are checked. Without
  // a type test, Tag::Other also matches text and comments.
  for (std::uint32_t k = i + 1; k < nodes_[i].subtree_end; ++k) {
    if (kinds_[k].tag == t) return true;
  }
  return false;
}

}  // namespace ooxml_parser::dom
