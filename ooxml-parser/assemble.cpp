#include <algorithm>
#include <new>
#include <stdexcept>

#include "ooxml-parser/dom.hpp"
#include "ooxml-parser/numbering_passes.hpp"
#include "ooxml-parser/parse.hpp"
#include "ooxml-parser/properties.hpp"
#include "ooxml-parser/walker.hpp"
#include "platform/text/utf8.hpp"

namespace ooxml_parser {

using dom::kNone;
using dom::NodeType;
using dom::Tag;

namespace {

// A line feed, then only tabs, carriage returns and spaces, then another line feed.
bool has_blank_line(std::string_view s) {
  for (std::size_t i = s.find('\n'); i != std::string_view::npos; i = s.find('\n', i + 1)) {
    std::size_t k = i + 1;
    while (k < s.size() && (s[k] == '\t' || s[k] == '\r' || s[k] == ' ')) ++k;
    if (k < s.size() && s[k] == '\n') return true;
  }
  return false;
}

std::uint32_t find_body(const dom::Document& doc) {
  for (std::uint32_t i = 0; i < doc.size(); ++i) {
    if (doc.is(i, Tag::W_document) && doc.is_element(i)) {
      std::uint32_t b = doc.first_child_tag(i, Tag::W_body);
      return b == kNone ? 0 : b;
    }
  }
  return 0;
}

void join_deleted_marks(std::vector<ParagraphRecord>& records) {
  for (std::size_t i = 1; i < records.size(); ++i) {
    records[i].joins_previous = records[i - 1].mark_deleted;
  }
  ParagraphRecord* anchor = nullptr;
  for (auto& r : records) {
    if (!r.joins_previous && (!r.revision_applied_text.empty() || r.deleted_texts.empty())) {
      anchor = &r;
      continue;
    }
    if (anchor == nullptr) {
      // Nothing to join to yet: the record keeps its own accepted text, and later
      // records that join it are appended to it.
      if (!r.revision_applied_text.empty()) anchor = &r;
      continue;
    }
    if (!r.revision_applied_text.empty()) {
      anchor->revision_applied_text += r.revision_applied_text;
      r.revision_applied_text.clear();
    }
  }
}

void lay_out_offsets(std::vector<ParagraphRecord>& records) {
  std::uint32_t total = 0;
  for (auto& r : records) {
    r.start = total;
    std::uint32_t bells = platform::text::count_byte(r.text, '\x07');
    std::uint32_t hidden = 0;
    for (const auto& h : r.hidden_ranges) hidden += h.end - h.start;
    total += platform::text::utf16_length(r.text) - bells + hidden + r.added_units - r.removed_units;
    r.end = total;
  }
}

ParseResult assemble_impl(std::string_view document, std::optional<std::string_view> numbering,
                          std::optional<std::string_view> styles,
                          std::optional<std::string_view> relationships) {
  auto parsed = dom::Document::parse(document);
  if (!parsed) return platform::Failure(OoxmlError(std::move(parsed).error()));
  const dom::Document& doc = *parsed;

  Definitions defs;
  if (auto read = defs.read(numbering, styles); !read) return platform::Failure(OoxmlError(std::move(read).error()));

  std::optional<Relationships> rels;
  if (relationships) {
    auto rdoc = dom::Document::parse(*relationships);
    if (!rdoc) return platform::Failure(OoxmlError(std::move(rdoc).error()));
    rels.emplace();
    for (std::uint32_t i = 0; i < rdoc->size(); ++i) {
      if (!rdoc->is(i, Tag::Rel_Relationship)) continue;
      auto id = rdoc->attr(i, dom::Ns::None, "Id");
      auto target = rdoc->attr(i, dom::Ns::None, "Target");
      if (id && target) (*rels)[std::string(*id)] = std::string(*target);
    }
  }

  const std::uint32_t body = find_body(doc);
  const std::uint32_t body_end = doc.end(body);

  WalkerState state;
  for (std::uint32_t i = body + 1; i < body_end && !state.blank_line_in_run_properties; ++i) {
    if (!doc.is(i, Tag::W_rPr)) continue;
    for (std::uint32_t c = doc.first_child(i); c != kNone; c = doc.next_sibling(c)) {
      NodeType t = doc.type(c);
      if ((t == NodeType::Text || t == NodeType::Comment) && has_blank_line(doc.str(c))) {
        std::uint32_t p = doc.ancestor_tag(i, Tag::W_p);
        if (p != kNone && p > body) state.blank_line_in_run_properties = true;
        break;
      }
    }
  }

  std::vector<std::uint32_t> items;
  std::vector<std::uint32_t> sections;
  std::vector<char> alternate(doc.size(), 0);
  std::uint32_t alternate_until = 0;
  for (std::uint32_t i = body + 1; i < body_end; ++i) {
    switch (doc.tag(i)) {
      case Tag::Mc_AlternateContent:
        for (std::uint32_t k = std::max(i + 1, alternate_until); k < doc.end(i); ++k) {
          if (doc.is(k, Tag::W_p)) alternate[k] = 1;
        }
        alternate_until = std::max(alternate_until, doc.end(i));
        break;
      case Tag::W_p:
      case Tag::W_tr:
        items.push_back(i);
        break;
      case Tag::W_sectPr:
        sections.push_back(i);
        break;
      default:
        break;
    }
  }

  DoneSet done(doc.size(), 0);
  std::vector<ParagraphRecord> records;
  records.reserve(items.size());
  bool pending_set = false;
  std::optional<std::int32_t> pending_id;
  const Relationships* rel_map = rels ? &*rels : nullptr;

  auto paragraph = [&](std::uint32_t p, bool page_break) {
    if (is_field_begin_only(doc, p)) {
      pending_id = read_para_id(doc, p);
      pending_set = true;
      carry_field_begins(doc, p, state);
      done[p] = 1;
      return;
    }
    if (pending_set) {
      state.pending_id_differs = read_para_id(doc, p) != pending_id;
      state.pending_without_blank_lines = !state.blank_line_in_run_properties;
    } else {
      state.pending_id_differs = false;
      state.pending_without_blank_lines = false;
    }
    std::size_t before = records.size();
    walk_paragraph(records, doc, p, done, sections, state, page_break, rel_map);
    if (pending_set && records.size() > before) records[before].para_id = pending_id;
    pending_set = false;
    pending_id.reset();
  };

  const std::size_t n = items.size();
  for (std::size_t k = 0; k < n; ++k) {
    std::uint32_t item = items[k];
    if (doc.is(item, Tag::W_tr)) {
      if (done[item]) continue;
      for (std::uint32_t q = item + 1; q < doc.end(item); ++q) {
        if (doc.is(q, Tag::W_p) && !alternate[q] && !done[q]) {
          paragraph(q, false);
          done[q] = 1;
        }
      }
      ParagraphRecord row;
      row.text = "\r\x07";
      row.para_id = read_para_id(doc, item);
      row.with_in_table = doc.ancestor_tag(item, Tag::W_tc) != kNone;
      row.text_direction = cell_text_direction(doc, item);
      records.push_back(std::move(row));
      done[item] = 1;
      continue;
    }
    if (alternate[item] || done[item]) continue;
    bool page_break = false;
    if (doc.first_child_tag(item, Tag::W_r) == kNone && k + 1 < n) {
      std::uint32_t ppr = doc.first_child_tag(item, Tag::W_pPr);
      std::uint32_t sect = ppr == kNone ? kNone : doc.first_child_tag(ppr, Tag::W_sectPr);
      page_break = sect != kNone && doc.first_child_tag(sect, Tag::W_titlePg) != kNone;
    }
    paragraph(item, page_break);
  }

  join_deleted_marks(records);
  number_lists(records, defs);
  detect_numbering(records);
  resolve_indents(records, defs);
  mark_unnumbered_first_paragraphs(records);
  lay_out_offsets(records);

  OoxmlDocument result;
  for (const auto& r : records) {
    for (const auto& t : r.toc_ranges) {
      TextRange s{t.start + r.start, t.end + r.start};
      if (!result.toc_ranges.empty() && result.toc_ranges.back().end == s.start) {
        result.toc_ranges.back().end = s.end;
      } else {
        result.toc_ranges.push_back(s);
      }
    }
  }
  result.paragraphs.reserve(records.size());
  for (auto& r : records) result.paragraphs.push_back(std::move(static_cast<OoxmlParagraph&>(r)));
  result.indent_groups = indent_groups(result.paragraphs);
  return result;
}

}  // namespace

ParseResult assemble(std::string_view document, std::optional<std::string_view> numbering,
                     std::optional<std::string_view> styles,
                     std::optional<std::string_view> relationships) {
  try {
    return assemble_impl(document, numbering, styles, relationships);
  } catch (const std::bad_alloc&) {
    return platform::Failure(OoxmlError("out of memory"));
  } catch (const std::length_error&) {
    return platform::Failure(OoxmlError("out of memory"));
  }
}

}  // namespace ooxml_parser
