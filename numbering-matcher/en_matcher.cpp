/*
 * Reads the number a paragraph opens with and finds the cross-references inside it. The search
 * runs one pattern after another over UTF-8 bytes, gathers the hits in one vector, sorts them,
 * drops repeated ranges and only then converts to UTF-16. Statute citations and schedule-scoped
 * numbers are left out during the numbered passes. The strict and classifying calls start from
 * that finished list, map ranges back to bytes and judge each hit by its own text and the words
 * after it. The pass for "the same Section" copies earlier hits, so it has to run after the
 * others.
 */
#include "numbering-matcher/en_matcher.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "numbering-matcher/converter.hpp"
#include "numbering-matcher/en_exclude.hpp"
#include "numbering-matcher/en_regex.hpp"
#include "numbering-matcher/offset.hpp"
#include "numbering-matcher/text_util.hpp"
#include "platform/text/ascii.hpp"

namespace numbering_matcher::en::matcher {
namespace {

using platform::regex::Captures;
using platform::regex::MatchStatus;
using regex::Group;
using regex::Pattern;

// Kept in lower case, because the filter below compares the first letter with a lowered character.
// A keyword starting with a letter other than a, c, e, p or s also needs that letter in the
// filter.
constexpr std::array<std::string_view, 11> kReferenceKeywords = {
    "article", "art.", "annex", "appendix", "chapter", "clause", "exhibit", "paragraph", "section", "sec.", "schedule"};
constexpr std::string_view kSectionSign = "§";

// A cheap test that spares most text the patterns. It ignores word boundaries, so "particle"
// passes too, which costs time but adds no hit. A kind the patterns accept but this list lacks
// would be lost, since the search stops when this returns false.
bool has_reference_keyword(std::string_view text) {
  if (detail::contains(text, kSectionSign)) return true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = platform::text::ascii_lower(text[i]);
    if (c != 'a' && c != 'c' && c != 'e' && c != 'p' && c != 's') continue;
    const std::string_view rest = text.substr(i);
    for (std::string_view kw : kReferenceKeywords)
      if (kw[0] == c && platform::text::istarts_with(rest, kw)) return true;
  }
  return false;
}

bool contains_same(std::string_view text) {
  // Written as i + 4 <= size because size - 4 would wrap around on a text shorter than four bytes.
  for (std::size_t i = 0; i + 4 <= text.size(); ++i)
    if (platform::text::iequals(text.substr(i, 4), "same")) return true;
  return false;
}

template <typename F>
void for_each_match(const Pattern& p, std::string_view text, Captures& caps, F&& f) {
  platform::regex::for_each_match(p.re, text, caps, std::forward<F>(f));
}

std::optional<std::int32_t> decimal_part(std::string_view s) { return platform::text::parse_int32(s); }

// Every part of a dotted number; fails when one part fails.
bool strict_dotted(std::string_view s, std::vector<std::int32_t>& values) {
  // On failure values keeps the parts read so far, so callers use it only after a true result.
  // "3.2.1" gives 3, 2, 1.
  values.clear();
  std::size_t pos = 0;
  while (true) {
    const std::size_t dot = s.find('.', pos);
    const auto v = decimal_part(s.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos));
    if (!v) return false;
    values.push_back(*v);
    if (dot == std::string_view::npos) return true;
    pos = dot + 1;
  }
}

// The parts of a dotted number that read, skipping the others.
void lenient_dotted(std::string_view s, std::vector<std::int32_t>& values) {
  // A skipped part leaves no gap, so later parts move forward: "99999999999.2" gives just 2, which
  // then becomes the article number. An empty result means that no part could be read.
  values.clear();
  std::size_t pos = 0;
  while (true) {
    const std::size_t dot = s.find('.', pos);
    if (auto v = decimal_part(s.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos)))
      values.push_back(*v);
    if (dot == std::string_view::npos) return;
    pos = dot + 1;
  }
}

// Joins with one plain space whatever stood in the text, so a no-break space after SECTION still
// gives "SECTION 5".
std::string kind_text(std::string_view kind, std::string_view label) {
  std::string s;
  s.reserve(kind.size() + 1 + label.size());
  s += kind;
  s += ' ';
  s += label;
  return s;
}

// Builds the label from the value, so "Section 05" becomes "Section 5".
std::string kind_text(std::string_view kind, std::int32_t value) { return kind_text(kind, std::to_string(value)); }

