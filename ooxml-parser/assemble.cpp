#include <algorithm>
#include <limits>

#include "ooxml-parser/dom.hpp"
#include "ooxml-parser/numbering_passes.hpp"
#include "ooxml-parser/parse.hpp"
#include "ooxml-parser/properties.hpp"
#include "ooxml-parser/reader.hpp"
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

// Body items read between two hand-overs of the records that are final, and
// the most records one hand-over takes (the rest wait for the next), so that
// what a caller writes between two reads stays small.
constexpr std::size_t kItemsPerRelease = 32;
constexpr std::size_t kMostPerRelease = 4096;

}  // namespace

// Everything one reading of a document holds: the tree, the definitions, the
// body items and the walker state, and the records not yet handed on.
//
// The records go through the document-wide passes as they are made. A record
// waits only while a pass may still change it: the accepted text of a
// paragraph grows while the paragraphs after it join it (their marks
// deleted), a kana item's reading waits for the next item of its family, and
// a paragraph's unnumbered-first check looks at the paragraph after it. The
// passes see the records in document order, as they would over the whole list.
struct DocumentReader::State {
  explicit State(dom::Document tree)
      : doc(std::move(tree)),
        numbering(defs),
        record_at([this](std::uint64_t seq) -> ParagraphRecord& { return window[seq - window_base]; }) {}

  void collect_items();
  void item(std::size_t k);
  void paragraph(std::uint32_t p, bool page_break);
  void arrive(std::size_t k);
  void detect_up_to(std::uint64_t end);
  void release(const Sink& sink);

  dom::Document doc;
  Definitions defs;
  std::optional<Relationships> rels;

  // The walk.
  std::vector<std::uint32_t> items;
  std::vector<std::uint32_t> sections;
  std::vector<char> alternate;
  DoneSet done;
  WalkerState walker;
  std::size_t next_item = 0;
  bool pending_set = false;
  std::optional<std::int32_t> pending_id;

  // The passes.
  ListNumbering numbering;
  NumberingDetector detector;
  NumberingDetector::RecordAt record_at;
  IndentGroups groups;
  std::vector<TextRange> toc_ranges;
  std::uint32_t total = 0;  // the offset where the next record starts
  bool previous_mark_deleted = false;
  bool previous_is_article = false;
  // The records made and not yet dropped: those before `head` have been
  // handed on. The walker appends to it.
  std::vector<ParagraphRecord> window;
  std::size_t head = 0;
  std::uint64_t window_base = 0;         // the order of window[0]
  std::uint64_t arrived = 0;             // records made so far
  std::uint64_t detectable = 0;          // records whose accepted text is final
  std::uint64_t detected = 0;            // records whose numbering is detected
  std::optional<std::uint64_t> anchor;   // the record the next joins append to
  bool finished = false;
};

void DocumentReader::State::collect_items() {
  const std::uint32_t body = find_body(doc);
  const std::uint32_t body_end = doc.end(body);

  for (std::uint32_t i = body + 1; i < body_end && !walker.blank_line_in_run_properties; ++i) {
    if (!doc.is(i, Tag::W_rPr)) continue;
    for (std::uint32_t c = doc.first_child(i); c != kNone; c = doc.next_sibling(c)) {
      NodeType t = doc.type(c);
      if ((t == NodeType::Text || t == NodeType::Comment) && has_blank_line(doc.str(c))) {
        std::uint32_t p = doc.ancestor_tag(i, Tag::W_p);
        if (p != kNone && p > body) walker.blank_line_in_run_properties = true;
        break;
      }
    }
  }

  alternate.assign(doc.size(), 0);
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
  done.assign(doc.size(), 0);
}

