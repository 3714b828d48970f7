/*
 * Turns a resolved scope into runs of consecutive paragraph numbers. The index builds a sorted
 * order of the paragraphs the first time a scope needs it and keeps it for later scopes. For a
 * scope, add_runs picks the order whose numbers are arranged the way the scope compares them, cuts
 * a stretch of ranks out of it by binary search, and add_stretch turns those ranks back into
 * document runs through two trees of neighbour ranks. The runs may come out unsorted or touching,
 * so they go through merged before without, which relies on sorted, disjoint input.
 */
#include "law-links/engine/scope_coverage.hpp"

#include <algorithm>
#include <climits>
#include <compare>
#include <optional>

#include "law-links/engine/parser_util.hpp"
#include "law-links/engine/position.hpp"
#include "law-links/numerals/position_key.hpp"

namespace law_links::parser::scope_coverage {

// Detail kinds 1, 2 and 3 are a heading, a provision and a caption; a supplementary key of another
// kind, such as h:s:::0:, names no place inside the part.
bool is_whole_supplementary(const PositionKey& key) {
  return parser_util::is_supplementary_key(key) && key.detail_kind != "1" && key.detail_kind != "2" &&
         key.detail_kind != "3";
}

bool is_item_level(const PositionKey& key) {
  // None is ruled out along with article and paragraph, so a key whose level is not known never
  // counts as an item.
  const ProvisionLevel level = position::provision_level_of(key);
  return level != ProvisionLevel::None && level != ProvisionLevel::Article && level != ProvisionLevel::Paragraph;
}

namespace {

using position::DetailNumbers;

// Per rank of an order, the rank of the paragraph just before (or after) it
// in the document, -1 when that one is not in the order; with a tree of
// minima and maxima, the ranks of a stretch whose neighbour lies outside the
// stretch (where runs start, or end) are found in time for each one found.
class NeighbourRanks {
 public:
  // Leaves start at size_, a power of two not below the number of values, and node i has children
  // 2i and 2i+1. Five values give size_ 8, leaves 8 to 12 in use and 13 to 15 as padding.
  void build(const std::vector<std::int32_t>& values) {
    while (size_ < values.size()) size_ <<= 1;
    // Padding keeps a minimum of INT32_MAX and a maximum of INT32_MIN. It changes no parent's
    // result and always passes the "all inside" test in visit, so a padding rank is never
    // reported.
    low_.assign(2 * size_, INT32_MAX);
    high_.assign(2 * size_, INT32_MIN);
    for (std::size_t i = 0; i < values.size(); ++i) low_[size_ + i] = high_[size_ + i] = values[i];
    // Runs from size_ - 1 down to 1, so both children are final before their parent is computed.
    for (std::size_t i = size_; i-- > 1;) {
      low_[i] = std::min(low_[2 * i], low_[2 * i + 1]);
      high_[i] = std::max(high_[2 * i], high_[2 * i + 1]);
    }
  }
  // The ranks in [lo, hi) whose value lies outside [lo, hi), ascending.
  void outside(std::size_t lo, std::size_t hi, std::vector<std::size_t>& out) const {
    // Bounds become signed because a stored value can be -1. As lo is never negative, a neighbour
    // missing from the order always counts as outside.
    visit(1, 0, size_, static_cast<std::int64_t>(lo), static_cast<std::int64_t>(hi), out);
  }