AnchorTextInformation plain_info(std::string_view prefix = {}) {
  AnchorTextInformation info;
  info.article = AnchorTextInformationElement{std::string(prefix), NumType::HalfWidthDigits, NumType::HalfWidthDigits};
  return info;
}

Numbering numbering_from_reference(std::string_view kind, std::string_view number) {
  std::vector<std::int32_t> values;
  lenient_dotted(number, values);
  Numbering n;
  if (values.empty()) return n;
  n.article = NumberingBranch{{kind_text(kind, values[0]), values[0]}, std::nullopt, true};
  if (values.size() > 1) n.article->branch = NumberingElement{std::to_string(values[1]), values[1]};
  if (values.size() > 2) n.paragraph = NumberingBranch{{std::to_string(values[2]), values[2]}, std::nullopt, false};
  if (values.size() > 3) n.item = NumberingBranch{{std::to_string(values[3]), values[3]}, std::nullopt, false};
  return n;
}

// Sets the item from a single letter, replacing one taken from a fourth dotted part. "(b)" keeps
// its brackets as text and has value 2. "(ii)" is longer than one letter and leaves the item
// alone, while "(i)" reads as the ninth letter.
void apply_sub_clause(Numbering& n, std::string_view sub) {
  if (sub.empty()) return;
  std::string_view inner = sub;
  if (!inner.empty() && inner.front() == '(') inner.remove_prefix(1);
  // Without a closing bracket the stripping is undone, so a half-open "(a" stays two characters
  // long and is refused.
  if (!inner.empty() && inner.back() == ')')
    inner.remove_suffix(1);
  else
    inner = sub;
  if (auto v = single_letter_value(inner)) n.item = NumberingBranch{{std::string(sub), *v}, std::nullopt, false};
}

// The hit of a numbered reference (Section 2.1(a)): its kind, number and
// sub-clause, written plainly, over [start, end).
ReferenceHit numbered_hit(std::string_view kind, std::string_view number, std::string_view sub_clause,
                          std::size_t start, std::size_t end) {
  ReferenceHit hit;
  hit.numbering = numbering_from_reference(kind, number);
  // Has to follow the line above, which replaces the whole numbering.
  apply_sub_clause(hit.numbering, sub_clause);
  hit.info = plain_info();
  hit.range = {start, end};
  return hit;
}

// Tells "Sections", which may introduce a list, from "Section". The doubled section sign does not
// end in s and is checked for by its caller.
bool plural(std::string_view kind) { return !kind.empty() && platform::text::ascii_lower(kind.back()) == 's'; }

// Words that let a list go on. Any other lead, such as "to" or "through", lets its own number in
// but ends the list there.
bool is_list_word(std::string_view lead) {
  const std::string_view w = detail::trim_unicode_space(lead);
  return platform::text::iequals(w, "and") || platform::text::iequals(w, "or") || w == "," || w == ";";
}

// Walks on from the end of a plural reference and gives every further number the same kind. For
// "Sections 2.1, 2.3 and 2.4" it starts at byte 12 and adds 14 to 17 and 22 to 25, both labelled
// "Sections 2".
void find_number_continuations(std::string_view text, std::size_t from, std::string_view kind, Captures& c,
                               std::vector<ReferenceHit>& out) {
  const Pattern& p = regex::number_continuation();
  std::size_t pos = from;
  while (pos < text.size()) {
    const std::string_view rest = text.substr(pos);
    if (p.re.find(rest, 0, c) != MatchStatus::Match) return;
    // Capture offsets count from rest, so pos is added back. The range begins at the number and
    // leaves out the comma or word before it.
    out.push_back(numbered_hit(kind, c.get(rest, p[Group::num]), c.get(rest, p[Group::sub1]),
                               pos + c.start(p[Group::num]), pos + c.end(0)));
    // Checked after the hit is stored: in "Sections 3 to 5 and 7" the 5 is kept and the 7 is not
    // reached.
    if (!is_list_word(c.get(rest, p[Group::lead]))) return;
    pos += c.end(0);
  }
}

