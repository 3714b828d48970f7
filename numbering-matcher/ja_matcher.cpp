/*
 * Reads Japanese numbering such as 第3条第2項第1号 from headings and list labels and finds references to
 * it in running text. The search works on byte offsets in passes: direct references first, then
 * keywords such as 前条 and 同項, resolved against the paragraph's own numbering or an earlier direct
 * reference, then list continuations such as 及び第2項. The direct pass must run first, because it
 * also records where dropped citations of laws end, and later passes consult these ends. The
 * public search functions convert the ranges to UTF-16 afterwards; the strict one then filters the
 * hits, while the classifier labels them.
 */
#include "numbering-matcher/ja_matcher.hpp"

#include <algorithm>
#include <limits>

#include "numbering-matcher/converter.hpp"
#include "numbering-matcher/ja_exclude.hpp"
#include "numbering-matcher/ja_regex.hpp"
#include "numbering-matcher/offset.hpp"
#include "numbering-matcher/text_util.hpp"

namespace numbering_matcher::ja::matcher {
namespace {

using platform::regex::Captures;
using platform::regex::MatchStatus;
using platform::regex::Pcre;

constexpr std::string_view kArticleChar = "条";
constexpr std::string_view kParagraphChar = "項";
constexpr std::string_view kItemChar = "号";

std::optional<std::int32_t> read(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return converter::parse_number(s, true);
}

// {text, value} when the text group is non-empty and its number reads.
std::optional<NumberingElement> element(std::string_view text, std::string_view number) {
  if (text.empty()) return std::nullopt;
  auto v = read(number);
  if (!v) return std::nullopt;
  return NumberingElement{std::string(text), *v};
}

AnchorTextInformationElement anchor_info(std::string_view prefix, std::string_view number,
                                         std::string_view branch_number) {
  return {std::string(prefix), converter::detect_num_type(number), converter::detect_num_type(branch_number)};
}

// The groups of one paragraph or item in a reference pattern: its whole
// text, the prefix before its number (第 or nothing), the number, the branch
// (の二) and the branch's number.
struct LevelGroups {
  std::size_t text, prefix, number, branch, branch_number;
};

// The five groups in that order from `first` on.
constexpr LevelGroups level_groups_at(std::size_t first) {
  return {first, first + 1, first + 2, first + 3, first + 4};
}

// Sets a paragraph or item of a hit and how it was written, when its text
// matched and its number reads.
void read_level(std::string_view text, const Captures& m, LevelGroups g, std::optional<NumberingBranch>& level,
                std::optional<AnchorTextInformationElement>& info) {
  auto number = element(m.get(text, g.text), m.get(text, g.number));
  // On an unreadable number both outputs keep their old state, so a level and its written form are
  // set together or not at all. An unreadable branch is milder: it is left empty and the level
  // still stands.
  if (!number) return;
  level = NumberingBranch{std::move(*number), element(m.get(text, g.branch), m.get(text, g.branch_number)), false};
  info = anchor_info(m.get(text, g.prefix), m.get(text, g.number), m.get(text, g.branch_number));
}

AnchorTextInformationElement keyword_info(std::string_view keyword) {
  // A keyword has no digits of its own; the half-width types agree with the ASCII digits that
  // made_text writes.
  return {std::string(keyword), NumType::HalfWidthDigits, NumType::HalfWidthDigits};
}

std::string made_text(std::int32_t value, std::string_view level) {
  std::string s = "第";
  s += std::to_string(value);
  s += level;
  return s;
}

using platform::regex::for_each_match;

void stable_sort_by_start(std::vector<ReferenceHit>& hits) {
  // Equal starts keep their insertion order. LastBefore stops at the first start that is not
  // before its position, so it depends on this sorting.
  std::stable_sort(hits.begin(), hits.end(),
                   [](const ReferenceHit& a, const ReferenceHit& b) { return a.range.start < b.range.start; });
}

bool is_decimal_point(char32_t c) { return c == U'.' || c == U'．'; }

// Where the number written right before `end` may begin as the number part
// of a decimal article (第1.2条): within a run of ASCII or full-width
// digits, the last non-zero digit; within kanji numerals, the last one.
std::size_t decimal_number_start(std::string_view text, std::size_t end) {
  if (end == 0) return std::string_view::npos;
  std::size_t at = 0;
  const char32_t last = detail::char_before(text, end, at);
  // One kanji numeral is enough here: for 十二 before the point the result is the offset of 二.
  if (std::u32string_view(U"一二三四五六七八九十百千").find(last) != std::u32string_view::npos) return at;
  const bool ascii = last >= U'0' && last <= U'9';
  if (!ascii && !(last >= U'０' && last <= U'９')) return std::string_view::npos;
  std::size_t pos = end;
  while (pos > 0) {
    const char32_t c = detail::char_before(text, pos, at);
    // The last digit fixes the width, and the run ends where the width changes: in １0 the ASCII 0
    // is skipped, then the full-width １ ends the walk and nothing is found.
    const bool digit = ascii ? (c >= U'0' && c <= U'9') : (c >= U'０' && c <= U'９');
    if (!digit) break;
    // Zeros are stepped over: for 10 the walk passes 0 and returns the offset of 1. A run of
    // nothing but zeros leaves the loop and gives npos.
    if (c != (ascii ? U'0' : U'０')) return at;
    pos = at;
  }
  return std::string_view::npos;
}

// True when the reference [s, e) is the tail of a decimal article number
// such as 第1.2条. The test sees the match together with, when a decimal
// point stands right before it, the number written before that point.
bool in_decimal_article(std::string_view text, std::size_t s, std::size_t e) {
  std::size_t ws = s;
  if (s > 0) {
    std::size_t point = 0;
    // For 第1.2条 with a match that starts at the 2, the point stands right before it and the window
    // grows to 1.2条.
    if (is_decimal_point(detail::char_before(text, s, point))) {
      const std::size_t number = decimal_number_start(text, point);
      if (number != std::string_view::npos) ws = number;
    }
  }
  // The pattern sees only this window, so a decimal article elsewhere in the text cannot drop this
  // match.
  return regex::decimal_article().find(text.substr(ws, e - ws));
}

// One direct reference from a match of the reference pattern (byte range).
// `external` (when given) is set when the match is dropped as a reference
// into a law or another document.
std::optional<ReferenceHit> reference_from_match(std::string_view text, const Captures& c, RequestTerms terms,
                                                 bool in_attachment_context, bool* external = nullptr) {
  const std::size_t s = c.start(0);
  const std::size_t e = c.end(0);
  const std::string_view g1 = c.get(text, 1);
  if (g1.empty()) return std::nullopt;
  // This runs before the external tests, so the tail of a decimal article is dropped without
  // setting `external`.
  if (in_decimal_article(text, s, e)) return std::nullopt;
  // The context tests below count 別紙 as external, so a caller that wants references into
  // attachments has to bypass them here.
  const bool attachment = in_attachment_context && exclude::preceded_by_attachment(text, s);
  if (!attachment) {
    const bool outside = (terms.empty() ? exclude::preceded_by_external_context(text, s)
                                        : exclude::preceded_by_external_context_with_terms(text, s, terms)) ||
                         exclude::preceded_by_law_citation(text, s, terms);
    if (outside) {
      if (external != nullptr) *external = true;
      return std::nullopt;
    }
  }
  // Without this, 第3条例 would give a reference to article 3. It comes after the external tests, so
  // a citation followed by such a word is still reported as external.
  if (exclude::followed_by_non_reference(text, e)) return std::nullopt;
  const auto article = read(c.get(text, 3));
  if (!article) return std::nullopt;

  ReferenceHit hit;
  // Groups 1 to 5 are the article's text, prefix, number, branch and branch number; the paragraph
  // takes 6 to 10 and the item 11 to 15.
  hit.numbering.article = NumberingBranch{{std::string(g1), *article}, element(c.get(text, 4), c.get(text, 5)), false};
  hit.info.article = anchor_info(c.get(text, 2), c.get(text, 3), c.get(text, 5));
  read_level(text, c, level_groups_at(6), hit.numbering.paragraph, hit.info.paragraph);
  read_level(text, c, level_groups_at(11), hit.numbering.item, hit.info.item);
  hit.range = {s, e};
  return hit;
}

using ArticleRule = std::optional<std::int32_t> (*)(std::string_view, std::int32_t);

// 前条 / 次条 / 本条 with an optional paragraph and item (byte ranges).
void find_relative_article_references(std::string_view text, const Pcre& re, ArticleRule rule, std::int32_t n,
                                      Captures& c, std::vector<ReferenceHit>& out) {
  for_each_match(re, text, c, [&](const Captures& m) {
    if (!m.matched(1)) return;
    const std::string_view kw = m.get(text, 1);
    const auto value = rule(kw, n);
    if (!value) return;
    ReferenceHit hit;
    // In article 5, 前条 gives the text 第4条 and the value 4, while info keeps the word 前条 as it was
    // written.
    hit.numbering.article = NumberingBranch{{made_text(*value, kArticleChar), *value}, std::nullopt, false};
    hit.info.article = keyword_info(kw);
    read_level(text, m, level_groups_at(2), hit.numbering.paragraph, hit.info.paragraph);
    read_level(text, m, level_groups_at(7), hit.numbering.item, hit.info.item);
    hit.range = {m.start(0), m.end(0)};
    out.push_back(std::move(hit));
  });
}

// Ends of the article references dropped as references into a law or
// another document, ascending. A keyword (同条, 同項) or list word (及び第2項)
// after such a citation refers to the citation, not to an earlier reference
// of the contract: it is dropped too.
using ExternalEnds = std::span<const std::size_t>;

bool external_between(ExternalEnds external_ends, std::size_t from, std::size_t to) {
  // The ends must ascend for this search, which finds the last end at or before `to`. With ends 10
  // and 40, the span 20 to 50 finds 40, which is past 20, so a citation lies between; the span 40
  // to 50 gives false.
  const auto after = std::upper_bound(external_ends.begin(), external_ends.end(), to);
  return after != external_ends.begin() && *std::prev(after) > from;
}

// The last hit of a list sorted by start that starts before a position and
// has a level, for positions asked in ascending order: each hit is passed
// once, so a paragraph full of references stays linear.
class LastBefore {
 public:
  LastBefore(const std::vector<ReferenceHit>& hits, std::optional<NumberingBranch> Numbering::*level)
      : hits_(hits), level_(level) {}
  // The cursor does not go back, so a position lower than an earlier one may get a hit that starts
  // after it. The result points into the caller's list, which must not grow or be reordered while
  // it is in use.
  const ReferenceHit* at(std::size_t pos) {
    // A hit without the level is passed but does not replace the last one: after a paragraph hit
    // at 0 and an article-only hit at 30, position 50 still gives the hit at 0.
    for (; next_ < hits_.size() && hits_[next_].range.start < pos; ++next_)
      if ((hits_[next_].numbering.*level_).has_value()) last_ = &hits_[next_];
    return last_;
  }

