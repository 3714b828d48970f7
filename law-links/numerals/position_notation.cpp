#include "law-links/numerals/position_notation.hpp"

#include "law-links/numerals/number_matcher.hpp"
#include "law-links/numerals/text_util.hpp"

namespace numerals::position_notation {

namespace {

namespace nm = numerals::number_matcher;
using position_key::PositionDetail;
using position_key::HeadingDetail;
using position_key::FullProvisionDetail;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

constexpr char32_t kOrdinalMark = U'第';
constexpr std::array<char32_t, 3> kProvisionChars = {U'条', U'項', U'号'};
constexpr std::array<char32_t, 5> kHeadingChars = {U'編', U'章', U'節', U'款', U'目'};
// Article family levels.
constexpr std::uint8_t kArticle = 0, kParagraph = 1, kItem = 2, kSubitem1 = 3;

constexpr bool is_branch_mark(char32_t c) { return c == U'の' || c == U'ノ' || c == U'ﾉ'; }

// The level of a heading character in its family, or kNone.
template <std::size_t N>
std::size_t level_of(const std::array<char32_t, N>& family, char32_t c) {
  for (std::size_t i = 0; i < N; ++i)
    if (family[i] == c) return i;
  return kNone;
}

// What a reader found: where its notation starts and ends, and where the part
// whose numbers were recorded ends (`recorded_end`).
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t recorded_end = 0;
};

// Subdivision labels read after an item: where they start and end, and the
// end of the last level whose number was recorded (kNone when none was).
struct Subdivision {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t recorded_end = kNone;
};

class Grammar {
 public:
  Grammar(std::string_view text, std::array<OrderPatternSet, 4>& orders, const GrammarOptions& options,
          const std::vector<nm::NumberMatch>& numerals)
      : t_(text), orders_(orders), options_(options), numerals_(numerals),
        numeral_at_(t_.size(), -1) {
    for (std::size_t k = 0; k < numerals_.size(); ++k) {
      const auto& m = numerals_[k];
      for (std::size_t i = m.char_start; i < m.char_start + m.char_len && i < t_.size(); ++i)
        numeral_at_[i] = static_cast<std::int32_t>(k);
    }
  }

  std::optional<Notation> run() {
    std::optional<Subdivision> pre;
    FullProvisionDetail pre_record;
    const std::size_t n = t_.size();
    for (std::size_t k = 0; k < n; ++k) {
      // A pre-scan at a blank finds what it finds at the next non-blank
      // character, which the walk reaches before any heading character.
      if (options_.subdivision_prescan && !pre && !orders_[0].empty() && !blank(k)) {
        pre = read_subitems(k, pre_record);
      }
      const char32_t c = t_[k];
      const std::size_t provision_level = level_of(kProvisionChars, c);
      const std::size_t heading_level = level_of(kHeadingChars, c);
      if (provision_level == kNone && heading_level == kNone) continue;
      Notation out;
      std::optional<Span> span;
      if (provision_level != kNone) {
        FullProvisionDetail record;
        span = read_provision(static_cast<std::uint8_t>(provision_level), k, record);
        out.detail.value = record;
        out.is_provision = true;
      } else {
        HeadingDetail record;
        span = read_heading(heading_level, k, record);
        out.detail.value = record;
      }
      if (!span) break;
      if (pre && pre->end <= span->start) return subdivision_result(*pre, pre_record);
      out.start = span->start;
      out.length = span->end - span->start;
      out.limited_length = span->recorded_end - span->start;
      return out;
    }
    if (pre) return subdivision_result(*pre, pre_record);
    return std::nullopt;
  }

 private:
  bool blank(std::size_t i) const { return t_.blank(i); }
  bool in_numeral(std::size_t i) const { return numeral_at_[i] >= 0; }
  std::uint64_t value_of(std::size_t numeral) const { return static_cast<std::uint64_t>(numerals_[numeral].value); }
  std::size_t numeral_end(std::size_t numeral) const {
    return numerals_[numeral].char_start + numerals_[numeral].char_len;
  }
  std::size_t skip_blanks(std::size_t i) const { return t_.skip_blanks(i); }
  bool provision_recorded(std::uint8_t level) const { return level <= options_.provision_limit; }
  bool heading_recorded(std::size_t level) const { return level <= options_.heading_limit; }