// Works like the numeric walk, but the label is the bare numeral without a kind: "Articles I, II
// and IV" adds "II" and "IV".
void find_roman_continuations(std::string_view text, std::size_t from, Captures& c, std::vector<ReferenceHit>& out) {
  const Pattern& p = regex::roman_continuation();
  std::size_t pos = from;
  while (pos < text.size()) {
    const std::string_view rest = text.substr(pos);
    if (p.re.find(rest, 0, c) != MatchStatus::Match) return;
    const std::string_view roman = c.get(rest, p[Group::roman]);
    const auto v = converter::parse_roman(roman);
    if (!v) return;
    ReferenceHit hit;
    hit.numbering.article = NumberingBranch{{std::string(roman), *v}, std::nullopt, true};
    apply_sub_clause(hit.numbering, c.get(rest, p[Group::sub1]));
    hit.info = plain_info();
    hit.range = {pos + c.start(p[Group::roman]), pos + c.end(0)};
    out.push_back(std::move(hit));
    if (!is_list_word(c.get(rest, p[Group::lead]))) return;
    pos += c.end(0);
  }
}

// Used by the numbered, Roman and section-sign passes. Attachments do not go through it, so
// "Section 3 of Exhibit B" loses the section but keeps the exhibit.
bool excluded(const exclude::Paragraph& paragraph, std::size_t s, std::size_t e) {
  return exclude::is_external_law(paragraph, e) || exclude::is_law_citation(paragraph, s, e) ||
         exclude::is_schedule_scoped(paragraph, s, e);
}

using ArticleRule = std::optional<std::int32_t> (*)(std::int32_t);

// The number comes from the paragraph's own article by way of rule, and the text lends only the
// kind word. With context 7, "the following section" becomes "section 8". A rule that returns
// nullopt drops the match.
void find_relative_article_references(std::string_view text, const Pattern& p, ArticleRule rule, std::int32_t n,
                                      Captures& c, std::vector<ReferenceHit>& out) {
  for_each_match(p, text, c, [&](const Captures& m) {
    const auto v = rule(n);
    if (!v) return;
    ReferenceHit hit;
    hit.numbering.article = NumberingBranch{{kind_text(m.get(text, p[Group::kind]), *v), *v}, std::nullopt, true};
    hit.info = plain_info();
    hit.range = {m.start(0), m.end(0)};
    out.push_back(std::move(hit));
  });
}

