/*
 * Finds the paragraph each cross-reference points at and the range of paragraphs around it. A
 * paragraph id carried by the reference is tried first; failing that, the nearest matching article
 * is where a forward search for the paragraph and item levels begins. The range ends before the
 * next different article. Number texts are sorted into kinds, so that 第3条 and Section 3 are not
 * taken for the same article, and the renumbering code uses these kinds too.
 */
#include "numbering-matcher/resolver.hpp"

#include <cstdlib>

#include "numbering-matcher/entry.hpp"
#include "numbering-matcher/text_util.hpp"
#include "platform/text/ascii.hpp"

namespace numbering_matcher::resolver {
namespace {

enum class Kind { Article, Section, Chapter, Paragraph, Clause, JapaneseArticle, List, Other };

// List counts as English, which lets a heading such as 3. answer to Section 3.
bool is_english(Kind k) { return k != Kind::JapaneseArticle && k != Kind::Other; }

// Accepts digit runs joined by single dots, such as 3.2. An empty text, 3..2 or a trailing dot
// fails on the empty part.
bool all_digit_parts(std::string_view s) {
  std::size_t pos = 0;
  while (true) {
    const std::size_t dot = s.find('.', pos);
    const std::string_view part = s.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
    if (part.empty()) return false;
    for (char c : part)
      if (c < '0' || c > '9') return false;
    if (dot == std::string_view::npos) return true;
    pos = dot + 1;
  }
}

// The kind of a number text without building its key text.
Kind kind_of(std::string_view text) {
  const std::string_view t = detail::trim_left_unicode_space(text);
  static constexpr std::pair<std::string_view, Kind> kWords[] = {{"article", Kind::Article},
                                                                 {"section", Kind::Section},
                                                                 {"chapter", Kind::Chapter},
                                                                 {"paragraph", Kind::Paragraph},
                                                                 {"clause", Kind::Clause}};
  // Keywords count only at the start of the text and are tried before 条, which may stand anywhere
  // in it.
  for (const auto& [word, kind] : kWords)
    if (platform::text::istarts_with(t, word)) return kind;
  if (detail::contains(text, "条")) return Kind::JapaneseArticle;
  std::string_view s = detail::trim_unicode_space(text);
  if (s.empty()) return Kind::Other;
  if (s.back() == '.' || s.back() == ')') s.remove_suffix(1);
  if (s.empty()) return Kind::Other;
  if (s.size() > 1 && s.front() == '(' && s.back() == ')') {
    s = s.substr(1, s.size() - 2);
    if (s.empty()) return Kind::Other;
  }
  return all_digit_parts(s) ? Kind::List : Kind::Other;
}

bool compatible(std::string_view a_text, std::string_view b_text, bool list_joins_english) {
  const Kind a = kind_of(a_text);
  const Kind b = kind_of(b_text);
  if (a == Kind::Other || b == Kind::Other) return a == b && a_text == b_text;
  if (a == b) return true;
  // A bare number has no kind word, so it may stand for any English kind. Article and Section
  // still do not mix, nor does a list number with 第3条.
  return list_joins_english && is_english(a) && is_english(b) && (a == Kind::List || b == Kind::List);
}

// Not symmetric, so argument order matters: an anchor without a branch accepts any branch, but an
// anchor with branch 2 needs a paragraph with branch 2.
bool same_branch(const NumberingBranch& anchor, const NumberingBranch& paragraph) {
  return !anchor.branch || (paragraph.branch && paragraph.branch->num == anchor.branch->num);
}

// The anchor's level (if any) agrees with the paragraph's.
bool level_matches(const std::optional<NumberingBranch>& anchor, const std::optional<NumberingBranch>& paragraph) {
  if (!anchor) return true;
  return paragraph && paragraph->number.num == anchor->number.num && same_branch(*anchor, *paragraph);
}

// Compares numbers and branches only; the kinds of the article texts play no part here.
bool numbering_matches(const Numbering& n, const Numbering& m) {
  if (!n.article || !m.article) return false;
  if (n.article->number.num == m.article->number.num && same_branch(*n.article, *m.article)) {
    if (level_matches(n.paragraph, m.paragraph) && level_matches(n.item, m.item)) return true;
    // Items may be numbered as paragraphs: article 3, paragraph 1, item 2 also matches article 3,
    // paragraph 2 when that paragraph has no item.
    if (n.paragraph && n.paragraph->number.num == 1 && n.item && m.paragraph && !m.item &&
        n.item->number.num == m.paragraph->number.num &&
        (!n.item->branch || (m.paragraph->branch && m.paragraph->branch->num == n.item->branch->num)))
      return true;
  }
  // An item may also appear as the article's branch: article 3, item 2 matches article 3 with
  // branch 2.
  return n.item && n.article->number.num == m.article->number.num && m.article->branch &&
         n.item->number.num == m.article->branch->num;
}

}  // namespace

// Two texts share a key exactly when kinds_equal holds for them, so a change to one function must
// be carried to the other.
std::string numbering_kind(std::string_view text) {
  switch (kind_of(text)) {
    case Kind::Article: return "en:article";
    case Kind::Section: return "en:section";
    case Kind::Chapter: return "en:chapter";
    case Kind::Paragraph: return "en:paragraph";
    case Kind::Clause: return "en:clause";
    case Kind::JapaneseArticle: return "ja:jou";
    case Kind::List: return "en:list";
    case Kind::Other: break;
  }
  std::string key = "other:";
  key += text;
  return key;
}

bool kinds_compatible(std::string_view a_text, std::string_view b_text) { return compatible(a_text, b_text, true); }

bool kinds_equal(std::string_view a_text, std::string_view b_text) { return compatible(a_text, b_text, false); }

bool article_matches(const NumberingBranch& anchor, const NumberingBranch& paragraph) {
  return anchor.number.num == paragraph.number.num && same_branch(anchor, paragraph) &&
         kinds_compatible(anchor.number.text, paragraph.number.text);
}

// Not the opposite of article_matches: both are false for incompatible kinds, so a 第3条 among
// Sections does not end a Section.
bool starts_other_article(const NumberingBranch& anchor, const NumberingBranch& paragraph) {
  if (!kinds_compatible(anchor.number.text, paragraph.number.text)) return false;
  return anchor.number.num != paragraph.number.num || !same_branch(anchor, paragraph);
}

// The anchor must have an article, as it is dereferenced without a check.
std::optional<std::size_t> nearest_article(std::span<const ResolverParagraph> paragraphs, const Numbering& anchor,
                                           std::int32_t position) {
  const NumberingBranch& a = *anchor.article;
  const NumberingBranch* last_kept = nullptr;
  std::optional<std::size_t> best;
  bool best_after = false;
  std::int64_t best_distance = 0;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    const auto& num = paragraphs[i].numbering;
    if (!num || !num->article || !article_matches(a, *num->article)) continue;
    const NumberingBranch& p = *num->article;
    // Paragraphs below an article repeat its number text, so they are passed over and the
    // article's first paragraph stands for them.
    if (last_kept != nullptr && last_kept->number.text == p.number.text &&
        (!last_kept->branch || (p.branch && p.branch->text == last_kept->branch->text)))
      continue;
    last_kept = &p;
    const std::int64_t start = paragraphs[i].start;
    const bool after = start > position;
    const std::int64_t distance = std::llabs(start - static_cast<std::int64_t>(position));
    // An article at or before the position beats a later one at any distance: for position 100, a
    // start of 20 wins over 110. On the same side the nearer wins, and a tie keeps the earlier
    // one.
    if (!best || (!after && best_after) || (after == best_after && distance < best_distance)) {
      best = i;
      best_after = after;
      best_distance = distance;
    }
  }
  return best;
}