 private:
  void visit(std::size_t node, std::size_t from, std::size_t to, std::int64_t lo, std::int64_t hi,
             std::vector<std::size_t>& out) const {
    if (static_cast<std::int64_t>(to) <= lo || hi <= static_cast<std::int64_t>(from)) return;
    // All neighbours below this node lie within the stretch, so nothing here starts or ends a run.
    // This cut keeps the work tied to the number of ranks found, not to the length of the stretch.
    if (low_[node] >= lo && high_[node] < hi) return;
    // A leaf that gets here is within [lo, hi) by the first test and has its value outside by the
    // second.
    if (to - from == 1) {
      out.push_back(from);
      return;
    }
    const std::size_t mid = from + (to - from) / 2;
    // Left before right gives the ascending ranks that outside promises.
    visit(2 * node, from, mid, lo, hi, out);
    visit(2 * node + 1, mid, to, lo, hi, out);
  }
  std::size_t size_ = 1;
  std::vector<std::int32_t> low_;
  std::vector<std::int32_t> high_;
};

// The sort key of a scope's bound: part (supplementary or not), then the
// first `count` numbers, then the caption.
struct Bound {
  bool supplementary = false;
  DetailNumbers numbers{};
  // Zero leaves the numbers out, so just the part and, in the caption order, the text decide.
  std::size_t count = 0;
  // A view into the text of the key the bound was made from; that key must outlive the bound.
  std::string_view text;
};

Bound numbers_bound(bool supplementary, const DetailNumbers& numbers, std::size_t count) {
  return {supplementary, numbers, count, {}};
}

}  // namespace

// The paragraphs of one order, kept in document order, and their ranks.
struct Index::Order {
  // Stays 0 in the keyed and caption orders, which hold no numbers.
  std::size_t width = 0;                    // numbers kept per paragraph
  std::vector<std::uint32_t> paragraph;     // per member
  std::vector<std::uint8_t> supplementary;  // per member
  std::vector<std::uint64_t> numbers;       // per member, `width` each
  // Filled for the caption order alone; being empty is how the comparisons below know to skip
  // captions.
  std::vector<std::string> text;            // per member, for captions
  std::vector<std::uint32_t> by_rank;       // rank → member
  NeighbourRanks before;
  NeighbourRanks after;