// Hits are appended pass by pass with byte ranges. Their index therefore shows the order of the
// passes, not of the text, until the sort at the end.
std::vector<ReferenceHit> find_references_bytes(std::string_view text, const Numbering* context, Captures& c) {
  std::vector<ReferenceHit> hits;
  if (text.empty() || !has_reference_keyword(text)) return hits;
  // Built once and shared by the exclusion checks, so they can reuse what it remembers about
  // bracket runs.
  const exclude::Paragraph paragraph(text);

  {  // Article 5, Sections 2.1 and 2.3
    const Pattern& p = regex::reference();
    for_each_match(p, text, c, [&](const Captures& m) {
      const std::size_t s = m.start(0), e = m.end(0);
      // Leaving here also skips the continuations, so an excluded first reference takes its whole
      // list with it.
      if (excluded(paragraph, s, e)) return;
      const std::string_view kind = m.get(text, p[Group::kind]);
      hits.push_back(numbered_hit(kind, m.get(text, p[Group::num]), m.get(text, p[Group::sub1]), s, e));
      if (plural(kind)) {
        // Has its own captures because the outer walk is still using c.
        Captures inner;
        find_number_continuations(text, e, kind, inner, hits);
      }
    });
  }
  {  // Article IV, Articles I and II
    const Pattern& p = regex::roman_reference();
    for_each_match(p, text, c, [&](const Captures& m) {
      const std::size_t s = m.start(0), e = m.end(0);
      if (excluded(paragraph, s, e)) return;
      const std::string_view roman = m.get(text, p[Group::roman]);
      const auto v = converter::parse_roman(roman);
      // Unlike a decimal number that does not read, an unreadable numeral gives no hit at all.
      if (!v) return;
      const std::string_view kind = m.get(text, p[Group::kind]);
      ReferenceHit hit;
      hit.numbering.article = NumberingBranch{{kind_text(kind, roman), *v}, std::nullopt, true};
      apply_sub_clause(hit.numbering, m.get(text, p[Group::sub1]));
      hit.info = plain_info();
      hit.range = {s, e};
      hits.push_back(std::move(hit));
      if (plural(kind)) {
        Captures inner;
        find_roman_continuations(text, e, inner, hits);
      }
    });
  }
  {  // clause (b) of Section 4
    const Pattern& p = regex::clause_of_section();
    for_each_match(p, text, c, [&](const Captures& m) {
      // The range covers only the clause, while the numbering names both levels. "clause (b) of
      // Section 4" gives 0 to 10 with article 4 and item (b), and the first pass has already added
      // "Section 4" as a hit of its own.
      hits.push_back(numbered_hit(m.get(text, p[Group::kind]), m.get(text, p[Group::num]),
                                  m.get(text, p[Group::sub1]), m.start(p[Group::clause]), m.end(p[Group::clause])));
    });
  }
  {  // Exhibit A, Schedule 2.1
    const Pattern& p = regex::attachment_label();
    for_each_match(p, text, c, [&](const Captures& m) {
      const std::string_view label = m.get(text, p[Group::label]);
      // The order settles labels with two readings: digits before the first dot, then a Roman
      // numeral, then a letter. "Annex X" is therefore 10 and not 24, "Appendix 2.1" is 2, and
      // "Exhibit A" falls through to 1. The text keeps the full label.
      std::optional<std::int32_t> v = decimal_part(label.substr(0, label.find('.')));
      if (!v) v = converter::parse_roman(label);
      if (!v) v = single_letter_value(label);
      if (!v) return;
      const std::string_view kind = m.get(text, p[Group::kind]);
      ReferenceHit hit;
      hit.numbering.article = NumberingBranch{{kind_text(kind, label), *v}, std::nullopt, true};
      // Attachments carry their kind as the anchor prefix, where the other passes leave it empty.
      hit.info = plain_info(kind);
      hit.range = {m.start(0), m.end(0)};
      hits.push_back(std::move(hit));
    });
  }
  if (detail::contains(text, kSectionSign)) {  // § 12, §§ 4.1, 4.2
    const Pattern& p = regex::section_sign_reference();
    for_each_match(p, text, c, [&](const Captures& m) {
      const std::size_t s = m.start(0), e = m.end(0);
      if (excluded(paragraph, s, e)) return;
      const std::string_view kind = m.get(text, p[Group::kind]);
      hits.push_back(numbered_hit(kind, m.get(text, p[Group::num]), m.get(text, p[Group::sub1]), s, e));
      // The doubled sign plays the part of a plural, so "§ 4.1, 4.2" yields one hit and "§§ 4.1,
      // 4.2" yields two.
      if (kind == "§§") {
        Captures inner;
        find_number_continuations(text, e, kind, inner, hits);
      }
    });
  }
  // Relative phrases mean nothing without the paragraph's own article number, so they give no hits
  // when it is absent.
  if (context != nullptr && context->article) {
    const std::int32_t n = context->article->number.num;
    find_relative_article_references(text, regex::this_article(), &this_article_number, n, c, hits);
    find_relative_article_references(text, regex::preceding_article(), &preceding_article_number, n, c, hits);
    find_relative_article_references(text, regex::following_article(), &following_article_number, n, c, hits);
  }
  if (!hits.empty() && contains_same(text)) {
    const Pattern& p = regex::same_article();
    // Kept apart until the walk ends: adding to hits here could move its elements while base
    // refers to one, and by_end covers only the hits present at the start.
    std::vector<ReferenceHit> same;
    // The repeated hit is the one added last among those that end at or
    // before the match. Matches come in ascending order, so that set only
    // grows: walk the hits in order of their ends alongside.
    std::vector<std::size_t> by_end(hits.size());
    for (std::size_t i = 0; i < by_end.size(); ++i) by_end[i] = i;
    std::stable_sort(by_end.begin(), by_end.end(),
                     [&](std::size_t a, std::size_t b) { return hits[a].range.end < hits[b].range.end; });
    std::size_t next = 0;
    std::optional<std::size_t> repeated;
    for_each_match(p, text, c, [&](const Captures& m) {
      const std::size_t s = m.start(0);
      for (; next < by_end.size() && hits[by_end[next]].range.end <= s; ++next)
        if (!repeated || by_end[next] > *repeated) repeated = by_end[next];
      if (!repeated) return;
      const ReferenceHit& base = hits[*repeated];
      // Copies the branch, paragraph and item as they are. After "Section 5.1", "the same Section"
      // still means 5.1, and only the label's kind word comes from the new match.
      ReferenceHit hit{base.numbering, base.info, {s, m.end(0)}};
      if (hit.numbering.article)
        hit.numbering.article->number.text = kind_text(m.get(text, p[Group::kind]), hit.numbering.article->number.num);
      same.push_back(std::move(hit));
    });
    for (auto& h : same) hits.push_back(std::move(h));
  }

  // Equal ranges must be neighbours for unique to drop them, and a stable sort lets the hit of the
  // earlier pass win. Hits that overlap with different ranges both stay.
  std::stable_sort(hits.begin(), hits.end(), [](const ReferenceHit& a, const ReferenceHit& b) {
    return a.range.start != b.range.start ? a.range.start < b.range.start : a.range.end < b.range.end;
  });
  hits.erase(std::unique(hits.begin(), hits.end(),
                         [](const ReferenceHit& a, const ReferenceHit& b) { return a.range == b.range; }),
             hits.end());
  return hits;
}