std::optional<std::size_t> find_matching_paragraph(std::span<const ResolverParagraph> paragraphs,
                                                   const Numbering& anchor, std::size_t first) {
  for (std::size_t i = first; i < paragraphs.size(); ++i) {
    const auto& m = paragraphs[i].numbering;
    if (m && numbering_matches(anchor, *m)) return i;
  }
  return std::nullopt;
}

// When no target is found, only the id is filled in.
ResolvedAnchor resolve_anchor(std::span<const ResolverParagraph> paragraphs, const ReferenceAnchor& anchor) {
  ResolvedAnchor out;
  out.id = anchor.id;
  const Numbering& n = anchor.numbering;
  const std::size_t count = paragraphs.size();
  std::optional<std::size_t> target;
  if (anchor.target_paragraph_id && count > 0) {
    for (std::size_t i = 0; i < count; ++i) {
      if (paragraphs[i].id != *anchor.target_paragraph_id) continue;
      const auto& m = paragraphs[i].numbering;
      // The given id holds only if its paragraph's article matches; otherwise the search below
      // takes over. Paragraph and item levels are not compared here.
      if (n.article && m && m->article && article_matches(*n.article, *m->article)) target = i;
      break;
    }
  }
  if (!target) {
    if (!n.article) return out;
    const auto article = nearest_article(paragraphs, n, anchor.paragraph_start);
    if (!article) return out;
    target = find_matching_paragraph(paragraphs, n, *article);
    if (!target) return out;
  }
  // The article is certain to be set from here on, since both ways to a target require it.
  const std::size_t t = *target;
  std::size_t s = t;
  // For a paragraph or item the range opens at its article, looked up from the target's own start.
  if (n.paragraph || n.item) s = nearest_article(paragraphs, n, paragraphs[t].start).value_or(t);
  // The end is exclusive and stays at count when no other article follows. With 第1条, 第2条, its
  // paragraphs 2 and 3, and 第3条 at indices 0 to 4, 第2条第3項 gives target 3, start 1 and end 4.
  std::size_t e = count;
  for (std::size_t i = s + 1; i < count; ++i) {
    const auto& m = paragraphs[i].numbering;
    if (m && m->article && starts_other_article(*n.article, *m->article)) {
      e = i;
      break;
    }
  }
  out.target_paragraph_id = paragraphs[t].id;
  out.target_index = t;
  out.popover_start_index = s;
  out.popover_end_index = e;
  return out;
}

}  // namespace numbering_matcher::resolver

namespace numbering_matcher {

std::vector<ResolvedAnchor> resolve_references(std::span<const ResolverParagraph> paragraphs,
                                               std::span<const ReferenceAnchor> anchors) {
  std::vector<ResolvedAnchor> out;
  out.reserve(anchors.size());
  // Unresolved anchors get an entry too, so results line up with the anchors by index.
  for (const auto& anchor : anchors) out.push_back(resolver::resolve_anchor(paragraphs, anchor));
  return out;
}

}  // namespace numbering_matcher
