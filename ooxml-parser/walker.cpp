/*
 * Turns one paragraph of the document tree into a ParagraphRecord whose texts, hidden ranges and
 * table-of-contents ranges are measured in UTF-16 units. A walk takes over the field state left by
 * the paragraph before, scans the subtree to learn which constructs occur, visits the elements in
 * document order, then appends the record and hands the field state back. Paragraphs therefore
 * have to be walked in document order with one shared WalkerState. Table rows met inside a
 * paragraph recurse into the same entry point, sharing the output list and the done set that keeps
 * a paragraph from being recorded twice.
 */
#include "ooxml-parser/walker.hpp"

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "ooxml-parser/properties.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/char_class.hpp"
#include "platform/text/utf8.hpp"

namespace ooxml_parser {

using dom::kNone;
using dom::Ns;
using dom::Tag;
using platform::text::utf16_length;

namespace {

// Constructs found by the scan at the start of Walk::run. kFields means that a begin mark, a
// separate mark or a field code occurs; an end mark alone does not set it.
enum Flag : unsigned {
  kAlternate = 1u << 0,
  kDeletions = 1u << 1,
  kSdt = 1u << 2,
  kPict = 1u << 3,
  kRuby = 1u << 4,
  kFldSimple = 1u << 5,
  kHyperlink = 1u << 6,
  kInstrText = 1u << 7,
  kFields = 1u << 8,
};
// The elements that can cause descendants to be skipped. When none of them occurs, run visits the
// elements in a plain loop and saves the bookkeeping of walk_with_skip_rules.
constexpr unsigned kSkipRelevant = kAlternate | kSdt | kPict | kRuby | kFldSimple | kHyperlink |
                                   kInstrText;

// Extends the last range when the new one starts exactly at its end: {3,5} followed by 5 to 6
// becomes {3,6}. Ranges that overlap or come out of order stay separate here, and finish sorts and
// joins the hidden ones.
void push_range(std::vector<TextRange>& list, std::uint32_t start, std::uint32_t end) {
  if (!list.empty() && list.back().end == start) {
    list.back().end = end;
  } else {
    list.push_back({start, end});
  }
}

// The texts hold visible characters, while position also counts units that appear in neither text.
// added_units counts positions passed without text or a hidden range; removed_units counts spaces
// put into the texts without moving position.
struct ParagraphText {
  std::string text;
  std::string revision_applied_text;
  std::vector<TextRange> hidden_ranges;
  std::vector<TextRange> toc_ranges;
  std::optional<std::uint32_t> open_toc_start;
  // Counts non-empty hide_text calls but not hide_units calls; ruby takes an extra hidden unit
  // once this is above zero.
  std::uint64_t hidden_text_count = 0;
  std::uint32_t position = 0;
  std::uint32_t added_units = 0;
  std::uint32_t removed_units = 0;