void DocumentReader::State::paragraph(std::uint32_t p, bool page_break) {
  if (is_field_begin_only(doc, p)) {
    pending_id = read_para_id(doc, p);
    pending_set = true;
    carry_field_begins(doc, p, walker);
    done[p] = 1;
    return;
  }
  if (pending_set) {
    walker.pending_id_differs = read_para_id(doc, p) != pending_id;
    walker.pending_without_blank_lines = !walker.blank_line_in_run_properties;
  } else {
    walker.pending_id_differs = false;
    walker.pending_without_blank_lines = false;
  }
  std::size_t before = window.size();
  walk_paragraph(window, doc, p, done, sections, walker, page_break, rels ? &*rels : nullptr);
  if (pending_set && window.size() > before) window[before].para_id = pending_id;
  pending_set = false;
  pending_id.reset();
}

void DocumentReader::State::item(std::size_t k) {
  const std::uint32_t item = items[k];
  if (doc.is(item, Tag::W_tr)) {
    if (done[item]) return;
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
    window.push_back(std::move(row));
    done[item] = 1;
    return;
  }
  if (alternate[item] || done[item]) return;
  bool page_break = false;
  if (doc.first_child_tag(item, Tag::W_r) == kNone && k + 1 < items.size()) {
    std::uint32_t ppr = doc.first_child_tag(item, Tag::W_pPr);
    std::uint32_t sect = ppr == kNone ? kNone : doc.first_child_tag(ppr, Tag::W_sectPr);
    page_break = sect != kNone && doc.first_child_tag(sect, Tag::W_titlePg) != kNone;
  }
  paragraph(item, page_break);
}

// A new record, in document order: its offsets and table-of-contents ranges,
// its list numbering, and its part in the joins of deleted paragraph marks.
void DocumentReader::State::arrive(std::size_t k) {
  const std::uint64_t seq = arrived++;
  ParagraphRecord& r = window[k];

  r.start = total;
  const std::uint32_t bells = platform::text::count_byte(r.text, '\x07');
  std::uint32_t hidden = 0;
  for (const auto& h : r.hidden_ranges) hidden += h.end - h.start;
  total += platform::text::utf16_length(r.text) - bells + hidden + r.added_units - r.removed_units;
  r.end = total;
  for (const auto& t : r.toc_ranges) {
    TextRange s{t.start + r.start, t.end + r.start};
    if (!toc_ranges.empty() && toc_ranges.back().end == s.start) {
      toc_ranges.back().end = s.end;
    } else {
      toc_ranges.push_back(s);
    }
  }
  std::vector<TextRange>().swap(r.toc_ranges);

  numbering.number(r);

  // A record whose mark is deleted joins the next one to it: the joined
  // record's accepted text moves to the last record that keeps its own
  // (the anchor). A wholly deleted record gives up its text the same way.
  r.joins_previous = seq > 0 && previous_mark_deleted;
  previous_mark_deleted = r.mark_deleted;
  bool new_anchor = false;
  if (!r.joins_previous && (!r.revision_applied_text.empty() || r.deleted_texts.empty())) {
    new_anchor = true;
  } else if (!anchor) {
    // Nothing to join to yet: the record keeps its own accepted text, and later
    // records that join it are appended to it.
    new_anchor = !r.revision_applied_text.empty();
  } else if (!r.revision_applied_text.empty()) {
    window[*anchor - window_base].revision_applied_text += r.revision_applied_text;
    r.revision_applied_text.clear();
  }
  numbering.number_accepted(r);
  if (new_anchor) {
    // The anchor before it has its whole accepted text now.
    detectable = seq;
    anchor = seq;
  } else if (!anchor) {
    detectable = seq + 1;
  }
}

void DocumentReader::State::detect_up_to(std::uint64_t end) {
  for (; detected < end; ++detected) detector.detect(window[detected - window_base], detected, record_at);
}