  static Notation subdivision_result(const Subdivision& s, const FullProvisionDetail& record) {
    Notation out;
    out.detail.value = record;
    out.start = s.start;
    out.length = s.end - s.start;
    out.limited_length = s.recorded_end == kNone ? 0 : s.recorded_end - s.start;
    out.is_provision = true;
    return out;
  }

  // The numeral standing before the heading character at `p`, over blanks.
  std::size_t number_before(std::size_t p) const {
    NumberLookupTrace* trace = options_.trace;
    if (trace != nullptr && p > 0) trace->on_lookup(t_, p - 1);
    for (std::size_t i = p; i-- > 0;) {
      if (in_numeral(i)) return static_cast<std::size_t>(numeral_at_[i]);
      if (trace != nullptr) trace->on_step(p - 1, i, t_.byte_at[i], t_.byte_at[i + 1] - t_.byte_at[i]);
      if (!blank(i)) return kNone;
    }
    return kNone;
  }

  // The 第 before the numeral starting at `start`, over blanks.
  std::size_t find_ordinal_mark_before(std::size_t start) const {
    for (std::size_t i = start; i-- > 0;) {
      if (in_numeral(i)) return kNone;
      if (t_[i] == kOrdinalMark) return i;
      if (!blank(i)) return kNone;
    }
    return kNone;
  }

  // Up to `count` branch numbers after the heading character at `p`, into
  // `out`; the end of the last one read, or p + 1.
  std::size_t read_branches(std::size_t p, std::size_t count, std::array<std::uint64_t, 3>& out) const {
    std::size_t pos = p + 1;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t mark = skip_blanks(pos);
      if (mark >= t_.size() || !is_branch_mark(t_[mark]) || in_numeral(mark)) break;
      const std::size_t num = skip_blanks(mark + 1);
      if (num >= t_.size() || !in_numeral(num)) break;
      const auto numeral = static_cast<std::size_t>(numeral_at_[num]);
      out[k] = value_of(numeral);
      pos = numeral_end(numeral);
    }
    return pos;
  }

  // "[第] number c" from `from`, blanks allowed between: the index of c.
  std::size_t keyword_after_number(std::size_t from, char32_t c) const {
    std::size_t i = skip_blanks(from);
    if (i < t_.size() && t_[i] == kOrdinalMark) i = skip_blanks(i + 1);
    if (i >= t_.size() || !in_numeral(i)) return kNone;
    const std::size_t k = skip_blanks(numeral_end(static_cast<std::size_t>(numeral_at_[i])));
    if (k >= t_.size() || t_[k] != c || in_numeral(k)) return kNone;
    return k;
  }

  // The number (and 第) before the heading character at `p` and the branch
  // numbers after it; none when no number stands there. The span's recorded
  // end is its end when the level is recorded, else its start.
  struct Level {
    Span span;
    std::uint64_t number;
    std::array<std::uint64_t, 3> branches;
  };
  std::optional<Level> read_level(std::size_t p, std::size_t branch_count, bool recorded) const {
    const std::size_t numeral = number_before(p);
    if (numeral == kNone) return std::nullopt;
    const std::size_t numeral_start = numerals_[numeral].char_start;
    const std::size_t ordinal_mark_at = find_ordinal_mark_before(numeral_start);
    Level l{};
    l.span.start = ordinal_mark_at == kNone ? numeral_start : ordinal_mark_at;
    l.number = value_of(numeral);
    l.span.end = read_branches(p, branch_count, l.branches);
    l.span.recorded_end = recorded ? l.span.end : l.span.start;
    return l;
  }

  // A lower reader's result folded into its caller's span.
  static void take_lower(Span& span, const Span& lower, bool lower_recorded) {
    span.end = lower.end;
    if (lower_recorded) span.recorded_end = lower.recorded_end;
  }