 private:
  const std::vector<ReferenceHit>& hits_;
  std::optional<NumberingBranch> Numbering::*level_;
  std::size_t next_ = 0;
  const ReferenceHit* last_ = nullptr;
};

void find_same_article_references(std::string_view text, const std::vector<ReferenceHit>& direct,
                                  ExternalEnds external_ends, Captures& c,
                                  std::vector<ReferenceHit>& out) {
  // Only direct references serve as a base, not other keywords. They arrive in match order, which
  // is the ascending order the cursor needs.
  LastBefore last_article(direct, &Numbering::article);
  for_each_match(regex::same_article(), text, c, [&](const Captures& m) {
    const ReferenceHit* base = last_article.at(m.start(0));
    if (base == nullptr || external_between(external_ends, base->range.end, m.start(0))) return;
    const NumberingBranch& base_article = *base->numbering.article;
    ReferenceHit hit;
    // The base's branch is inherited: after 第3条の2, 同条 gives 第3条 with the branch の2. A branch
    // written after the keyword itself replaces it below.
    NumberingBranch article{{made_text(base_article.number.num, kArticleChar), base_article.number.num},
                            base_article.branch,
                            false};
    if (auto branch = element(m.get(text, 2), m.get(text, 3))) article.branch = std::move(branch);
    hit.numbering.article = std::move(article);
    hit.info.article = keyword_info(m.get(text, 1));
    // Groups 2 and 3 hold a branch in this pattern, so the paragraph starts at 5 and the item at
    // 10, not at 2 and 7 as for 前条.
    read_level(text, m, level_groups_at(5), hit.numbering.paragraph, hit.info.paragraph);
    read_level(text, m, level_groups_at(10), hit.numbering.item, hit.info.item);
    hit.range = {m.start(0), m.end(0)};
    out.push_back(std::move(hit));
  });
}

struct RelativeParagraphGroups {
  std::size_t kw;
  LevelGroups item;
};

const RelativeParagraphGroups& relative_paragraph_groups() {
  // Group numbers are looked up by name once, on the first call; a function-local static is
  // initialised only once even with several threads.
  static const RelativeParagraphGroups groups = [] {
    const Pcre& re = regex::relative_paragraph();
    auto idx = [&](std::string_view name) { return static_cast<std::size_t>(re.group_index(name)); };
    return RelativeParagraphGroups{
        idx("kw"), {idx("item"), idx("item_prefix"), idx("item_num"), idx("item_branch"), idx("item_branch_num")}};
  }();
  return groups;
}

void find_relative_paragraph_references(std::string_view text, const Numbering& context,
                                        const std::vector<ReferenceHit>& direct, ExternalEnds external_ends,
                                        Captures& c,
                                        std::vector<ReferenceHit>& out) {
  const RelativeParagraphGroups& g = relative_paragraph_groups();
  LastBefore last_paragraph(direct, &Numbering::paragraph);
  for_each_match(regex::relative_paragraph(), text, c, [&](const Captures& m) {
    const std::string_view kw = m.get(text, g.kw);
    const NumberingBranch* base = nullptr;
    std::int64_t value = 0;
    if (kw == "同項") {
      const ReferenceHit* prev = last_paragraph.at(m.start(0));
      // A paragraph alone is not enough: the result copies the article too, so a base without one
      // is refused.
      if (prev == nullptr || !prev->numbering.article || external_between(external_ends, prev->range.end, m.start(0)))
        return;
      base = &*prev->numbering.article;
      value = prev->numbering.paragraph->number.num;
    } else {
      if (!context.paragraph) return;
      // The caller runs this pass only when the context has an article, and this dereference
      // relies on that check.
      base = &*context.article;
      // Sixty-four bits keep the steps below from overflowing at the limits of the 32-bit number.
      const std::int64_t mval = context.paragraph->number.num;
      if (kw == "前項") {
        // The first paragraph has none before it, so 前項 stays at 1 there; in paragraph 3 it gives
        // 2.
        value = std::max<std::int64_t>(mval - 1, 1);
      } else if (kw == "次項") {
        value = mval + 1;
        if (value > std::numeric_limits<std::int32_t>::max()) return;
      } else {
        // Any other keyword the pattern lets through keeps the current paragraph's number.
        value = mval;
      }
    }
    const auto v = static_cast<std::int32_t>(value);
    ReferenceHit hit;
    // The whole article is copied, branch included. info.article stays unset, since the matched
    // words name no article.
    hit.numbering.article = *base;
    hit.numbering.paragraph = NumberingBranch{{made_text(v, kParagraphChar), v}, std::nullopt, false};
    hit.info.paragraph = keyword_info(kw);
    read_level(text, m, g.item, hit.numbering.item, hit.info.item);
    hit.range = {m.start(0), m.end(0)};
    out.push_back(std::move(hit));
  });
}

// 及び第2項 / 、第4号: a further paragraph or item of the nearest earlier
// reference that has that level.
void add_continuations(std::string_view text, const Pcre& re, bool items, ExternalEnds external_ends,
                       Captures& c, std::vector<ReferenceHit>& hits) {
  // New hits wait here because the cursor below points into `hits`, and appending at once could
  // move its elements. As a result, in 第1条第1項、第2項及び第3項 both later paragraphs take 第1項 as their
  // base.
  std::vector<ReferenceHit> added;
  LastBefore last_with_level(hits, items ? &Numbering::item : &Numbering::paragraph);
  for_each_match(re, text, c, [&](const Captures& m) {
    const std::size_t s = m.start(0);
    // Hits that start before s end at or before it (a list word never lies
    // inside a reference); should one not, the whole list is searched.
    const ReferenceHit* base = last_with_level.at(s);
    if (base != nullptr && base->range.end > s) {
      base = nullptr;
      // Going backwards meets the latest start first, so the first fit is the nearest reference
      // that ends in time.
      for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
        const bool has_level = items ? it->numbering.item.has_value() : it->numbering.paragraph.has_value();
        if (it->range.end <= s && has_level) {
          base = &*it;
          break;
        }
      }
    }
    if (base == nullptr || !base->numbering.article) return;
    if (external_between(external_ends, base->range.end, s)) return;
    const std::string_view prefix = m.get(text, 2);
    const std::string_view number = m.get(text, 3);
    const auto v = read(number);
    if (!v) return;
    ReferenceHit hit;
    const NumberingBranch& art = *base->numbering.article;
    hit.numbering.article = NumberingBranch{art.number, art.branch, false};
    hit.info.article = base->info.article;
    // The text is put together from the groups, so 及び第2項 yields 第2項 without the list word.
    std::string level_text(prefix);
    level_text += number;
    level_text += items ? kItemChar : kParagraphChar;
    NumberingBranch level{{std::move(level_text), *v}, std::nullopt, false};
    AnchorTextInformationElement level_info{std::string(prefix), converter::detect_num_type(number),
                                            NumType::HalfWidthDigits};
    if (items) {
      // A further item stays in the base's paragraph: 第1条第2項第3号、第4号 gives article 1, paragraph 2,
      // item 4.
      if (base->numbering.paragraph) {
        const NumberingBranch& para = *base->numbering.paragraph;
        hit.numbering.paragraph = NumberingBranch{para.number, para.branch, false};
      }
      hit.info.paragraph = base->info.paragraph;
      hit.numbering.item = std::move(level);
      hit.info.item = std::move(level_info);
    } else {
      hit.numbering.paragraph = std::move(level);
      hit.info.paragraph = std::move(level_info);
    }
    // The range opens where group 1 ends, so it covers the level text but not the list word before
    // it.
    hit.range = {m.end(1), m.end(0)};
    added.push_back(std::move(hit));
  });
  if (added.empty()) return;
  for (auto& h : added) hits.push_back(std::move(h));
  // The next pass walks the list by start, so the appended hits have to be sorted in first.
  stable_sort_by_start(hits);
}

bool has_any_level_char(std::string_view text) {
  return detail::contains(text, kArticleChar) || detail::contains(text, kParagraphChar) ||
         detail::contains(text, kItemChar);
}

std::vector<ReferenceHit> find_references_bytes(std::string_view text, const Numbering* context,
                                                RequestTerms terms, Captures& c) {
  std::vector<ReferenceHit> hits;
  // The keywords such as 前条 and 同項 contain one of these characters too, so a text without them can
  // be left before any pattern runs.
  if (text.empty() || !has_any_level_char(text)) return hits;

  std::vector<std::size_t> external_ends;
  if (detail::contains(text, kArticleChar)) {
    for_each_match(regex::reference(), text, c, [&](const Captures& m) {
      bool external = false;
      // `external` is set only on a path that returns nothing, so a match becomes a hit, a
      // recorded end or neither. Matches run from left to right, which keeps external_ends
      // ascending for the binary search.
      if (auto hit = reference_from_match(text, m, terms, false, &external))
        hits.push_back(std::move(*hit));
      else if (external)
        external_ends.push_back(m.end(0));
    });
  }

  // Without a context article no keyword is resolved, not even 同条 and 同項, which look back in the
  // text.
  if (context != nullptr && context->article) {
    // Relative hits are gathered apart so that `hits` holds only direct references, in order,
    // while 同条 and 同項 search it.
    std::vector<ReferenceHit> relative;
    const std::int32_t n = context->article->number.num;
    if (detail::contains(text, "前条") || detail::contains(text, "次条"))
      find_relative_article_references(text, regex::prev_next_article(), &prev_next_article_number, n, c, relative);
    if (detail::contains(text, "本条"))
      find_relative_article_references(text, regex::this_article(), &this_article_number, n, c, relative);
    if (detail::contains(text, "同条")) find_same_article_references(text, hits, external_ends, c, relative);
    if (detail::contains(text, "前項") || detail::contains(text, "次項") || detail::contains(text, "本項") ||
        detail::contains(text, "同項"))
      find_relative_paragraph_references(text, *context, hits, external_ends, c, relative);
    for (auto& h : relative) hits.push_back(std::move(h));
  }
  // Each relative pass adds its hits in its own order, so the merged list must be sorted before
  // continuations look for a base.
  stable_sort_by_start(hits);
  if (hits.empty()) return hits;

  if (detail::contains(text, kParagraphChar))
    add_continuations(text, regex::paragraph_continuation(), false, external_ends, c, hits);
  if (detail::contains(text, kItemChar))
    add_continuations(text, regex::item_continuation(), true, external_ends, c, hits);
  return hits;
}

// Byte offset where a hit with UTF-16 range starts.
std::size_t hit_start_byte(const ReferenceHit& hit, const std::vector<std::size_t>* u16_to_byte) {
  // No table means ASCII text, where byte and UTF-16 offsets are the same.
  if (u16_to_byte == nullptr) return hit.range.start;
  return hit.range.start < u16_to_byte->size() ? (*u16_to_byte)[hit.range.start] : 0;
}

ReferenceClassification classify_reference(std::string_view text, const ReferenceHit& hit,
                                           const std::vector<std::size_t>* u16_to_byte,
                                           const std::vector<std::size_t>* byte_to_u16, RequestTerms terms) {
  const std::size_t p = hit_start_byte(hit, u16_to_byte);
  const std::string_view before = text.substr(0, p);
  // For 別紙第2条 the term starts at byte 0 and the hit at UTF-16 offset 2, so the evidence is 0 to 2.
  // An offset beyond the table gives an empty range at the hit's start.
  auto evidence_from = [&](std::size_t byte_offset) {
    std::size_t start = byte_offset;
    if (byte_to_u16 != nullptr)
      start = byte_offset < byte_to_u16->size() ? (*byte_to_u16)[byte_offset] : hit.range.start;
    return OffsetRange{start, hit.range.start};
  };
  // The first test that fires decides: form terms, then supplementary provisions, then other
  // documents at medium confidence. With no signal the evidence is the hit's own range.
  if (auto at = exclude::ends_with_term(before, exclude::JA_FORM_TERMS))
    return {ReferenceKind::FormOrAttachment, Confidence::High, kReasonFormOrAttachment, evidence_from(*at)};
  if (auto at = exclude::ends_with_term(before, exclude::JA_SUPPLEMENTARY_TERMS))
    return {ReferenceKind::ScheduleScoped, Confidence::High, kReasonSupplementaryProvision, evidence_from(*at)};
  if (auto at = exclude::preceded_by_external_document(text, p, terms))
    return {ReferenceKind::Ambiguous, Confidence::Medium, kReasonAmbiguousExternalDocument, evidence_from(*at)};
  return {ReferenceKind::InternalReference, Confidence::High, kReasonNoExternalSignal, hit.range};
}

}  // namespace