// UTF-8 continuation bytes have the top bits 10. In §, stored as C2 A7, the offset of A7 is
// refused. The end of the text counts as a boundary.
bool on_boundary(std::string_view text, std::size_t offset) {
  return offset == text.size() || (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80);
}

struct ByteRange {
  std::size_t start, end;
};

// A null table means ASCII text, where UTF-16 and byte offsets are equal. An offset past the table
// falls back to the start or the end of the text.
ByteRange hit_bytes(std::string_view text, const ReferenceHit& hit, const std::vector<std::size_t>* u16_to_byte) {
  if (u16_to_byte == nullptr) return {hit.range.start, hit.range.end};
  const auto& t = *u16_to_byte;
  return {hit.range.start < t.size() ? t[hit.range.start] : 0, hit.range.end < t.size() ? t[hit.range.end] : text.size()};
}

bool is_attachment_reference(std::string_view text, const ByteRange& r) {
  // The range checks come first because substr throws when its start lies past the end, and the
  // boundary checks keep the pattern from seeing half a character.
  if (r.end < r.start || r.end > text.size() || !on_boundary(text, r.start) || !on_boundary(text, r.end)) return false;
  return regex::attachment_label().re.find(text.substr(r.start, r.end - r.start));
}

// The external-document test comes first, so "Exhibit A of the Supply Agreement" is Ambiguous and
// not an attachment.
ReferenceClassification classify_reference(const exclude::Paragraph& paragraph, const ReferenceHit& hit,
                                           const std::vector<std::size_t>* u16_to_byte,
                                           const std::vector<std::size_t>* byte_to_u16, RequestTerms terms) {
  const std::string_view text = paragraph.text();
  const ByteRange r = hit_bytes(text, hit, u16_to_byte);
  if (auto x = exclude::is_external_document(paragraph, r.end, terms)) {
    std::size_t evidence_end = *x;
    // The evidence offset arrives in bytes and has to leave in UTF-16, like the hit's range. If
    // the table does not cover it, the evidence shrinks to an empty range at the end of the hit.
    if (byte_to_u16 != nullptr) evidence_end = *x < byte_to_u16->size() ? (*byte_to_u16)[*x] : hit.range.end;
    return {ReferenceKind::Ambiguous, Confidence::Medium, kReasonAmbiguousExternalDocument,
            {hit.range.end, evidence_end}};
  }
  if (is_attachment_reference(text, r))
    return {ReferenceKind::FormOrAttachment, Confidence::High, kReasonFormOrAttachment, hit.range};
  return {ReferenceKind::InternalReference, Confidence::High, kReasonNoExternalSignal, hit.range};
}

}  // namespace

std::optional<std::int32_t> single_letter_value(std::string_view text) {
  // Counts bytes, so a letter outside ASCII, which takes at least two in UTF-8, is refused here.
  if (text.size() != 1) return std::nullopt;
  const char c = platform::text::ascii_lower(text[0]);
  if (c < 'a' || c > 'z') return std::nullopt;
  // 'a' is 97, so it gives 1, and 'z' at 122 gives 26.
  return c - 96;
}

// Returns its argument so that all three phrases share the ArticleRule signature.
std::optional<std::int32_t> this_article_number(std::int32_t n) { return n; }

std::optional<std::int32_t> preceding_article_number(std::int32_t n) {
  // Leaves the smallest value alone, as subtracting from it would overflow. Results below 1 become
  // 1, so article 1 precedes itself.
  const std::int32_t v = n == std::numeric_limits<std::int32_t>::min() ? n : n - 1;
  return v < 1 ? 1 : v;
}