// Detects the numbering of the records whose accepted text is final, hands on
// those at the front of the window that no pass will change, and drops them
// once they are half the window.
void DocumentReader::State::release(const Sink& sink) {
  detect_up_to(detectable);
  const std::optional<std::uint64_t> unsettled = detector.first_unsettled();
  for (std::size_t handed = 0; head < window.size() && handed < kMostPerRelease; ++head, ++handed) {
    const std::uint64_t j = window_base + head;
    if (j >= detected || (unsettled && *unsettled <= j)) break;
    const bool has_next = j + 1 < detected;
    if (!has_next && !finished) break;
    ParagraphRecord& r = window[head];
    const bool article = is_article_detection(r.numbering_detection);
    // The first and the last record are never unnumbered first paragraphs.
    if (has_next && is_unnumbered_first_paragraph(previous_is_article, r, window[head + 1])) {
      r.numbering_detection = NumberingDetection{NumberingType::NoNumberingFirstParagraph, 1, "", ""};
    }
    previous_is_article = article;
    groups.add(r);
    sink(r);
  }
  if (head > 0 && 2 * head >= window.size()) {
    window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(head));
    window_base += head;
    head = 0;
  }
}

DocumentReader::DocumentReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
DocumentReader::DocumentReader(DocumentReader&&) noexcept = default;
DocumentReader& DocumentReader::operator=(DocumentReader&&) noexcept = default;
DocumentReader::~DocumentReader() = default;

platform::Result<DocumentReader, OoxmlError> DocumentReader::open_parts(
    std::string_view document, std::optional<std::string_view> numbering, std::optional<std::string_view> styles,
    std::optional<std::string_view> relationships) {
  auto parsed = dom::Document::parse(document);
  if (!parsed) return platform::Failure(OoxmlError(std::move(parsed).error()));
  auto state = std::make_unique<State>(std::move(*parsed));

  if (auto read = state->defs.read(numbering, styles); !read) {
    return platform::Failure(OoxmlError(std::move(read).error()));
  }
  if (relationships) {
    auto rdoc = dom::Document::parse(*relationships);
    if (!rdoc) return platform::Failure(OoxmlError(std::move(rdoc).error()));
    auto& rels = state->rels.emplace();
    for (std::uint32_t i = 0; i < rdoc->size(); ++i) {
      if (!rdoc->is(i, Tag::Rel_Relationship)) continue;
      auto id = rdoc->attr(i, dom::Ns::None, "Id");
      auto target = rdoc->attr(i, dom::Ns::None, "Target");
      if (id && target) rels[std::string(*id)] = std::string(*target);
    }
  }
  state->collect_items();
  return DocumentReader(std::move(state));
}

bool DocumentReader::read(std::size_t items, const Sink& sink) {
  State& s = *state_;
  if (!s.finished) {
    const std::size_t stop = s.next_item + std::min(items, s.items.size() - s.next_item);
    while (s.next_item < stop) {
      const std::size_t made = s.window.size();
      s.item(s.next_item++);
      for (std::size_t k = made; k < s.window.size(); ++k) s.arrive(k);
      // The passes run over a few records at a time.
      if (s.next_item % kItemsPerRelease == 0) s.release(sink);
    }
    if (s.next_item == s.items.size()) {
      s.detectable = s.arrived;
      s.detect_up_to(s.arrived);
      s.detector.finish(s.record_at);
      s.finished = true;
    }
  }
  s.release(sink);
  return !s.finished || s.head < s.window.size();
}

std::size_t DocumentReader::item_count() const { return state_->items.size(); }

const std::vector<TextRange>& DocumentReader::toc_ranges() const { return state_->toc_ranges; }

std::vector<IndentGroup> DocumentReader::indent_groups() const { return state_->groups.groups(); }

ParseResult assemble(std::string_view document, std::optional<std::string_view> numbering,
                     std::optional<std::string_view> styles,
                     std::optional<std::string_view> relationships) {
  auto reader = DocumentReader::open_parts(document, numbering, styles, relationships);
  if (!reader) return platform::Failure(std::move(reader).error());
  OoxmlDocument result;
  result.paragraphs.reserve(reader.value().item_count());
  const DocumentReader::Sink sink = [&](OoxmlParagraph& p) { result.paragraphs.push_back(std::move(p)); };
  while (reader.value().read(std::numeric_limits<std::size_t>::max(), sink)) {
  }
  result.toc_ranges = reader.value().toc_ranges();
  result.indent_groups = reader.value().indent_groups();
  return result;
}

}  // namespace ooxml_parser
