/*
 * Reads formatting and revision facts from the parsed WordprocessingML tree: a paragraph's style,
 * numbering and indentation, whether a node is deleted, how much text it holds and which way its
 * cell's text runs. Paragraph properties collect in a record the caller owns, so several elements
 * can feed one record. Deletion and direction are answered by walking from a node up through its
 * ancestors, while counting runs over the node's subtree. A subtree is a contiguous index range
 * ending before doc.end(node), which the index loops depend on.
 */
#include "ooxml-parser/properties.hpp"

#include "platform/text/ascii.hpp"
#include "platform/text/char_class.hpp"
#include "list-number-formats/numbering.hpp"

namespace ooxml_parser {

using dom::kNone;
using dom::Tag;

// White space around the number is trimmed first, so " 720 " reads as 720. A missing attribute
// gives no value, not zero.
std::optional<std::int32_t> parse_int_attribute(const dom::Document& doc, std::uint32_t el,
                                                std::string_view local) {
  auto v = doc.wattr(el, local);
  if (!v) return std::nullopt;
  return platform::text::parse_int32(platform::text::trim_white_space(*v));
}

namespace {

// The first present attribute of `names` decides the field.
std::optional<std::int32_t> first_of(const dom::Document& doc, std::uint32_t el,
                                     std::initializer_list<std::string_view> names) {
  for (auto n : names) {
    // Presence decides, not validity: if w:start is there but isn't a number, w:left isn't tried
    // in its place.
    if (doc.wattr(el, n)) return parse_int_attribute(doc, el, n);
  }
  return std::nullopt;
}

void read_ind(const dom::Document& doc, std::uint32_t ind, std::optional<Indent>& acc) {
  Indent r;
  r.start = first_of(doc, ind, {"start", "left"});
  r.start_chars = first_of(doc, ind, {"startChars", "leftChars", "indentChars"});
  r.end = first_of(doc, ind, {"end", "right"});
  r.end_chars = first_of(doc, ind, {"endChars", "rightChars"});
  auto fl = parse_int_attribute(doc, ind, "firstLine");
  auto flc = parse_int_attribute(doc, ind, "firstLineChars");
  auto h = parse_int_attribute(doc, ind, "hanging");
  auto hc = parse_int_attribute(doc, ind, "hangingChars");
  // Hanging wins when both kinds are given: hanging 360 with firstLine 210 gives a hanging indent
  // of 360. The test is for presence, so even a hanging of 0 suppresses the first-line indent.
  if (h || hc) {
    r.special = SpecialIndent{SpecialIndentKind::Hanging, h, hc};
  } else if (fl || flc) {
    r.special = SpecialIndent{SpecialIndentKind::FirstLine, fl, flc};
  }
  // A w:ind with no readable field leaves `acc` untouched, so an absent indentation stays absent
  // and doesn't turn into an empty one.
  if (r.empty()) return;
  if (!acc) {
    acc = r;
  } else {
    // A further w:ind is merged into what was read before and doesn't replace it outright.
    acc->merge(r);
  }
}

}  // namespace

void read_paragraph_properties(const dom::Document& doc, std::uint32_t ppr,
                               ParagraphProperties& acc) {
  for (std::uint32_t c = doc.first_child(ppr); c != kNone; c = doc.next_sibling(c)) {
    switch (doc.tag(c)) {
      case Tag::W_pStyle:
        // The first value stays, including one the caller put into `acc` beforehand. An element
        // without w:val doesn't use up the slot, so a later one can still fill it.
        if (!acc.style_id) {
          if (auto v = doc.wattr(c, "val")) acc.style_id = std::string(*v);
        }
        break;
      case Tag::W_numPr:
        for (std::uint32_t n = doc.first_child(c); n != kNone; n = doc.next_sibling(n)) {
          if (doc.is(n, Tag::W_numId)) {
            if (!acc.num_id) {
              // The id is kept as text and "0" isn't filtered out here, so code that uses the
              // record can still tell numbering switched off from numbering not given.
              if (auto v = doc.wattr(n, "val")) acc.num_id = std::string(*v);
            }
          } else if (doc.is(n, Tag::W_ilvl)) {
            if (!acc.level) {
              if (auto v = doc.wattr(n, "val")) acc.level = platform::text::parse_uint32(*v);
            }
          }
        }
        break;
      case Tag::W_ind:
        read_ind(doc, c, acc.indent);
        break;
      default:
        break;
    }
  }
}

bool properties_have_deletion(const dom::Document& doc, std::uint32_t el, Tag props) {
  std::uint32_t p = doc.first_child_tag(el, props);
  if (p == kNone) return false;
  // The search covers the whole properties subtree, so a paragraph's w:pPr also matches through
  // the w:del in its nested w:rPr, which marks the paragraph mark as deleted.
  return doc.subtree_has(p, Tag::W_del);
}

bool is_revision_deleted(const dom::Document& doc, std::uint32_t node) {
  // The walk begins at the node itself, so a w:del element counts as deleted too.
  for (std::uint32_t a = node; a != kNone; a = doc.parent(a)) {
    if (doc.is(a, Tag::W_del)) return true;
  }
  switch (doc.tag(node)) {
    case Tag::W_tc:
      if (properties_have_deletion(doc, node, Tag::W_tcPr)) return true;
      break;
    case Tag::W_tr:
      if (properties_have_deletion(doc, node, Tag::W_trPr)) return true;
      break;
    case Tag::W_tbl:
      if (properties_have_deletion(doc, node, Tag::W_tblPr)) return true;
      break;
    // Paragraph properties are checked only when the node is the paragraph itself. A run inside a
    // paragraph whose mark is deleted isn't deleted for that reason.
    case Tag::W_p:
      if (properties_have_deletion(doc, node, Tag::W_pPr)) return true;
      break;
    default:
      break;
  }
  std::uint32_t tr = kNone, tbl = kNone, tc = kNone;
  // Only the nearest row, table and cell are kept, so for a node in a nested table the properties
  // of the inner ones are consulted.
  for (std::uint32_t a = node; a != kNone; a = doc.parent(a)) {
    Tag t = doc.tag(a);
    if (t == Tag::W_tr && tr == kNone) tr = a;
    if (t == Tag::W_tbl && tbl == kNone) tbl = a;
    if (t == Tag::W_tc && tc == kNone) tc = a;
  }
  if (tr != kNone && properties_have_deletion(doc, tr, Tag::W_trPr)) return true;
  if (tbl != kNone && properties_have_deletion(doc, tbl, Tag::W_tblPr)) return true;
  if (tc != kNone && properties_have_deletion(doc, tc, Tag::W_tcPr)) return true;
  return false;
}

TextAndTabs count_text_and_tabs(const dom::Document& doc, std::uint32_t node) {
  TextAndTabs r;
  for (std::uint32_t k = node; k < doc.end(node); ++k) {
    Tag t = doc.tag(k);
    // Elements are counted, not characters: a w:t holding ten letters adds one.
    if (t == Tag::W_t) {
      // The same w:tab element also defines tab stops in paragraph properties, so only one inside
      // a run counts. A paragraph with one defined stop and one typed tab gives run_tabs 1.
      ++r.text_elements;
    } else if (t == Tag::W_tab && doc.ancestor_tag(k, Tag::W_r) != kNone) {
      ++r.run_tabs;
    }
  }
  return r;
}

// The match is exact and case-sensitive. Any other value, an empty or unknown one included, gives
// LrTb, so the result can't tell an explicit lrTb from an unrecognised value.
TextDirection parse_text_direction(std::string_view v) {
  if (v == "tbRl") return TextDirection::TbRl;
  if (v == "tbLr") return TextDirection::TbLr;
  if (v == "btLr") return TextDirection::BtLr;
  if (v == "lrTbV") return TextDirection::LrTbV;
  if (v == "tbRlV") return TextDirection::TbRlV;
  if (v == "tbLrV") return TextDirection::TbLrV;
  if (v == "btLrV") return TextDirection::BtLrV;
  return TextDirection::LrTb;
}

namespace {

// Searches the properties children of a cell or table for a w:textDirection.
// Returns kNone when there is none.
std::uint32_t find_direction_element(const dom::Document& doc, std::uint32_t el) {
  for (std::uint32_t c = doc.first_child(el); c != kNone; c = doc.next_sibling(c)) {
    Tag t = doc.tag(c);
    if (t != Tag::W_tcPr && t != Tag::W_tblPr) continue;
    // Starts behind the properties element and covers its descendants at any depth, returning the
    // first match in document order.
    for (std::uint32_t k = c + 1; k < doc.end(c); ++k) {
      if (doc.is(k, Tag::W_textDirection)) return k;
    }
  }
  return kNone;
}

std::optional<TextDirection> search_direction(const dom::Document& doc, std::uint32_t node,
                                              bool stop_without_val) {
  for (std::uint32_t a = node; a != kNone; a = doc.parent(a)) {
    Tag t = doc.tag(a);
    if (t != Tag::W_tc && t != Tag::W_tbl) continue;
    std::uint32_t d = find_direction_element(doc, a);
    // A cell without a direction element passes the question to its table and then to whatever
    // cells and tables enclose that.
    if (d == kNone) continue;
    auto v = doc.wattr(d, "val");
    if (v) return parse_text_direction(*v);
    // The nearest direction element lacks w:val: the flag decides whether that ends the search
    // with no answer or the walk goes on outwards.
    if (stop_without_val) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// A direction element without a value ends the search. For an inner cell with such an element
// inside an outer tbRl cell, this gives no direction, while enclosing_text_direction gives TbRl.
std::optional<TextDirection> cell_text_direction(const dom::Document& doc, std::uint32_t node) {
  return search_direction(doc, node, true);
}

// Passes over direction elements without a value, so the nearest one that states a direction
// decides.
std::optional<TextDirection> enclosing_text_direction(const dom::Document& doc,
                                                      std::uint32_t node) {
  return search_direction(doc, node, false);
}

}  // namespace ooxml_parser
