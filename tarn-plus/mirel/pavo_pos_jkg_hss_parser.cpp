#include "tarn-plus/mirel/pavo_pos_jkg_hss_parser.hpp"

#include "tarn-plus/mirel/pavo_jpn_number_matcher.hpp"
#include "tarn-plus/mirel/pavo_str_util.hpp"

namespace mirel::pavo::pavo_pos_jkg_hss_parser {

namespace {

namespace su = mirel::util::pavo_str_util;
namespace nm = mirel::util::pavo_jpn_number_matcher;
using poskey::PavoPosKeyDetail;
using poskey::PavoPosKeyDetailHss;
using poskey::PavoPosKeyDetailJkgEx;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

constexpr char32_t kDai = U'第';
constexpr std::array<char32_t, 5> kHssChars = {U'編', U'章', U'節', U'款', U'目'};
// Article family levels.
constexpr std::uint8_t kJou = 0, kKou = 1, kGou = 2, kSaibun1 = 3;

constexpr bool is_branch_mark(char32_t c) { return c == U'の' || c == U'ノ' || c == U'ﾉ'; }

std::size_t hss_level_of(char32_t c) {
  for (std::size_t i = 0; i < kHssChars.size(); ++i)
    if (kHssChars[i] == c) return i;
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
    PavoPosKeyDetailJkgEx pre_record;
    const std::size_t n = t_.size();
    for (std::size_t k = 0; k < n; ++k) {
      // A pre-scan at a blank finds what it finds at the next non-blank
      // character, which the walk reaches before any heading character.
      if (options_.subdivision_prescan && !pre && !orders_[0].empty() && !blank(k)) {
        pre = read_saibun(k, pre_record);
      }
      const char32_t c = t_[k];
      const bool jkg = c == U'条' || c == U'項' || c == U'号';
      const std::size_t hss = hss_level_of(c);
      if (!jkg && hss == kNone) continue;
      Notation out;
      std::optional<Span> span;
      if (jkg) {
        PavoPosKeyDetailJkgEx record;
        span = c == U'条' ? read_jou(k, record) : c == U'項' ? read_kou(k, record) : read_gou(k, record);
        out.detail.value = record;
        out.is_jkg = true;
      } else {
        PavoPosKeyDetailHss record;
        span = read_hss(hss, k, record);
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
  bool jkg_recorded(std::uint8_t level) const { return level <= options_.jkg_limit; }
  bool hss_recorded(std::size_t level) const { return level <= options_.hss_limit; }

  static Notation subdivision_result(const Subdivision& s, const PavoPosKeyDetailJkgEx& record) {
    Notation out;
    out.detail.value = record;
    out.start = s.start;
    out.length = s.end - s.start;
    out.limited_length = s.recorded_end == kNone ? 0 : s.recorded_end - s.start;
    out.is_jkg = true;
    return out;
  }

  // The numeral standing before the heading character at `p`, over blanks.
  std::size_t number_before(std::size_t p) const {
    for (std::size_t i = p; i-- > 0;) {
      if (in_numeral(i)) return static_cast<std::size_t>(numeral_at_[i]);
      if (!blank(i)) return kNone;
    }
    return kNone;
  }

  // The 第 before the numeral starting at `start`, over blanks.
  std::size_t find_dai_before(std::size_t start) const {
    for (std::size_t i = start; i-- > 0;) {
      if (in_numeral(i)) return kNone;
      if (t_[i] == kDai) return i;
      if (!blank(i)) return kNone;
    }
    return kNone;
  }

  // Up to `out.size()` branch numbers after the heading character at `p`;
  // the end of the last one read, or p + 1.
  template <std::size_t N>
  std::size_t read_eda(std::size_t p, std::array<std::uint64_t, N>& out) const {
    std::size_t pos = p + 1;
    for (std::size_t k = 0; k < N; ++k) {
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
    if (i < t_.size() && t_[i] == kDai) i = skip_blanks(i + 1);
    if (i >= t_.size() || !in_numeral(i)) return kNone;
    const std::size_t k = skip_blanks(numeral_end(static_cast<std::size_t>(numeral_at_[i])));
    if (k >= t_.size() || t_[k] != c || in_numeral(k)) return kNone;
    return k;
  }

  // The number (and 第) before the heading character at `p`: the reader's
  // start and the main number; none when no number stands there.
  struct Head {
    std::size_t start;
    std::uint64_t oya;
  };
  std::optional<Head> head(std::size_t p) const {
    const std::size_t numeral = number_before(p);
    if (numeral == kNone) return std::nullopt;
    const std::size_t numeral_start = numerals_[numeral].char_start;
    const std::size_t dai = find_dai_before(numeral_start);
    return Head{dai == kNone ? numeral_start : dai, value_of(numeral)};
  }

  // A lower reader's result folded into its caller's span.
  static void take_lower(Span& span, const Span& lower, bool lower_recorded) {
    span.end = lower.end;
    if (lower_recorded) span.recorded_end = lower.recorded_end;
  }
  void take_subdivision(Span& span, std::size_t at, PavoPosKeyDetailJkgEx& r) {
    if (const auto sub = read_saibun(at, r)) {
      span.end = sub->end;
      if (sub->recorded_end != kNone) span.recorded_end = sub->recorded_end;
    }
  }

  std::optional<Span> read_jou(std::size_t p, PavoPosKeyDetailJkgEx& r) {
    const auto h = head(p);
    if (!h) return std::nullopt;
    std::array<std::uint64_t, 3> eda{};
    Span span{h->start, read_eda(p, eda), 0};
    if (jkg_recorded(kJou)) {
      r.jkg.jou_oya = h->oya;
      r.jkg.jou_eda1 = eda[0], r.jkg.jou_eda2 = eda[1], r.jkg.jou_eda3 = eda[2];
    }
    span.recorded_end = jkg_recorded(kJou) ? span.end : span.start;
    if (const std::size_t k = keyword_after_number(span.end, U'項'); k != kNone) {
      take_lower(span, *read_kou(k, r), jkg_recorded(kKou));
    } else if (const std::size_t g = keyword_after_number(span.end, U'号'); g != kNone) {
      take_lower(span, *read_gou(g, r), jkg_recorded(kGou));
    } else if (options_.subdivisions_after_article) {
      take_subdivision(span, span.end, r);
    }
    return span;
  }

  std::optional<Span> read_kou(std::size_t p, PavoPosKeyDetailJkgEx& r) {
    const auto h = head(p);
    if (!h) return std::nullopt;
    std::array<std::uint64_t, 1> eda{};
    Span span{h->start, read_eda(p, eda), 0};
    if (jkg_recorded(kKou)) {
      r.jkg.kou_oya = h->oya;
      r.jkg.kou_eda = eda[0];
    }
    span.recorded_end = jkg_recorded(kKou) ? span.end : span.start;
    if (const std::size_t g = keyword_after_number(span.end, U'号'); g != kNone) {
      take_lower(span, *read_gou(g, r), jkg_recorded(kGou));
    } else if (options_.subdivisions_after_article) {
      take_subdivision(span, span.end, r);
    }
    return span;
  }

  std::optional<Span> read_gou(std::size_t p, PavoPosKeyDetailJkgEx& r) {
    const auto h = head(p);
    if (!h) return std::nullopt;
    std::array<std::uint64_t, 2> eda{};
    Span span{h->start, read_eda(p, eda), 0};
    if (jkg_recorded(kGou)) {
      r.jkg.gou_oya = h->oya;
      r.jkg.gou_eda1 = eda[0], r.jkg.gou_eda2 = eda[1];
    }
    span.recorded_end = jkg_recorded(kGou) ? span.end : span.start;
    take_subdivision(span, span.end, r);
    return span;
  }

  // Parts to divisions: level 0 編 .. 4 目; the lower levels are tried in
  // order, the first found taken.
  std::optional<Span> read_hss(std::size_t level, std::size_t p, PavoPosKeyDetailHss& r) {
    const auto h = head(p);
    if (!h) return std::nullopt;
    std::array<std::uint64_t, 2> eda{};
    Span span{h->start, 0, 0};
    if (level <= 2) {
      span.end = read_eda(p, eda);
    } else {
      std::array<std::uint64_t, 1> one{};
      span.end = read_eda(p, one);
      eda[0] = one[0];
    }
    if (hss_recorded(level)) {
      switch (level) {
        case 0: r.hen_oya = h->oya, r.hen_eda1 = eda[0], r.hen_eda2 = eda[1]; break;
        case 1: r.syou_oya = h->oya, r.syou_eda1 = eda[0], r.syou_eda2 = eda[1]; break;
        case 2: r.setsu_oya = h->oya, r.setsu_eda1 = eda[0], r.setsu_eda2 = eda[1]; break;
        case 3: r.kan_oya = h->oya, r.kan_eda = eda[0]; break;
        default: r.moku_oya = h->oya, r.moku_eda = eda[0]; break;
      }
    }
    span.recorded_end = hss_recorded(level) ? span.end : span.start;
    for (std::size_t lower = level + 1; lower < kHssChars.size(); ++lower) {
      if (const std::size_t k = keyword_after_number(span.end, kHssChars[lower]); k != kNone) {
        take_lower(span, *read_hss(lower, k, r), hss_recorded(lower));
        break;
      }
    }
    return span;
  }

  // Subdivision labels from the first non-blank character at or after `q`,
  // one level a set while the level above matched.
  std::optional<Subdivision> read_saibun(std::size_t q, PavoPosKeyDetailJkgEx& r) {
    if (orders_[0].empty()) return std::nullopt;
    std::array<std::uint64_t*, 4> fields = {&r.gou_saibun1, &r.gou_saibun2, &r.gou_saibun3, &r.gou_saibun4};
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
      if (jkg_recorded(static_cast<std::uint8_t>(kSaibun1 + level))) {
        *fields[level] = order->value();
        sub.recorded_end = end;
      }
    }
    if (end == sub.start) return std::nullopt;
    sub.end = end;
    return sub;
  }

  su::CharText t_;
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

bool PavoPosJkgHssParser::parse(std::string_view text) {
  detail = PavoPosKeyDetail{};
  match_start = 0;
  match_length = 0;
  is_jkg = false;
  auto found = read_notation(text, orders_, GrammarOptions{});
  if (!found) return false;
  detail = std::move(found->detail);
  match_start = found->start;
  match_length = found->length;
  is_jkg = found->is_jkg;
  return true;
}

}  // namespace mirel::pavo::pavo_pos_jkg_hss_parser
