/*
 * Turns what was matched in one line into definitions with character spans, and settles overlaps
 * between the items found there. LineChars converts byte positions, the two make functions use it
 * to fill spans, and normalize_candidates and resolve_line_items both sort first because their
 * single pass relies on order. Items refer to definitions by index, so the definitions vector must
 * keep its order until the line is resolved.
 */
#include "lint/reference-resolver/line_items.hpp"

#include <algorithm>
#include <tuple>

namespace reference_resolver {

// For tokens starting at bytes 0, 3 and 9 with characters 0, 1 and 3, byte 6 takes the token at 3
// and adds the one three-byte character between, giving 2. The tokens must be in byte order.
std::uint64_t LineChars::chars_before(std::size_t byte) const {
  byte = std::min(byte, text_.size());
  auto it = std::upper_bound(tokens_.begin(), tokens_.end(), byte,
                             [](std::size_t at, const lint_core::Token& t) { return at < t.byte_start; });
  std::size_t from = 0;
  std::uint64_t chars = 0;
  if (it != tokens_.begin()) {
    from = std::prev(it)->byte_start;
    chars = std::prev(it)->char_start;
  }
  return chars + lint_core::char_count(text_.substr(from, byte - from));
}

void normalize_candidates(std::vector<Definition>& candidates) {
  std::erase_if(candidates, [](const Definition& d) { return d.referrer.text.empty(); });
  // Stable, so that of two candidates with one span the one added first survives; std::unique
  // compares neighbours only and needs this sort.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Definition& a, const Definition& b) {
    const Span& x = a.referrer.span;
    const Span& y = b.referrer.span;
    return std::tie(x.block, x.start, x.end) < std::tie(y.block, y.start, y.end);
  });
  auto last = std::unique(candidates.begin(), candidates.end(),
                          [](const Definition& a, const Definition& b) { return a.referrer.span == b.referrer.span; });
  candidates.erase(last, candidates.end());
}

void resolve_line_items(std::vector<LineItem>& items, std::vector<Definition>& definitions,
                        std::vector<UndefinedReferrer>& undefined) {
  const auto before = [](const LineItem& a, const LineItem& b) {
    if (a.span.start != b.span.start) return a.span.start < b.span.start;
    return a.span.end > b.span.end;
  };
  if (items.size() <= 16) {
    // A line holds a handful: an insertion sort (stable too) needs no buffer.
    for (std::size_t i = 1; i < items.size(); ++i) {
      for (std::size_t j = i; j > 0 && before(items[j], items[j - 1]); --j) std::swap(items[j], items[j - 1]);
    }
  } else {
    std::stable_sort(items.begin(), items.end(), before);
  }
  std::uint64_t max_end = 0;
  for (LineItem& item : items) {
    // Only ends are compared: after 0-5, an item at 2-4 is dropped but one at 3-8 is kept, though
    // it overlaps.
    if (item.span.end <= max_end) continue;
    max_end = item.span.end;
    switch (item.kind) {
      // Adds nothing, but its end has already raised max_end, which shuts out uses inside the
      // site.
      case LineItem::Kind::DefinitionSite:
        break;
      case LineItem::Kind::ReferrerOccurrence:
        definitions[item.definition].referrer_occurrence.push_back(item.span);
        break;
      case LineItem::Kind::Undefined:
        undefined.push_back(UndefinedReferrer{std::move(item.text), item.span});
        break;
    }
  }
  items.clear();
}

Definition make_definition(const LineChars& line, std::uint64_t block, std::uint64_t line_offset,
                           std::size_t referrer_start, std::size_t referrer_end, std::size_t referee_start,
                           std::size_t referee_end) {
  Definition d;
  d.referrer.text.assign(line.text().substr(referrer_start, referrer_end - referrer_start));
  d.referrer.span = line.span(block, line_offset, referrer_start, referrer_end);
  d.referee.text.assign(line.text().substr(referee_start, referee_end - referee_start));
  d.referee.span = line.span(block, line_offset, referee_start, referee_end);
  return d;
}

Definition make_term_definition(const LineChars& line, std::uint64_t block, std::uint64_t line_offset,
                                std::size_t start, std::size_t end) {
  Definition d;
  d.referrer.text.assign(line.text().substr(start, end - start));
  d.referrer.span = line.span(block, line_offset, start, end);
  d.referee.span = Span{block, 0, 0};
  return d;
}

}  // namespace reference_resolver