std::optional<std::int32_t> prev_next_article_number(std::string_view keyword, std::int32_t n) {
  // Article 1 has no predecessor and stays at 1. The smallest value is caught first, since n - 1
  // would overflow there.
  if (keyword == "前条") return n == std::numeric_limits<std::int32_t>::min() ? 1 : std::max(n - 1, 1);
  if (keyword == "次条") {
    // n + 1 would overflow here, so there is no next article and the keyword gives no hit.
    if (n == std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return n + 1;
  }
  return std::nullopt;
}

// Shares the signature of prev_next_article_number so that find_relative_article_references can
// take either one as its rule.
std::optional<std::int32_t> this_article_number(std::string_view keyword, std::int32_t n) {
  if (keyword == "本条") return n;
  return std::nullopt;
}

// Tries an article heading, then a reference at the very start, then an item heading, then list
// marks. The last field of the result is true for the two article forms and false for the others.
std::optional<NumberingBranch> detect_paragraph_numbering(std::string_view text) {
  if (text.empty()) return std::nullopt;
  Captures c;
  if (regex::article_heading().find(text, 0, c) == MatchStatus::Match) {
    const auto v = read(c.get(text, 2));
    // A heading that matched but does not read ends the search here; the next two forms fall
    // through to the following pattern instead.
    if (!v) return std::nullopt;
    return NumberingBranch{{std::string(c.get(text, 1)), *v}, element(c.get(text, 3), c.get(text, 4)), true};
  }
  // The text after is checked so that a paragraph opening with 第3条例 does not pass for article 3.
  if (regex::reference_at_start().find(text, 0, c) == MatchStatus::Match && c.start(0) == 0 &&
      !exclude::followed_by_non_reference(text, c.end(0))) {
    if (const auto v = read(c.get(text, 3)))
      return NumberingBranch{{std::string(c.get(text, 1)), *v}, element(c.get(text, 4), c.get(text, 5)), true};
  }
  if (regex::item_heading().find(text, 0, c) == MatchStatus::Match) {
    const std::size_t e = c.end(0);
    const std::string_view matched = text.substr(0, e);
    bool decimal = false;
    if (matched.ends_with(".") || matched.ends_with("．")) {
      // If the match is 1. and a 5 follows, it is the decimal 1.5, so this form is skipped and the
      // list marks are tried. A point that ends the text is not a decimal.
      if (e < text.size()) {
        std::size_t j = e;
        const char32_t next = platform::text::decode_utf8_loose(text, j);
        decimal = (next >= U'0' && next <= U'9') || (next >= U'０' && next <= U'９');
      }
    }
    if (!decimal) {
      if (const auto v = read(c.get(text, 1)))
        return NumberingBranch{{std::string(c.get(text, 1)), *v}, element(c.get(text, 3), c.get(text, 4)), false};
    }
  }
  if (regex::list_heading().find(text, 0, c) == MatchStatus::Match) {
    // The mark may sit in any of eight groups; the first one that is filled and parses as an item
    // label decides.
    for (std::size_t g = 1; g <= 8; ++g) {
      const std::string_view mark = c.get(text, g);
      if (mark.empty()) continue;
      if (const auto v = converter::parse_item_label(mark)) {
        // The text is the whole trimmed match, not just the mark that gave the value.
        const std::string_view whole = detail::trim_unicode_space(c.get(text, 0));
        return NumberingBranch{{std::string(whole), *v}, std::nullopt, false};
      }
    }
  }
  return std::nullopt;
}

NumberingBranch parse_list_numbering(std::string_view label, std::int32_t list_level, std::int32_t list_value) {
  // Only list level 1 can be an article label. On another level, or when the label does not read,
  // the label is kept as the text and the value is the one passed in.
  if (list_level == 1) {
    Captures c;
    if (regex::article_label().find(label, 0, c) == MatchStatus::Match) {
      if (const auto v = read(c.get(label, 2)))
        return NumberingBranch{{std::string(c.get(label, 1)), *v}, element(c.get(label, 3), c.get(label, 4)), true};
    }
  }
  return NumberingBranch{{std::string(label), list_value}, std::nullopt, false};
}

std::vector<ReferenceHit> find_references(std::string_view text, const Numbering* context, RequestTerms terms) {
  Captures c;
  auto hits = find_references_bytes(text, context, terms, c);
  offset::to_utf16_ranges(text, hits);
  return hits;
}

std::vector<ReferenceHit> find_references_strict(std::string_view text, const Numbering* context,
                                                 RequestTerms terms) {
  auto hits = find_references(text, context, terms);
  if (hits.empty()) return hits;
  std::vector<std::size_t> table;
  const bool ascii = platform::text::is_ascii(text);
  if (!ascii) table = offset::utf16_to_byte_table(text);
  // Keyword and continuation hits never went through the context tests of the direct pass, so a
  // form or document name right before them takes effect only here.
  std::erase_if(hits, [&](const ReferenceHit& hit) {
    // The ranges are UTF-16 by now and must go back to bytes before the text is cut.
    const std::size_t p = hit_start_byte(hit, ascii ? nullptr : &table);
    const std::string_view before = text.substr(0, p);
    return exclude::preceded_by_external_document(text, p, terms).has_value() ||
           exclude::ends_with_term(before, exclude::JA_FORM_TERMS).has_value() ||
           exclude::ends_with_term(before, exclude::JA_SUPPLEMENTARY_TERMS).has_value();
  });
  return hits;
}

std::vector<ClassifiedReferenceHit> classify_references(std::string_view text, const Numbering* context,
                                                        RequestTerms terms) {
  Captures c;
  auto hits = find_references_bytes(text, context, terms, c);
  offset::to_utf16_ranges(text, hits);

  // References right after a form, attachment or supplementary term, which
  // the plain search drops as external.
  std::vector<ReferenceHit> extra;
  if (detail::contains(text, kArticleChar)) {
    for_each_match(regex::reference(), text, c, [&](const Captures& m) {
      const std::string_view before = text.substr(0, m.start(0));
      // Other matches are already settled by the search above.
      if (!exclude::ends_with_term(before, exclude::JA_FORM_TERMS) &&
          !exclude::ends_with_term(before, exclude::JA_SUPPLEMENTARY_TERMS))
        return;
      if (auto hit = reference_from_match(text, m, terms, true)) extra.push_back(std::move(*hit));
    });
  }
  // These are converted on their own because `hits` already holds UTF-16 ranges, which a second
  // conversion would shift.
  offset::to_utf16_ranges(text, extra);
  for (auto& h : extra) hits.push_back(std::move(h));
  if (hits.size() > 1) {
    // std::unique drops only neighbours, so the end has to take part in the order. Among equal
    // ranges the stable sort leaves the plain search's hit in front, and that one is kept.
    std::stable_sort(hits.begin(), hits.end(), [](const ReferenceHit& a, const ReferenceHit& b) {
      return a.range.start != b.range.start ? a.range.start < b.range.start : a.range.end < b.range.end;
    });
    auto last = std::unique(hits.begin(), hits.end(),
                            [](const ReferenceHit& a, const ReferenceHit& b) { return a.range == b.range; });
    hits.erase(last, hits.end());
  }

  std::vector<std::size_t> u16_to_byte;
  std::vector<std::size_t> byte_to_u16;
  const bool ascii = platform::text::is_ascii(text);
  // Both directions are needed: one finds the text before a hit, the other turns term positions
  // into evidence ranges.
  if (!ascii && !hits.empty()) {
    u16_to_byte = offset::utf16_to_byte_table(text);
    byte_to_u16 = offset::byte_to_utf16_table(text);
  }
  std::vector<ClassifiedReferenceHit> out;
  out.reserve(hits.size());
  for (auto& hit : hits) {
    auto cls = classify_reference(text, hit, ascii ? nullptr : &u16_to_byte, ascii ? nullptr : &byte_to_u16, terms);
    out.push_back({std::move(hit), cls});
  }
  return out;
}

}  // namespace numbering_matcher::ja::matcher