  // Articles (level 0 条), paragraphs (1 項) and items (2 号). The lower
  // levels are tried in order; without one, subdivision labels may follow.
  std::optional<Span> read_provision(std::uint8_t level, std::size_t p, FullProvisionDetail& r) {
    static constexpr std::array<std::size_t, 3> kBranchCount = {3, 1, 2};
    const bool recorded = provision_recorded(level);
    auto l = read_level(p, kBranchCount[level], recorded);
    if (!l) return std::nullopt;
    if (recorded) {
      auto& j = r.provision;
      switch (level) {
        case kArticle: j.article_number = l->number, j.article_branch1 = l->branches[0], j.article_branch2 = l->branches[1], j.article_branch3 = l->branches[2]; break;
        case kParagraph: j.paragraph_number = l->number, j.paragraph_branch = l->branches[0]; break;
        default: j.item_number = l->number, j.item_branch1 = l->branches[0], j.item_branch2 = l->branches[1]; break;
      }
    }
    Span& span = l->span;
    for (std::uint8_t lower = level + 1; lower <= kItem; ++lower) {
      if (const std::size_t k = keyword_after_number(span.end, kProvisionChars[lower]); k != kNone) {
        take_lower(span, *read_provision(lower, k, r), provision_recorded(lower));
        return span;
      }
    }
    if (level == kItem || options_.subdivisions_after_article) {
      if (const auto sub = read_subitems(span.end, r)) {
        span.end = sub->end;
        if (sub->recorded_end != kNone) span.recorded_end = sub->recorded_end;
      }
    }
    return span;
  }

  // Parts (level 0 編) to divisions (4 目); the lower levels are tried in
  // order, the first found taken.
  std::optional<Span> read_heading(std::size_t level, std::size_t p, HeadingDetail& r) {
    const bool recorded = heading_recorded(level);
    auto l = read_level(p, level <= 2 ? 2 : 1, recorded);
    if (!l) return std::nullopt;
    if (recorded) {
      const auto& e = l->branches;
      switch (level) {
        case 0: r.part_number = l->number, r.part_branch1 = e[0], r.part_branch2 = e[1]; break;
        case 1: r.chapter_number = l->number, r.chapter_branch1 = e[0], r.chapter_branch2 = e[1]; break;
        case 2: r.section_number = l->number, r.section_branch1 = e[0], r.section_branch2 = e[1]; break;
        case 3: r.subsection_number = l->number, r.subsection_branch = e[0]; break;
        default: r.division_number = l->number, r.division_branch = e[0]; break;
      }
    }
    Span& span = l->span;
    for (std::size_t lower = level + 1; lower < kHeadingChars.size(); ++lower) {
      if (const std::size_t k = keyword_after_number(span.end, kHeadingChars[lower]); k != kNone) {
        take_lower(span, *read_heading(lower, k, r), heading_recorded(lower));
        break;
      }
    }
    return span;
  }

  // Subdivision labels from the first non-blank character at or after `q`,
  // one level a set while the level above matched.
  std::optional<Subdivision> read_subitems(std::size_t q, FullProvisionDetail& r) {
    if (orders_[0].empty()) return std::nullopt;
    std::array<std::uint64_t*, 4> fields = {&r.subitem1, &r.subitem2, &r.subitem3, &r.subitem4};
    Subdivision sub;
    sub.start = skip_blanks(q);
    std::size_t end = sub.start;
    for (std::size_t level = 0; level < 4; ++level) {
      if (orders_[level].empty()) break;
      const std::size_t at = skip_blanks(end);
      if (at >= t_.size()) break;
      const auto* order = orders_[level].match_at(t_.chars, at);
      if (order == nullptr) break;
      end = at + static_cast<std::size_t>(orders_[level].match_len());
      if (provision_recorded(static_cast<std::uint8_t>(kSubitem1 + level))) {
        *fields[level] = order->value();
        sub.recorded_end = end;
      }
    }
    if (end == sub.start) return std::nullopt;
    sub.end = end;
    return sub;
  }

  text_util::CharText t_;
  std::array<OrderPatternSet, 4>& orders_;
  const GrammarOptions& options_;
  const std::vector<nm::NumberMatch>& numerals_;
  std::vector<std::int32_t> numeral_at_;  // index of the numeral holding each character, or -1
};

}  // namespace

std::optional<Notation> read_notation(std::string_view text, std::array<OrderPatternSet, 4>& orders,
                                      const GrammarOptions& options) {
  if (text.empty()) return std::nullopt;
  const auto numerals = nm::find_numbers(text, false);
  if (!numerals) return std::nullopt;
  return Grammar(text, orders, options, *numerals).run();
}

bool PositionNotationParser::parse(std::string_view text) {
  detail = PositionDetail{};
  match_start = 0;
  match_length = 0;
  is_provision = false;
  auto found = read_notation(text, orders_, GrammarOptions{});
  if (!found) return false;
  detail = std::move(found->detail);
  match_start = found->start;
  match_length = found->length;
  is_provision = found->is_provision;
  return true;
}

}  // namespace numerals::position_notation