  std::size_t size() const { return by_rank.size(); }
  std::size_t paragraph_at(std::size_t r) const { return paragraph[by_rank[r]]; }
  // Members m and k in sort order: part, numbers, caption, then paragraph.
  bool member_before(std::size_t m, std::size_t k) const {
    // Main provisions (0) sort before supplementary ones (1), so the supplementary part is the
    // tail of an order.
    if (supplementary[m] != supplementary[k]) return supplementary[m] < supplementary[k];
    const std::uint64_t* x = numbers.data() + m * width;
    const std::uint64_t* y = numbers.data() + k * width;
    for (std::size_t i = 0; i < width; ++i)
      if (x[i] != y[i]) return x[i] < y[i];
    // Captions sort as text, not by the number in them: 別表第10 falls between 別表第1 and 別表第2.
    if (!text.empty() && text[m] != text[k]) return text[m] < text[k];
    // The paragraph number breaks ties, which makes the order total and keeps members with equal
    // keys in document order.
    return paragraph[m] < paragraph[k];
  }
  // The member at rank r against the bound: <0, 0, >0.
  int compare(std::size_t r, const Bound& b) const {
    // Must follow the same sequence of criteria as member_before, or the binary searches would run
    // over ranks that are not sorted for them.
    const std::size_t m = by_rank[r];
    if (supplementary[m] != static_cast<std::uint8_t>(b.supplementary)) return supplementary[m] < b.supplementary ? -1 : 1;
    const std::uint64_t* n = numbers.data() + m * width;
    for (std::size_t i = 0; i < b.count && i < width; ++i)
      if (n[i] != b.numbers[i]) return n[i] < b.numbers[i] ? -1 : 1;
    if (!text.empty()) {
      const int c = std::string_view(text[m]).compare(b.text);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return 0;
  }
  // The first rank not below the bound, and the first above it.
  std::size_t not_below(const Bound& b) const { return first_rank([&](std::size_t r) { return compare(r, b) >= 0; }); }
  std::size_t above(const Bound& b) const { return first_rank([&](std::size_t r) { return compare(r, b) > 0; }); }
  // Needs a predicate that is false up to some rank and true from there on. Returns size() when no
  // rank satisfies it, which also covers an empty order.
  template <class Pred>
  std::size_t first_rank(Pred pred) const {
    std::size_t lo = 0;
    std::size_t hi = size();
    // Ranks below lo fail the predicate and ranks from hi on satisfy it; the loop ends when the
    // two meet.
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (pred(mid)) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  }
};

Index::Index(std::span<const ParagraphInfo> paragraphs) : paragraphs_(paragraphs) {}
// Defined here because destroying the unique_ptr members needs the complete Order, which the
// header only declares.
Index::~Index() = default;

// The first call for a kind reads the whole document; later calls return the stored order.
// Paragraph keys and heading indices must therefore stay unchanged once an order is built, and
// concurrent calls on one index must be kept apart by the caller.
const Index::Order& Index::order(OrderKind kind) {
  std::unique_ptr<Order>& slot = orders_[static_cast<std::size_t>(kind)];
  if (slot) return *slot;
  slot = std::make_unique<Order>();
  Order& o = *slot;
  switch (kind) {
    case OrderKind::Provision:
    case OrderKind::ProvisionItems: o.width = position::kDetailNumbers; break;
    case OrderKind::ProvisionByArticle:
      // The default detail serves only to ask how many numbers this level compares; its values are
      // not used.
      o.width = position::provision_numbers_compared(position::FullProvisionDetail{}, ProvisionLevel::Article).count;
      break;
    case OrderKind::ProvisionByParagraph:
      o.width = position::provision_numbers_compared(position::FullProvisionDetail{}, ProvisionLevel::Paragraph).count;
      break;
    case OrderKind::Heading:
    case OrderKind::HeadingItems: o.width = position::kDetailNumbers; break;
    default: break;
  }
  const auto key_at = [&](std::size_t j) -> std::optional<PositionKey> {
    const std::string& text = position_key_of(paragraphs_[j].paragraph);
    // A paragraph without a key enters no order, so it breaks any run that would pass over it.
    if (text.empty()) return std::nullopt;
    return PositionKey::from_text(text);
  };
  const auto add_numbers = [&](const DetailNumbers& n) {
    o.numbers.insert(o.numbers.end(), n.begin(), n.begin() + static_cast<std::ptrdiff_t>(o.width));
  };
  for (std::size_t j = 0; j < paragraphs_.size(); ++j) {
    const auto own = key_at(j);
    if (!own) continue;
    // A continue inside the switch drops the paragraph before anything is stored for it, while a
    // break goes on to the pushes below. Numbers or text are added only after the checks, so the
    // per-member arrays stay in step.
    switch (kind) {
      case OrderKind::Keyed: break;
      case OrderKind::Provision:
      case OrderKind::ProvisionItems:
      case OrderKind::ProvisionByArticle:
      case OrderKind::ProvisionByParagraph: {
        const auto* d = own->detail.provision();
        if (d == nullptr || (kind == OrderKind::ProvisionItems && !is_item_level(*own))) continue;
        // Levels other than article and paragraph share the arrangement used for Item; order_of in
        // add_runs maps them the same way.
        const ProvisionLevel level = kind == OrderKind::ProvisionByArticle     ? ProvisionLevel::Article
                                     : kind == OrderKind::ProvisionByParagraph ? ProvisionLevel::Paragraph
                                                                               : ProvisionLevel::Item;
        add_numbers(position::provision_numbers_compared(*d, level).numbers);
        break;
      }
      case OrderKind::Heading:
      case OrderKind::HeadingItems: {
        if (kind == OrderKind::HeadingItems && !is_item_level(*own)) continue;
        std::optional<PositionKey> heading;
        // A heading paragraph stands under itself, whatever its heading_index says; others take
        // the numbers of the paragraph they point to. An index past the end counts as no heading.
        if (own->detail_kind == "1") {
          heading = own;
        } else if (const auto& at = paragraphs_[j].heading_index; at && *at < paragraphs_.size()) {
          heading = key_at(static_cast<std::size_t>(*at));
        }
        // The paragraph pointed to may have no key or may not be a heading at all; the member is
        // then left out.
        if (!heading || heading->detail.heading() == nullptr) continue;
        add_numbers(position::heading_numbers(*heading->detail.heading()));
        break;
      }
      case OrderKind::FreeText: {
        const auto* d = own->detail.free_text();
        if (d == nullptr) continue;
        o.text.push_back(d->text);
        break;
      }
      case OrderKind::Count: break;
    }
    o.paragraph.push_back(static_cast<std::uint32_t>(j));
    // The part comes from the paragraph's own key, even where its numbers came from its heading.
    o.supplementary.push_back(parser_util::is_supplementary_key(*own) ? 1 : 0);
  }
  o.by_rank.resize(o.paragraph.size());
  for (std::size_t m = 0; m < o.by_rank.size(); ++m) o.by_rank[m] = static_cast<std::uint32_t>(m);
  std::sort(o.by_rank.begin(), o.by_rank.end(), [&](std::uint32_t m, std::uint32_t k) { return o.member_before(m, k); });
  // Maps a paragraph back to its rank, with -1 for paragraphs this order leaves out.
  std::vector<std::int32_t> rank_of(paragraphs_.size(), -1);
  for (std::size_t r = 0; r < o.size(); ++r) rank_of[o.paragraph_at(r)] = static_cast<std::int32_t>(r);
  std::vector<std::int32_t> neighbour(o.size());
  for (std::size_t r = 0; r < o.size(); ++r) {
    const std::size_t j = o.paragraph_at(r);
    neighbour[r] = j == 0 ? -1 : rank_of[j - 1];
  }
  o.before.build(neighbour);
  // The same buffer is overwritten in full, now with the rank of the following paragraph.
  for (std::size_t r = 0; r < o.size(); ++r) {
    const std::size_t j = o.paragraph_at(r);
    neighbour[r] = j + 1 >= paragraphs_.size() ? -1 : rank_of[j + 1];
  }
  o.after.build(neighbour);
  return o;
}

void Index::add_stretch(const Order& o, std::size_t lo, std::size_t hi, std::vector<Run>& out) const {
  // Also catches lo > hi, which results when a range's end sorts before its start.
  if (lo >= hi) return;
  std::vector<std::size_t> starts;
  std::vector<std::size_t> ends;
  // A member starts a run when the paragraph before it is not in the stretch, and ends one when
  // the paragraph after it is not. If ranks 0, 1, 2 hold paragraphs 4, 5, 7, the starts are 4 and
  // 7, the ends 5 and 7, and the runs 4..5 and 7..7.
  o.before.outside(lo, hi, starts);
  o.after.outside(lo, hi, ends);
  for (std::size_t& r : starts) r = o.paragraph_at(r);
  for (std::size_t& r : ends) r = o.paragraph_at(r);
  // Ranks follow the sort order, not the document. Once sorted by paragraph, the i-th start and
  // the i-th end belong to the same run, since each run has exactly one of both.
  std::sort(starts.begin(), starts.end());
  std::sort(ends.begin(), ends.end());
  for (std::size_t i = 0; i < starts.size() && i < ends.size(); ++i) out.push_back({starts[i], ends[i]});
}

void Index::add_runs(const Scope& s, std::vector<Run>& out) {
  const std::string& first = !s.pos.empty() ? s.pos : s.pos_from;
  // pos wins over a range when both are set. A range lacking either end covers nothing.
  if (first.empty() || (s.pos.empty() && s.pos_to.empty())) return;
  const PositionKey key = PositionKey::from_text(first);
  // For a range, the part is read from its first end and applied to both bounds.
  const bool supplementary = parser_util::is_supplementary_key(key);
  // The supplementary provisions as a whole: every paragraph of theirs.
  if (is_whole_supplementary(key)) {
    const Order& o = order(OrderKind::Keyed);
    // A supplementary bound with no numbers sits right after the main provisions, so the stretch
    // runs from there to the end of the order.
    add_stretch(o, o.not_below({true, {}, 0, {}}), o.size(), out);
    return;
  }
  if (!s.pos.empty()) {
    // One place, compared down to its level; この条各号: the items only.
    const bool items = std::string_view(s.scope_text).ends_with("各号");
    if (key.detail_kind == "1" && key.detail.heading() != nullptr) {
      const Order& o = order(items ? OrderKind::HeadingItems : OrderKind::Heading);
      // Both searches use this one bound, so the stretch is the block of members that agree with
      // it in the compared numbers.
      const Bound b = numbers_bound(supplementary, position::heading_numbers(*key.detail.heading()),
                                    position::heading_numbers_compared(s.heading_level));
      add_stretch(o, o.not_below(b), o.above(b), out);
    } else if (key.detail_kind == "2" && key.detail.provision() != nullptr) {
      const Order& o = order(items ? OrderKind::ProvisionItems : OrderKind::Provision);
      const Bound b = numbers_bound(supplementary, position::provision_numbers(*key.detail.provision()),
                                    position::provision_numbers_matched(s.provision_level));
      add_stretch(o, o.not_below(b), o.above(b), out);
    } else if (key.detail_kind == "3" && key.detail.free_text() != nullptr && !items) {
      // Reached only without 各号; with it, a caption covers nothing. The whole caption must be
      // equal, so 別表第1 does not take in 別表第10.
      const Order& o = order(OrderKind::FreeText);
      const Bound b{supplementary, {}, 0, key.detail.free_text()->text};
      add_stretch(o, o.not_below(b), o.above(b), out);
    }
    return;
  }
  // A range: from `key` to `to`, each compared at its own level.
  const PositionKey to = PositionKey::from_text(s.pos_to);
  if (key.detail_kind == "1") {
    // An end of another kind has no heading detail, and such a mixed range covers nothing.
    if (key.detail.heading() == nullptr || to.detail.heading() == nullptr) return;
    const Order& o = order(OrderKind::Heading);
    const Bound from_bound = numbers_bound(supplementary, position::heading_numbers(*key.detail.heading()),
                                           position::heading_numbers_compared(s.heading_level_from));
    const Bound to_bound = numbers_bound(supplementary, position::heading_numbers(*to.detail.heading()),
                                         position::heading_numbers_compared(s.heading_level_to));
    add_stretch(o, o.not_below(from_bound), o.above(to_bound), out);
  } else if (key.detail_kind == "2") {
    const auto* f = key.detail.provision();
    const auto* t = to.detail.provision();
    if (f == nullptr || t == nullptr) return;
    const auto order_of = [](ProvisionLevel level) {
      return level == ProvisionLevel::Article     ? OrderKind::ProvisionByArticle
             : level == ProvisionLevel::Paragraph ? OrderKind::ProvisionByParagraph
                                                  : OrderKind::Provision;
    };
    // The level decides how the numbers are arranged as well as how many count, so a bound may be
    // searched only in the order built for its level.
    const position::ComparedNumbers fc = position::provision_numbers_compared(*f, s.provision_level_from);
    const position::ComparedNumbers tc = position::provision_numbers_compared(*t, s.provision_level_to);
    const Bound from_bound = numbers_bound(supplementary, fc.numbers, fc.count);
    const Bound to_bound = numbers_bound(supplementary, tc.numbers, tc.count);
    const OrderKind from_order = order_of(s.provision_level_from);
    const OrderKind to_order = order_of(s.provision_level_to);
    if (from_order == to_order) {
      const Order& o = order(from_order);
      add_stretch(o, o.not_below(from_bound), o.above(to_bound), out);
      return;
    }
    // The ends compared in different orders. Every order begins with the
    // article number (条, four numbers): the articles strictly between the
    // ends are covered whole, the end articles as each end's order says.
    constexpr std::size_t kArticle = 4;
    const Bound from_article = numbers_bound(supplementary, fc.numbers, kArticle);
    const Bound to_article = numbers_bound(supplementary, tc.numbers, kArticle);
    const auto ends = std::lexicographical_compare_three_way(fc.numbers.begin(), fc.numbers.begin() + kArticle,
                                                             tc.numbers.begin(), tc.numbers.begin() + kArticle);
    // The range ends in an earlier article than it starts in.
    if (ends > 0) return;
    if (ends == 0) {
      // One article: each of its paragraphs judged by both ends.
      const Order& o = order(OrderKind::Provision);
      std::vector<std::size_t> covered;
      // The order only lists the article's paragraphs here. No single order fits both ends, so
      // each paragraph is compared with each end directly.
      for (std::size_t r = o.not_below(from_article), end = o.above(from_article); r < end; ++r) {
        const PositionKey own = PositionKey::from_text(position_key_of(paragraphs_[o.paragraph_at(r)].paragraph));
        const auto* c = own.detail.provision();
        if (c != nullptr && position::compare_provisions(*f, *c, s.provision_level_from) <= 0 &&
            position::compare_provisions(*c, *t, s.provision_level_to) <= 0)
          covered.push_back(o.paragraph_at(r));
      }
      for (const std::size_t j : covered) out.push_back({j, j});  // joined when merged
      return;
    }
    const Order& head = order(from_order);
    // For a range from article 3, paragraph 2 to article 7, this takes the rest of article 3, the
    // next stretch articles 4 to 6, and the last one article 7.
    add_stretch(head, head.not_below(from_bound), head.above(from_article), out);
    const Order& middle = order(OrderKind::Provision);
    add_stretch(middle, middle.above(from_article), middle.not_below(to_article), out);
    const Order& tail = order(to_order);
    add_stretch(tail, tail.not_below(to_article), tail.above(to_bound), out);
  } else if (key.detail_kind == "3") {
    const auto* f = key.detail.free_text();
    const auto* t = to.detail.free_text();
    if (f == nullptr || t == nullptr) return;
    const Order& o = order(OrderKind::FreeText);
    add_stretch(o, o.not_below({supplementary, {}, 0, f->text}), o.above({supplementary, {}, 0, t->text}), out);
  }
}

std::vector<Run> merged(std::vector<Run> runs) {
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
  std::vector<Run> out;
  for (const Run& r : runs) {
    // The + 1 joins runs that merely touch: 0..1 and 2..3 become 0..3. The maximum matters when a
    // run lies inside the one before it, as 2..3 in 0..9.
    if (!out.empty() && r.first <= out.back().last + 1) out.back().last = std::max(out.back().last, r.last);
    else out.push_back(r);
  }
  return out;
}

std::vector<Run> without(const std::vector<Run>& runs, const std::vector<Run>& taken_out) {
  std::vector<Run> out;
  std::size_t k = 0;
  for (Run r : runs) {
    while (k < taken_out.size() && taken_out[k].last < r.first) ++k;
    // The first paragraph of r not yet decided. Taking 2..3 and 5..5 out of 0..9 moves it from 0
    // to 4 to 6 and leaves 0..1, 4..4 and 6..9.
    std::size_t at = r.first;
    // Scans with its own counter and leaves k in place, because one taken-out run can reach into
    // the next run as well.
    for (std::size_t i = k; i < taken_out.size() && taken_out[i].first <= r.last; ++i) {
      // Being greater than at, first is at least 1, so the subtraction cannot wrap.
      if (taken_out[i].first > at) out.push_back({at, taken_out[i].first - 1});
      at = std::max(at, taken_out[i].last + 1);
    }
    if (at <= r.last) out.push_back({at, r.last});
  }
  return out;
}

}  // namespace law_links::parser::scope_coverage