std::optional<std::int32_t> following_article_number(std::int32_t n) {
  if (n == std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return n + 1;
}

// Tries a worded heading, then a decimal one, then a bracketed letter. A pattern that matches but
// whose number does not read falls through to the next.
std::optional<NumberingBranch> detect_paragraph_numbering(std::string_view text) {
  if (text.empty()) return std::nullopt;
  Captures c;
  std::vector<std::int32_t> values;
  // Reads values[0], so call it only after a number has been read. Parts after the second survive
  // only in the text: "Section 3.2.1" is 3 with branch 2.
  auto with_branch = [&](std::string text_of_number) {
    NumberingBranch b{{std::move(text_of_number), values[0]}, std::nullopt, true};
    if (values.size() > 1) b.branch = NumberingElement{std::to_string(values[1]), values[1]};
    return b;
  };
  {
    const Pattern& p = regex::article_heading();
    if (p.re.find(text, 0, c) == MatchStatus::Match) {
      const std::string_view number = c.get(text, p[Group::num]);
      bool ok = false;
      // The first character decides between decimal and Roman reading.
      if (!number.empty() && number[0] >= '0' && number[0] <= '9') {
        ok = strict_dotted(number, values);
      } else if (auto v = converter::parse_roman(number)) {
        values.assign(1, *v);
        ok = true;
      }
      if (ok) return with_branch(std::string(detail::trim_unicode_space(c.get(text, 0))));
    }
  }
  {
    const Pattern& p = regex::decimal_heading();
    if (p.re.find(text, 0, c) == MatchStatus::Match) {
      const std::string_view number = c.get(text, p[Group::num]);
      std::string_view body = number;
      // The closing dot is not a separator. "2." is read as 2, while the label keeps the dot.
      if (!body.empty() && body.back() == '.') body.remove_suffix(1);
      if (strict_dotted(body, values)) {
        NumberingBranch b = with_branch(std::string(number));
        const std::string_view sub = c.get(text, p[Group::inline_sub]);
        // A letter on the same line takes the place of the second number: "2.1 (a) The" is 2 with
        // branch "(a)", not 1.
        if (auto v = single_letter_value(sub)) {
          std::string sub_text = "(";
          sub_text += sub;
          sub_text += ')';
          b.branch = NumberingElement{std::move(sub_text), *v};
        }
        return b;
      }
    }
  }
  {
    const Pattern& p = regex::letter_heading();
    if (p.re.find(text, 0, c) == MatchStatus::Match) {
      const std::string_view letter = c.get(text, p[Group::letter]);
      if (auto v = single_letter_value(letter)) {
        std::string t = "(";
        t += letter;
        t += ')';
        return NumberingBranch{{std::move(t), *v}, std::nullopt, false};
      }
    }
  }
  return std::nullopt;
}

std::vector<ReferenceHit> find_references(std::string_view text, const Numbering* context) {
  Captures c;
  auto hits = find_references_bytes(text, context, c);
  // Comes last, because everything before it works on byte offsets.
  offset::to_utf16_ranges(text, hits);
  return hits;
}

// Applies the same two tests as classify_reference and keeps what that would call internal. A
// change to one has to be made in the other.
std::vector<ReferenceHit> find_references_strict(std::string_view text, const Numbering* context,
                                                 RequestTerms terms) {
  auto hits = find_references(text, context);
  if (hits.empty()) return hits;
  const bool ascii = platform::text::is_ascii(text);
  std::vector<std::size_t> table;
  if (!ascii) table = offset::utf16_to_byte_table(text);
  const exclude::Paragraph paragraph(text);
  std::erase_if(hits, [&](const ReferenceHit& hit) {
    const ByteRange r = hit_bytes(text, hit, ascii ? nullptr : &table);
    return exclude::is_external_document(paragraph, r.end, terms).has_value() || is_attachment_reference(text, r);
  });
  return hits;
}

std::vector<ClassifiedReferenceHit> classify_references(std::string_view text, const Numbering* context,
                                                        RequestTerms terms) {
  auto hits = find_references(text, context);
  std::vector<ClassifiedReferenceHit> out;
  if (hits.empty()) return out;
  const bool ascii = platform::text::is_ascii(text);
  std::vector<std::size_t> u16_to_byte;
  std::vector<std::size_t> byte_to_u16;
  // The first table turns hit ranges into bytes for the checks, the second turns evidence offsets
  // back. ASCII text needs neither.
  if (!ascii) {
    u16_to_byte = offset::utf16_to_byte_table(text);
    byte_to_u16 = offset::byte_to_utf16_table(text);
  }
  out.reserve(hits.size());
  const exclude::Paragraph paragraph(text);
  for (auto& hit : hits) {
    // Has to be computed before the hit is moved into the result.
    auto cls =
        classify_reference(paragraph, hit, ascii ? nullptr : &u16_to_byte, ascii ? nullptr : &byte_to_u16, terms);
    out.push_back({std::move(hit), cls});
  }
  return out;
}

}  // namespace numbering_matcher::en::matcher