  // Returns the number of units so that emit can advance text_offset_ by the same amount.
  std::uint32_t append_both(std::string_view s) {
    std::uint32_t n = utf16_length(s);
    if (n > 0) {
      text += s;
      revision_applied_text += s;
      position += n;
    }
    return n;
  }
  // For deleted text: it stays in text and takes up positions, but is left out of
  // revision_applied_text.
  void append_text_only(std::string_view s) {
    std::uint32_t n = utf16_length(s);
    if (n > 0) {
      text += s;
      position += n;
    }
  }
  // Only the length of the string matters, as its characters are not stored: hiding "TOC" at
  // position 5 gives the range 5 to 8.
  void hide_text(std::string_view s) {
    std::uint32_t n = utf16_length(s);
    if (n > 0) {
      push_range(hidden_ranges, position, position + n);
      position += n;
      ++hidden_text_count;
    }
  }
  void hide_units(std::uint32_t k) {
    push_range(hidden_ranges, position, position + k);
    position += k;
  }
};

std::string_view trim_leading_white_space(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t len;
    char32_t c = platform::text::decode_utf8_or_replacement(s, b, len);
    if (!platform::text::is_white_space(c)) break;
    b += len;
  }
  return s.substr(b);
}

// Strips the four XML white space characters only, so an ideographic or no-break space at either
// end of a text survives, unlike in trim_leading_white_space.
std::string_view trim_xml_space(std::string_view s) {
  auto is_sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && is_sp(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_sp(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::string_view> fld_char_type(const dom::Document& doc, std::uint32_t i) {
  return doc.wattr(i, "fldCharType");
}

// One walk of one paragraph.
class Walk {
 public:
  Walk(std::vector<ParagraphRecord>& out, const dom::Document& doc, std::uint32_t p,
       DoneSet& done, const std::vector<std::uint32_t>& sections, WalkerState& state,
       bool page_break, const Relationships* rels)
      : out_(out), doc_(doc), p_(p), done_(done), sections_(sections), state_(state),
        page_break_(page_break), rels_(rels) {}

  void run();

 private:
  void emit(std::string_view s) { text_offset_ += pt_.append_both(s); }
  void deleted_text(std::string_view s);
  void walk_with_skip_rules(std::uint32_t end);
  bool inline_sdt(std::uint32_t sdt);
  bool pict_has_shape(std::uint32_t pict);
  void dispatch(std::uint32_t i);
  void emit_subtree_texts(std::uint32_t el);
  void nested_row(std::uint32_t tr);
  void fld_char(std::uint32_t i);
  void instr_text(std::uint32_t i);
  void fld_simple(std::uint32_t i);
  void hyperlink(std::uint32_t i);
  void ruby(std::uint32_t i);
  bool field_is_toc(std::uint32_t begin);
  void finish();
  void write_back();

  std::vector<ParagraphRecord>& out_;
  const dom::Document& doc_;
  std::uint32_t p_;
  DoneSet& done_;
  const std::vector<std::uint32_t>& sections_;
  WalkerState& state_;
  bool page_break_;
  const Relationships* rels_;

  ParagraphText pt_;
  FieldState fs_;
  bool pending_without_blank_lines_ = false;
  bool began_in_field_ = false;
  // Offset used for the ranges of deleted texts. Unlike pt_.position it does not move over hidden
  // units.
  std::uint32_t text_offset_ = 0;
  std::vector<DeletedText> deleted_;
  unsigned flags_ = 0;
  bool has_deletions_ = false;
  std::optional<std::int32_t> para_id_;
  std::optional<TextDirection> direction_;
  // Maps a begin mark to whether the paragraph lacks an end mark for it; filled by run when
  // kFields is set.
  std::unordered_map<std::uint32_t, bool> unclosed_begins_;
  // Links whose texts hyperlink() has already emitted, so that the skip rules do not emit them a
  // second time.
  std::unordered_set<std::uint32_t> handled_hyperlinks_;
  std::unordered_map<std::uint32_t, bool> sdt_cache_;
  std::unordered_map<std::uint32_t, bool> pict_cache_;
  // Counted at the first link and reused, so that a paragraph with many links is not counted again
  // for each.
  std::optional<TextAndTabs> paragraph_counts_;
  std::vector<std::uint32_t> separates_;    // separate marks, in document order
  std::vector<std::uint32_t> instr_nodes_;  // field codes, in document order
  // For index k, the first field code at or after k that is not empty, or not blank in the second
  // table; the number of codes stands for none.
  std::vector<std::size_t> next_nonempty_;
  std::vector<std::size_t> next_nonblank_;
  bool code_index_built_ = false;
  ParagraphProperties props_;
  bool mark_deleted_ = false;
};

void Walk::run() {
  // Take over the field state.
  fs_ = std::move(state_.fields);
  state_.fields = FieldState{};
  pending_without_blank_lines_ = state_.pending_without_blank_lines;
  state_.pending_without_blank_lines = false;
  began_in_field_ = fs_.in_field;
  // A table of contents opened in an earlier paragraph covers this one from its first position.
  if (fs_.toc_active) pt_.open_toc_start = 0;

  para_id_ = read_para_id(doc_, p_);

  std::uint32_t ppr = doc_.first_child_tag(p_, Tag::W_pPr);
  if (ppr != kNone) {
    read_paragraph_properties(doc_, ppr, props_);
    // The properties recorded in a tracked change are read into the same accumulator, after the
    // current ones.
    std::uint32_t change = doc_.first_child_tag(ppr, Tag::W_pPrChange);
    if (change != kNone) {
      std::uint32_t inner = doc_.first_child_tag(change, Tag::W_pPr);
      if (inner != kNone) read_paragraph_properties(doc_, inner, props_);
    }
    auto rpr_has_del = [&](std::uint32_t pp) {
      std::uint32_t rpr = doc_.first_child_tag(pp, Tag::W_rPr);
      return rpr != kNone && doc_.first_child_tag(rpr, Tag::W_del) != kNone;
    };
    // A w:del in the run properties of the paragraph mark means that the mark itself is deleted.
    // The properties inside the tracked change are consulted only when the current ones do not
    // have it.
    if (rpr_has_del(ppr)) {
      mark_deleted_ = true;
    } else if (change != kNone) {
      std::uint32_t inner = doc_.first_child_tag(change, Tag::W_pPr);
      mark_deleted_ = inner != kNone && rpr_has_del(inner);
    }
  }

  // Pre-scan.
  std::vector<std::pair<std::uint32_t, std::optional<std::string_view>>> fld_chars;
  bool direction_found = false;
  std::size_t text_bytes = 0;  // of the runs' texts: about what the paragraph's text will hold
  const std::uint32_t end = doc_.end(p_);
  // The descendants of a node are the indexes from the node plus one up to its end, in document
  // order. The vectors filled here are therefore sorted, which the binary searches in field_is_toc
  // need.
  for (std::uint32_t i = p_ + 1; i < end; ++i) {
    switch (doc_.tag(i)) {
      case Tag::Mc_AlternateContent: flags_ |= kAlternate; break;
      case Tag::W_del: flags_ |= kDeletions; break;
      case Tag::W_sdt: flags_ |= kSdt; break;
      case Tag::W_pict: flags_ |= kPict; break;
      case Tag::W_ruby: flags_ |= kRuby; break;
      case Tag::W_fldSimple: flags_ |= kFldSimple; break;
      case Tag::W_hyperlink: flags_ |= kHyperlink; break;
      case Tag::W_t:
      case Tag::W_delText:
        text_bytes += doc_.text(i).size();
        break;
      case Tag::W_instrText:
        flags_ |= kInstrText | kFields;
        instr_nodes_.push_back(i);
        break;
      case Tag::W_fldChar: {
        auto t = fld_char_type(doc_, i);
        if (t && (*t == "begin" || *t == "separate")) flags_ |= kFields;
        if (t && *t == "separate") separates_.push_back(i);
        fld_chars.emplace_back(i, t);
        break;
      }
      case Tag::W_textDirection:
        // The first direction that has a w:val wins; an element without the attribute leaves the
        // search open.
        if (!direction_found) {
          if (auto v = doc_.wattr(i, "val")) {
            direction_ = parse_text_direction(*v);
            direction_found = true;
          }
        }
        break;
      default:
        break;
    }
  }
  // Capped: the count takes in paragraphs nested in tables, which keep their own texts.
  const std::size_t room = std::min<std::size_t>(text_bytes + 8, 4096);
  pt_.text.reserve(room);
  pt_.revision_applied_text.reserve(room);
  if (flags_ & kFields) {
    std::uint64_t ends = 0, begins = 0;
    // Goes backwards, so the counts cover what follows a mark. For begin A, begin B, end: B sees
    // one begin against one end and is closed, while A sees two against one and is unclosed.
    for (auto it = fld_chars.rbegin(); it != fld_chars.rend(); ++it) {
      if (!it->second) continue;
      if (*it->second == "end") {
        ++ends;
      } else if (*it->second == "begin") {
        ++begins;
        unclosed_begins_[it->first] = begins > ends;
      }
    }
  }

  // Table context.
  std::uint32_t tr = kNone, tbl = kNone, tc = kNone;
  // Finds the nearest row, table and cell; the tests for kNone keep an outer table from replacing
  // the inner one.
  for (std::uint32_t a = doc_.parent(p_); a != kNone; a = doc_.parent(a)) {
    Tag t = doc_.tag(a);
    if (t == Tag::W_tr && tr == kNone) tr = a;
    if (t == Tag::W_tbl && tbl == kNone) tbl = a;
    if (t == Tag::W_tc && tc == kNone) tc = a;
  }
  // When this is false, dispatch emits w:t without the is_revision_deleted look-ups. A deletion
  // can also come from the properties of the enclosing row, table or cell.
  has_deletions_ = (flags_ & kDeletions) != 0 ||
                   (tr != kNone && properties_have_deletion(doc_, tr, Tag::W_trPr)) ||
                   (tbl != kNone && properties_have_deletion(doc_, tbl, Tag::W_tblPr)) ||
                   (tc != kNone && properties_have_deletion(doc_, tc, Tag::W_tcPr));

  // The node walk.
  if ((flags_ & kSkipRelevant) == 0) {
    for (std::uint32_t i = p_ + 1; i < end; ++i) {
      if (doc_.is_element(i)) dispatch(i);
    }
  } else {
    walk_with_skip_rules(end);
  }

  finish();
}

// A content control without paragraphs inside is treated as part of the line. The answer is cached
// because dispatch and the skip rules both ask for it, and finding it means searching the subtree.
bool Walk::inline_sdt(std::uint32_t sdt) {
  auto it = sdt_cache_.find(sdt);
  if (it != sdt_cache_.end()) return it->second;
  bool inl = !doc_.subtree_has(sdt, Tag::W_p);
  sdt_cache_.emplace(sdt, inl);
  return inl;
}

bool Walk::pict_has_shape(std::uint32_t pict) {
  auto it = pict_cache_.find(pict);
  if (it != pict_cache_.end()) return it->second;
  bool has = doc_.subtree_has(pict, Tag::V_shape);
  pict_cache_.emplace(pict, has);
  return has;
}

// The skip rules look at the elements that enclose a node up to the paragraph. They are
// kept as counts over a stack of the open elements, so that each node costs O(1) however
// deep it lies.
void Walk::walk_with_skip_rules(std::uint32_t end) {
  // kBlockAll skips the whole content, kInHandled the content of links already written, and
  // kInHyperlink the content while no field is open. kBlockW skips w: elements only, so a shape
  // inside w:pict still reaches dispatch.
  enum : std::uint8_t { kBlockAll = 1, kInHyperlink = 2, kInHandled = 4, kBlockW = 8 };
  struct Open {
    std::uint32_t end;
    std::uint8_t bits;
  };
  std::vector<Open> open;
  std::uint32_t block_all = 0, hyperlinks = 0, handled = 0, block_w = 0;
  auto count = [&](std::uint8_t bits, int d) {
    if (bits & kBlockAll) block_all += d;
    if (bits & kInHyperlink) hyperlinks += d;
    if (bits & kInHandled) handled += d;
    if (bits & kBlockW) block_w += d;
  };
  for (std::uint32_t i = p_ + 1; i < end; ++i) {
    // Subtrees nest, so the elements that have ended are on top of the stack; their counts must
    // come off before node i is judged.
    while (!open.empty() && open.back().end <= i) {
      count(open.back().bits, -1);
      open.pop_back();
    }
    if (!doc_.is_element(i)) continue;
    const bool is_w = doc_.ns(i) == Ns::W;
    // Judged before the element's own bits are counted, so the rules apply to its descendants and
    // not to itself. fs_.in_field is read afresh here because field marks change it during the
    // walk.
    const bool skip = block_all > 0 || handled > 0 || (hyperlinks > 0 && !fs_.in_field) ||
                      (is_w && block_w > 0);
    if (!skip) dispatch(i);
    if (doc_.end(i) == i + 1) continue;  // no children
    std::uint8_t bits = 0;
    switch (doc_.tag(i)) {
      case Tag::Mc_AlternateContent:
      case Tag::W_ruby:
        bits = kBlockAll;
        break;
      case Tag::W_sdt:
        if (inline_sdt(i)) bits = kBlockAll;
        break;
      case Tag::W_hyperlink:
        bits = kInHyperlink;
        // Relies on the dispatch call above having run first, since that is where hyperlink()
        // enters the link in the set.
        if (handled_hyperlinks_.count(i) != 0) bits |= kInHandled;
        break;
      case Tag::W_instrText:
      case Tag::W_fldSimple:
      case Tag::W_pict:
        bits = kBlockW;
        break;
      default:
        break;
    }
    open.push_back({doc_.end(i), bits});
    count(bits, 1);
  }
}

void Walk::deleted_text(std::string_view s) {
  std::uint32_t n = utf16_length(s);
  TextRange r{text_offset_, text_offset_ + n};
  bool dup = false;
  // Searches from the back and stops at the first smaller start, so it looks at few entries
  // however many deletions the paragraph has.
  for (auto it = deleted_.rbegin(); it != deleted_.rend(); ++it) {
    if (it->range == r) {
      dup = true;
      break;
    }
    if (it->range.start < r.start) break;  // starts only grow
  }
  if (!dup) deleted_.push_back({r, std::string(s)});
  // The offset advances over deleted text too. After the visible text "ab", deleting "cd" records
  // the range 2 to 4, and the next text starts at 4.
  pt_.append_text_only(s);
  text_offset_ += n;
}

// Takes w:t texts as they stand, without trimming or a check for deletion; tabs and breaks inside
// the element add nothing.
void Walk::emit_subtree_texts(std::uint32_t el) {
  for (std::uint32_t k = el + 1; k < doc_.end(el); ++k) {
    if (doc_.is(k, Tag::W_t)) {
      std::string_view t = doc_.text(k);
      if (!t.empty()) emit(t);
    }
  }
}

// Maps an element to visible text, to hidden units or to nothing. Control characters stand for
// things that have no text, such as \x02 for a note reference.
void Walk::dispatch(std::uint32_t i) {
  switch (doc_.tag(i)) {
    case Tag::Mc_AlternateContent:
      pt_.hide_units(1);
      break;
    case Tag::V_rect:
      if (auto hr = doc_.attr(i, Ns::O, "hr"); hr && *hr == "t") emit("\x01");
      break;
    case Tag::V_group:
    case Tag::V_shape:
      pt_.hide_units(1);
      break;
    case Tag::V_shapetype: {
      std::uint32_t pict = doc_.ancestor_tag(i, Tag::W_pict);
      // A v:shape in the same picture takes a hidden unit of its own, so the shape type takes one
      // only when there is no such shape.
      if (pict == kNone || !pict_has_shape(pict)) pt_.hide_units(1);
      break;
    }
    case Tag::W_t: {
      std::string_view t = doc_.text(i);
      auto space = doc_.attr(i, Ns::Xml, "space");
      if (!space || *space != "preserve") t = trim_xml_space(t);
      if (t.empty()) break;
      // Both the text element and its parent are tested, so either can make the text deleted.
      if (has_deletions_ &&
          (is_revision_deleted(doc_, i) || is_revision_deleted(doc_, doc_.parent(i)))) {
        deleted_text(t);
      } else {
        emit(t);
      }
      break;
    }
    case Tag::W_delText: {
      std::string_view t = doc_.text(i);
      if (!t.empty()) deleted_text(t);
      break;
    }
    case Tag::W_tab:
      // w:tab also names a tab stop in paragraph properties, and that one lies outside a run and
      // must not produce a character.
      if (doc_.ancestor_tag(i, Tag::W_r) != kNone) emit("\t");
      break;
    case Tag::W_br: {
      auto type = doc_.wattr(i, "type");
      if (type && *type == "page") {
        emit("\x0C");
      } else if (type && *type == "column") {
        emit("\x0E");
      } else {
        emit("\x0B");
      }
      break;
    }
    case Tag::W_noBreakHyphen:
      emit("\x1E");
      break;
    case Tag::W_drawing:
      emit("/");
      break;
    case Tag::W_footnoteReference:
    case Tag::W_endnoteReference:
      emit("\x02");
      break;
    case Tag::W_commentReference:
      pt_.hide_units(1);
      break;
    case Tag::W_sdt:
      // The two hidden units stand around the control's texts. The skip rules then pass over its
      // content, which would otherwise be emitted twice. A control that holds paragraphs adds
      // nothing here, and its content is visited as usual.
      if (inline_sdt(i)) {
        pt_.hide_units(1);
        emit_subtree_texts(i);
        pt_.hide_units(1);
      }
      break;
    case Tag::W_tr:
      nested_row(i);
      break;
    case Tag::W_fldChar:
      fld_char(i);
      break;
    case Tag::W_instrText:
      instr_text(i);
      break;
    case Tag::W_fldSimple:
      fld_simple(i);
      break;
    case Tag::W_hyperlink:
      // In a paragraph that began inside a field and has field marks or codes of its own, the link
      // is not written as a field; its content is visited while a field is open.
      if (!((flags_ & kFields) && began_in_field_)) hyperlink(i);
      break;
    case Tag::W_ruby:
      ruby(i);
      break;
    default:
      break;
  }
}

void Walk::nested_row(std::uint32_t tr) {
  for (std::uint32_t k = tr + 1; k < doc_.end(tr); ++k) {
    // Walking a paragraph marks the paragraphs of rows nested in it as done, so this scan over all
    // depths does not take them again.
    if (!doc_.is(k, Tag::W_p) || done_[k]) continue;
    if (is_field_begin_only(doc_, k)) {
      // Such a paragraph yields no record; its begin marks are left in the shared state for a
      // later walk.
      carry_field_begins(doc_, k, state_);
    } else {
      walk_paragraph(out_, doc_, k, done_, sections_, state_, false, rels_);
    }
    done_[k] = 1;
  }
  // The row's own record follows those of its paragraphs. It has no text, carries the id of the
  // paragraph that contains the row, and counts as in a table only if the row itself lies in a
  // cell.
  ParagraphRecord row;
  row.para_id = para_id_;
  row.with_in_table = doc_.ancestor_tag(tr, Tag::W_tc) != kNone;
  row.text_direction = cell_text_direction(doc_, tr);
  out_.push_back(std::move(row));
  done_[tr] = 1;
}

// Whether the code between `begin` and the next separate mark classifies as a table of
// contents. Only the start of the code matters, so the look-up costs a binary search and a
// few field codes whatever the paragraph holds.
bool Walk::field_is_toc(std::uint32_t begin) {
  if (!code_index_built_) {
    code_index_built_ = true;
    const std::size_t n = instr_nodes_.size();
    next_nonempty_.assign(n + 1, n);
    next_nonblank_.assign(n + 1, n);
    // Filled from the back so that an entry can copy its successor's answer. For the codes "", " "
    // and "TOC", next_nonempty_ becomes 1, 1, 2, 3 and next_nonblank_ becomes 2, 2, 2, 3.
    for (std::size_t k = n; k-- > 0;) {
      std::string_view t = doc_.text(instr_nodes_[k]);
      next_nonempty_[k] = t.empty() ? next_nonempty_[k + 1] : k;
      next_nonblank_[k] = platform::text::trim_white_space(t).empty() ? next_nonblank_[k + 1] : k;
    }
  }
  // Node indexes follow document order, so this finds the first separate mark after `begin`;
  // without one, the code runs to the end of the paragraph.
  auto sep = std::upper_bound(separates_.begin(), separates_.end(), begin);
  const std::uint32_t stop = sep == separates_.end() ? doc_.end(p_) : *sep;
  const std::size_t lo = static_cast<std::size_t>(
      std::upper_bound(instr_nodes_.begin(), instr_nodes_.end(), begin) - instr_nodes_.begin());
  const std::size_t hi = static_cast<std::size_t>(
      std::lower_bound(instr_nodes_.begin(), instr_nodes_.end(), stop) - instr_nodes_.begin());
  if (next_nonempty_[lo] >= hi) return false;  // no code at all
  // Blank pieces can be passed over at the start because classify_field_code ignores leading white
  // space. Later pieces are skipped only when empty, since a space can end the keyword.
  std::size_t k = next_nonblank_[lo];
  if (k >= hi) return false;  // only white space: too short for any kind
  std::string code(trim_leading_white_space(doc_.text(instr_nodes_[k])));
  // Sixteen bytes are enough: the longest keyword, HYPERLINK, needs ten with its separator. Pieces
  // are joined first, so "TO" followed by "C " is recognised.
  for (k = next_nonempty_[k + 1]; code.size() < 16 && k < hi; k = next_nonempty_[k + 1]) {
    code += doc_.text(instr_nodes_[k]);
  }
  return classify_field_code(code) == FieldKind::Toc;
}

void Walk::fld_char(std::uint32_t i) {
  auto type = fld_char_type(doc_, i);
  if (type && *type == "begin") {
    fs_.field_code.clear();
    // The outer field's kind is saved here and restored at the matching end mark.
    fs_.field_kinds.push_back(fs_.field_kind);
    bool u = false;
    if (auto it = unclosed_begins_.find(i); it != unclosed_begins_.end()) u = it->second;
    bool toc = false;
    // The code comes after the begin mark, so an outermost closed field has to be classified by
    // looking ahead.
    if (fs_.field_depth == 0 && !u) toc = field_is_toc(i);
    fs_.unclosed_fields.push_back(u);
    // An outermost begin mark that stays open in this paragraph, or that starts a table of
    // contents, advances position as an added unit and leaves no hidden range.
    if ((fs_.field_depth == 0 && u) || toc) {
      pt_.position += 1;
      pt_.added_units += 1;
    } else {
      pt_.hide_units(1);
    }
    fs_.field_depth += 1;
    fs_.in_field = true;
    fs_.field_kind = FieldKind::Pending;
  } else if (type && *type == "separate") {
    // Still pending when no field code has been classified since the begin mark.
    if (fs_.field_kind == FieldKind::Pending) fs_.field_kind = classify_field_code(fs_.field_code);
    std::uint32_t r = doc_.parent(i);
    std::uint32_t g = r == kNone ? kNone : doc_.parent(r);
    // A field without a known kind counts as a link when a w:hyperlink follows among the siblings
    // of the run holding the mark.
    if (r != kNone && g != kNone &&
        (fs_.field_kind == FieldKind::NoField || fs_.field_kind == FieldKind::OtherField)) {
      for (std::uint32_t s = doc_.next_sibling(r); s != kNone; s = doc_.next_sibling(s)) {
        if (doc_.is(s, Tag::W_hyperlink)) {
          fs_.field_kind = FieldKind::Hyperlink;
          break;
        }
      }
    }
    pt_.hide_units(fs_.field_kind == FieldKind::Hyperlink ? 2 : 1);
    if (fs_.field_kind == FieldKind::Toc && fs_.field_depth == 1) {
      // Set after the separate mark has been hidden, so the range starts at the field's result and
      // not at its code.
      pt_.open_toc_start = pt_.position;
      fs_.toc_active = true;
    }
  } else if (type && *type == "end") {
    // Closed before the end mark takes its unit, which keeps the mark out of the range. The start
    // is 0 when the field began in an earlier paragraph.
    if (fs_.toc_active && fs_.field_depth == 1) {
      fs_.toc_active = false;
      push_range(pt_.toc_ranges, pt_.open_toc_start.value_or(0), pt_.position);
      pt_.open_toc_start.reset();
    }
    if (fs_.field_kind == FieldKind::Pending) fs_.field_kind = classify_field_code(fs_.field_code);
    bool u = false;
    if (!fs_.unclosed_fields.empty()) {
      u = fs_.unclosed_fields.back();
      fs_.unclosed_fields.pop_back();
    }
    switch (fs_.field_kind) {
      case FieldKind::Eq:
        // An equation leaves one visible character, the same one that ruby emits.
        emit("\x15");
        break;
      case FieldKind::Hyperlink:
        // The end of a link takes two units only when the field is nested, was closed within its
        // paragraph, and the paragraph has no w:hyperlink element; otherwise it takes one.
        pt_.hide_units((fs_.field_depth < 2 || u || (flags_ & kHyperlink)) ? 1 : 2);
        break;
      case FieldKind::Toc:
        if (fs_.field_depth == 1) {
          // The end of an outermost table of contents takes a hidden unit only while the paragraph
          // has no text yet.
          if (pt_.text.empty()) pt_.hide_units(1);
        } else {
          pt_.hide_units(1);
        }
        break;
      default:
        pt_.hide_units(1);
        break;
    }
    // A stray end mark must not take the unsigned depth below zero.
    if (fs_.field_depth > 0) fs_.field_depth -= 1;
    fs_.in_field = fs_.field_depth > 0;
    fs_.field_code.clear();
    // The stack can run out before the depth reaches zero, because carry_field_begins raises the
    // depth without saving a kind.
    if (fs_.field_kinds.empty()) {
      fs_.field_kind = FieldKind::NoField;
    } else {
      fs_.field_kind = fs_.field_kinds.back();
      fs_.field_kinds.pop_back();
    }
  } else {
    pt_.hide_units(1);
  }
}

void Walk::instr_text(std::uint32_t i) {
  std::string_view t = doc_.text(i);
  auto add_code = [&] {
    fs_.field_code += t;
    // classify_field_code returns neither NoField nor Pending, so the first piece settles the kind
    // here and later pieces just lengthen the code.
    if (fs_.field_kind == FieldKind::NoField || fs_.field_kind == FieldKind::Pending) {
      fs_.field_kind = classify_field_code(fs_.field_code);
    }
  };
  if (fs_.pending_begins == 0) {
    if (utf16_length(t) == 0) return;
    bool toc = false;
    if (fs_.in_field) {
      add_code();
      toc = fs_.field_kind == FieldKind::Toc;
    }
    // Text outside an open field is hidden as well; it is just not added to the field code.
    pt_.hide_text(t);
    if (toc) {
      // A separate mark right after the code takes one more hidden position.
      std::uint32_t s = doc_.next_sibling(i);
      while (s != kNone && !doc_.is_element(s)) s = doc_.next_sibling(s);
      if (s != kNone && doc_.is(s, Tag::W_fldChar)) {
        auto type = fld_char_type(doc_, s);
        if (type && *type == "separate") pt_.hide_text(" ");
      }
    }
    return;
  }
  const std::uint32_t p = fs_.pending_begins;
  std::uint32_t s;
  // Begin marks carried over from earlier paragraphs become visible spaces in both texts here, and
  // added units without text in the other branch. text_offset_ advances by their number either
  // way.
  if (pending_without_blank_lines_ || state_.pending_id_differs) {
    for (std::uint32_t k = 0; k < p; ++k) {
      pt_.text += ' ';
      pt_.revision_applied_text += ' ';
      pt_.position += 1;
      text_offset_ += 1;
    }
    s = pt_.position;
    pt_.position += 1;
    pt_.hide_units(1);
  } else {
    pt_.added_units += p;
    text_offset_ += p;
    // The code starts after the carried marks. With two marks at position 0 and the code "TOC", s
    // is 2, position becomes 3, and the range pushed below is 2 to 6.
    s = pt_.position + p;
    pt_.position += p + 1;
  }
  std::uint32_t n = utf16_length(t);
  if (n > 0) {
    // In the branch with spaces this overlaps the unit hidden just before: for the same two marks
    // and code, 3 to 4 is followed by 2 to 7. finish relies on sorting to join the two.
    push_range(pt_.hidden_ranges, s, pt_.position + n);
    pt_.position += n;
    if (fs_.in_field) add_code();
  }
  pending_without_blank_lines_ = false;
  fs_.pending_begins = 0;
}

// Lays the element out like a field: one unit, the code, one unit, the visible result, one unit.
// With the code "PAGE" and the result "3" that makes eight positions, seven of them hidden. The
// skip rules keep the inner runs from being emitted again.
void Walk::fld_simple(std::uint32_t i) {
  pt_.hide_units(1);
  if (auto instr = doc_.wattr(i, "instr")) pt_.hide_text(*instr);
  pt_.hide_units(1);
  emit_subtree_texts(i);
  pt_.hide_units(1);
}

// Lays the link out as a HYPERLINK field whose hidden code is rebuilt from the attributes,
// followed by the link's visible texts.
void Walk::hyperlink(std::uint32_t i) {
  handled_hyperlinks_.insert(i);
  pt_.hide_units(1);
  if (!paragraph_counts_) paragraph_counts_ = count_text_and_tabs(doc_, p_);
  TextAndTabs own = count_text_and_tabs(doc_, i);
  // x is true when the paragraph has text elements or run tabs outside this link; s below is true
  // when the link itself has a non-empty text or a run tab.
  const bool x = paragraph_counts_->text_elements > own.text_elements ||
                 paragraph_counts_->run_tabs > own.run_tabs;
  bool s = false;
  for (std::uint32_t k = i + 1; k < doc_.end(i) && !s; ++k) {
    if (doc_.is(k, Tag::W_t)) {
      s = !doc_.text(k).empty();
    } else if (doc_.is(k, Tag::W_tab)) {
      s = doc_.ancestor_tag(k, Tag::W_r) != kNone;
    }
  }
  auto rid = doc_.attr(i, Ns::R, "id");
  auto anchor = doc_.wattr(i, "anchor");
  auto frame = doc_.wattr(i, "tgtFrame");
  auto history = doc_.wattr(i, "history");
  const bool h = history && *history == "1";
  const std::string* target = nullptr;
  // An id without a relationship leaves target null, and the link is then treated as if it had no
  // id.
  if (rid && rels_ != nullptr && !rels_->empty()) {
    auto it = rels_->find(std::string(*rid));
    if (it != rels_->end()) target = &it->second;
  }
  const bool z = fs_.in_field;
  const bool y = state_.blank_line_in_run_properties;
  const bool fields = (flags_ & kFields) != 0;

  // The code contributes just its UTF-16 length, so its spaces, quotes and switches matter because
  // they decide how many positions are hidden. m decides whether the link closes with two hidden
  // units or one.
  std::string code;
  bool m = false;
  bool b = false;
  auto quoted = [&](std::string_view v) {
    code += '"';
    code += v;
    code += '"';
  };
  if (target != nullptr) {
    b = x;
    m = z;
    code = "HYPERLINK ";
    quoted(*target);
    if (!anchor) {
      if (frame) {
        code += " \\t ";
        quoted(*frame);
      } else if (!(h || fields)) {
        // Without an anchor, \h is left out when there is a frame, when the history attribute is
        // "1" or when the paragraph has fields. With an anchor, the frame and the paragraph's
        // fields play no part: target "u" and anchor "a" outside a field, without history, give
        // HYPERLINK "u" \l "a" \h.
        code += " \\h";
      }
    } else {
      if (frame) {
        code += " \\t ";
        quoted(*frame);
      }
      code += " \\l ";
      quoted(*anchor);
      if (!z && !h) code += " \\h";
    }
  } else if (!anchor) {
    if (z && !y) {
      code = "HYPERLINK \"\"";
      m = true;
    } else if (x) {
      // The spaces at both ends make the hidden code two units longer than the plain form below.
      code = " HYPERLINK \"\" ";
      m = z;
    } else {
      code = "HYPERLINK \"\"";
      m = z;
    }
  } else if (!z) {
    code = "HYPERLINK \\l ";
    quoted(*anchor);
    if (!h) code += " \\h";
    m = false;
  } else {
    if (y && x) {
      code = " HYPERLINK \\l ";
      quoted(*anchor);
      code += ' ';
    } else {
      code = "HYPERLINK \\l ";
      quoted(*anchor);
    }
    m = true;
  }
  pt_.hide_text(code);
  // For a link with a known target and content of its own, outside a field and beside other text,
  // the texts get as many spaces as the code has units, while position stays put. HYPERLINK "u" \h
  // adds 16 spaces and 16 removed units.
  if (b && s && !m) {
    std::uint32_t n = utf16_length(code);
    pt_.text.append(n, ' ');
    pt_.revision_applied_text.append(n, ' ');
    pt_.removed_units += n;
  }
  pt_.hide_units(2);
  emit_subtree_texts(i);
  pt_.hide_units(m ? 2 : 1);
}

// Lays the ruby out as a hidden EQ code followed by one visible \x15; the base text appears in the
// hidden code and not in the paragraph's text. If a part is missing or either text is empty,
// nothing is written.
void Walk::ruby(std::uint32_t i) {
  std::uint32_t pr = doc_.first_child_tag(i, Tag::W_rubyPr);
  std::uint32_t rt_el = doc_.first_child_tag(i, Tag::W_rt);
  std::uint32_t base_el = doc_.first_child_tag(i, Tag::W_rubyBase);
  if (pr == kNone || rt_el == kNone || base_el == kNone) return;
  auto collect = [&](std::uint32_t el) {
    std::string out;
    for (std::uint32_t k = el; k < doc_.end(el); ++k) {
      if (doc_.is(k, Tag::W_t)) out += doc_.text(k);
    }
    return out;
  };
  std::string rt = collect(rt_el);
  std::string base = collect(base_el);
  if (rt.empty() || base.empty()) return;
  std::string_view align;
  if (std::uint32_t a = doc_.first_child_tag(pr, Tag::W_rubyAlign); a != kNone) {
    if (auto v = doc_.wattr(a, "val")) {
      if (*v == "left") align = "jc1";
      else if (*v == "right") align = "jc3";
      else if (*v == "center") align = "jc0";
      else if (*v == "distributeSpace") align = "jc2";
    }
  }
  std::string code = "EQ\\*";
  // Centred text and alignments not listed above add no code.
  if (!align.empty() && align != "jc0") code += align;
  const std::pair<Tag, std::string_view> sizes[] = {
      {Tag::W_hps, " \\* hps"}, {Tag::W_hpsRaise, " \\* hpsRaise"},
      {Tag::W_hpsBaseText, " \\* hpsBaseText"}};
  for (const auto& [tag, label] : sizes) {
    std::uint32_t el = doc_.first_child_tag(pr, tag);
    if (el == kNone) continue;
    if (auto v = doc_.wattr(el, "val")) {
      code += label;
      code += *v;
    }
  }
  code += " \\o\\ad(";
  code += rt;
  code += ',';
  code += base;
  code += ')';
  pt_.hide_units(1);
  // Distributed ruby takes one more unit when the two texts have an even total length, and so does
  // ruby that comes after hidden text in the paragraph. With alignment distributeSpace, w:hps 10
  // and one character in each text, 1 + 1 + 27 units are hidden.
  if ((align == "jc2" && (utf16_length(rt) + utf16_length(base)) % 2 == 0) ||
      pt_.hidden_text_count > 0) {
    pt_.hide_text(" ");
  }
  pt_.hide_text(code);
  emit("\x15");
}

void Walk::write_back() {
  // Pending begins belong to the paragraph that meets them, so they are not passed on; open fields
  // and their depth are.
  fs_.pending_begins = 0;
  state_.fields = std::move(fs_);
}

void Walk::finish() {
  // No field code used up the carried begin marks, so they become hidden units here.
  if (fs_.pending_begins != 0) {
    pt_.hide_units(fs_.pending_begins);
    fs_.pending_begins = 0;
  }
  // A paragraph already recorded gets no second record, but its field state still has to reach the
  // next walk.
  if (done_[p_]) {
    write_back();
    return;
  }
  std::uint32_t tc = doc_.ancestor_tag(p_, Tag::W_tc);
  const bool in_table = tc != kNone;
  bool last_in_cell = false;
  if (in_table) {
    // Searches backwards for the last paragraph in the cell, nested tables included.
    for (std::uint32_t k = doc_.end(tc); k-- > tc + 1;) {
      if (doc_.is(k, Tag::W_p)) {
        last_in_cell = k == p_;
        break;
      }
    }
  }
  if (page_break_) {
    pt_.text += '\x0C';
    pt_.revision_applied_text += '\x0C';
  } else {
    // An ordinary paragraph end goes into text only, whereas a page break goes into both texts.
    pt_.text += '\x0D';
  }
  pt_.position += 1;
  // The cell end mark is added to text without moving position.
  if (last_in_cell) pt_.text += '\x07';
  // The field is still open, so the range stops at the paragraph's end; toc_active travels on in
  // the field state and the next walk reopens the range at 0.
  if (pt_.open_toc_start) push_range(pt_.toc_ranges, *pt_.open_toc_start, pt_.position);

  auto& hidden = pt_.hidden_ranges;
  std::stable_sort(hidden.begin(), hidden.end(),
                   [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
  std::vector<TextRange> joined;
  joined.reserve(hidden.size());
  for (const auto& r : hidden) {
    // Joins ranges that touch as well as those that overlap, so the result is sorted and has gaps
    // between its ranges.
    if (!joined.empty() && r.start <= joined.back().end) {
      joined.back().end = std::max(joined.back().end, r.end);
    } else {
      joined.push_back(r);
    }
  }
  std::stable_sort(deleted_.begin(), deleted_.end(), [](const DeletedText& a, const DeletedText& b) {
    return a.range.start < b.range.start;
  });
  std::vector<DeletedText> dels;
  dels.reserve(deleted_.size());
  for (auto& d : deleted_) {
    // Neighbouring deletions become one: "cd" at 2 to 4 and "e" at 4 to 5 give "cde" at 2 to 5.
    if (!dels.empty() && d.range.start == dels.back().range.end) {
      dels.back().text += d.text;
      dels.back().range.end = d.range.end;
    } else {
      dels.push_back(std::move(d));
    }
  }

  std::optional<TextDirection> direction = direction_;
  if (!direction) direction = enclosing_text_direction(doc_, p_);
  if (!direction) {
    // The last resort is the first entry of `sections_` after the paragraph's own index, which
    // needs that list in ascending order. The first w:textDirection inside it settles the matter,
    // even without a w:val.
    auto it = std::upper_bound(sections_.begin(), sections_.end(), p_);
    if (it != sections_.end()) {
      for (std::uint32_t k = *it + 1; k < doc_.end(*it); ++k) {
        if (doc_.is(k, Tag::W_textDirection)) {
          if (auto v = doc_.wattr(k, "val")) direction = parse_text_direction(*v);
          break;
        }
      }
    }
  }

  ParagraphRecord rec;
  rec.para_id = para_id_;
  rec.deleted_texts = std::move(dels);
  rec.text = std::move(pt_.text);
  rec.revision_applied_text = std::move(pt_.revision_applied_text);
  rec.text_direction = direction;
  rec.with_in_table = in_table;
  rec.hidden_ranges = std::move(joined);
  rec.toc_ranges = std::move(pt_.toc_ranges);
  rec.style_id = std::move(props_.style_id);
  rec.num_id = std::move(props_.num_id);
  rec.ilvl = props_.level.value_or(0);
  rec.own_indent = std::move(props_.indent);
  rec.mark_deleted = mark_deleted_;
  rec.added_units = pt_.added_units;
  rec.removed_units = pt_.removed_units;
  out_.push_back(std::move(rec));
  done_[p_] = 1;
  write_back();
}

}  // namespace

// Appends the records of paragraphs and rows nested in tables before the paragraph's own.
// `done_set` is indexed by node, and `sections` must be sorted.
void walk_paragraph(std::vector<ParagraphRecord>& records_out, const dom::Document& doc,
                    std::uint32_t paragraph, DoneSet& done_set,
                    const std::vector<std::uint32_t>& sections, WalkerState& state,
                    bool page_break, const Relationships* relationships) {
  // The walk lives on the heap so that tables nested in paragraphs cost little stack.
  auto walk = std::make_unique<Walk>(records_out, doc, paragraph, done_set, sections, state,
                                     page_break, relationships);
  walk->run();
}

// Reads hexadecimal digits with an optional plus sign. Values above 0x7FFFFFFF wrap to negative
// numbers, so "FFFFFFFF" gives -1. Empty text, any other character or a value beyond 32 bits gives
// nullopt.
std::optional<std::int32_t> parse_para_id(std::string_view t) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : t) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v * 16 + static_cast<std::uint64_t>(d);
    // Tested after each digit, which also keeps the 64-bit sum from overflowing on long input.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

std::optional<std::int32_t> read_para_id(const dom::Document& doc, std::uint32_t element) {
  auto v = doc.attr(element, Ns::W14, "paraId");
  if (!v) return std::nullopt;
  return parse_para_id(*v);
}

// True when the paragraph has at least one begin mark and no other kind of field mark, no field
// code, no break and no text beyond white space. Other elements are not looked at.
bool is_field_begin_only(const dom::Document& doc, std::uint32_t paragraph) {
  bool any = false;
  for (std::uint32_t k = paragraph; k < doc.end(paragraph); ++k) {
    switch (doc.tag(k)) {
      case Tag::W_t:
        if (!platform::text::trim_white_space(doc.text(k)).empty()) return false;
        break;
      case Tag::W_instrText:
      case Tag::W_br:
        return false;
      case Tag::W_fldChar: {
        auto t = fld_char_type(doc, k);
        if (!t || *t != "begin") return false;
        any = true;
        break;
      }
      default:
        break;
    }
  }
  return any;
}

void carry_field_begins(const dom::Document& doc, std::uint32_t paragraph, WalkerState& state) {
  for (std::uint32_t k = paragraph; k < doc.end(paragraph); ++k) {
    if (!doc.is(k, Tag::W_fldChar)) continue;
    auto t = fld_char_type(doc, k);
    if (!t || *t != "begin") continue;
    FieldState& f = state.fields;
    // Counts marks that have no position yet; the next walk gives them one in instr_text or,
    // failing that, in finish.
    f.pending_begins += 1;
    f.in_field = true;
    f.field_kind = FieldKind::Pending;
    f.field_code.clear();
    f.field_depth += 1;
    // The end mark lies in a later paragraph, so the field counts as unclosed when it is reached.
    f.unclosed_fields.push_back(true);
  }
}

// Ignores case and leading white space, and requires the keyword to end properly: " toc \o" is a
// table of contents, "TOCX" is not. EQ and TOC may stand alone, while HYPERLINK needs a space or
// tab after it. Empty code gives OtherField.
FieldKind classify_field_code(std::string_view code) {
  std::string_view t = trim_leading_white_space(code);
  if (t.size() < 2) return FieldKind::OtherField;
  if ((t.size() == 2 && platform::text::istarts_with(t, "EQ")) ||
      (t.size() >= 3 && platform::text::istarts_with(t, "EQ") && t[2] == ' ')) {
    return FieldKind::Eq;
  }
  if (t.size() >= 10 && platform::text::istarts_with(t, "HYPERLINK") && (t[9] == ' ' || t[9] == '\t')) {
    return FieldKind::Hyperlink;
  }
  if ((t.size() == 3 && platform::text::istarts_with(t, "TOC")) ||
      (t.size() >= 4 && platform::text::istarts_with(t, "TOC") && (t[3] == ' ' || t[3] == '\t'))) {
    return FieldKind::Toc;
  }
  return FieldKind::OtherField;
}

}  // namespace ooxml_parser
