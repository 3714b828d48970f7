/*
 * Filters what an order series reads by style, width and letter case, and tries several such
 * filters at one position until one accepts. OrderPattern::match_at lets the series read first and
 * then judges the state that reading left, so order() keeps the reading even after a refusal.
 * OrderPatternSet::match_at hands out the accepting pattern's own series, not a copy.
 */
#include "law-links/numerals/order_pattern.hpp"

namespace numerals::order_pattern {

OrderPattern::OrderPattern(std::unique_ptr<OrderSeries> order) : order_(std::move(order)) {}

OrderPattern OrderPattern::with_affix_lists(std::unique_ptr<OrderSeries> order,
                                            const std::optional<std::vector<std::uint8_t>>& widths,
                                            const std::vector<std::uint8_t>& styles, CaseRule case_rule) {
  OrderPattern p(std::move(order));
  if (widths)
    for (const std::uint8_t w : *widths) p.widths_.set(w);
  for (const std::uint8_t s : styles) p.styles_.set(s);
  p.case_rule_ = case_rule;
  return p;
}

OrderPattern OrderPattern::with_affixes(std::unique_ptr<OrderSeries> order, std::uint8_t width,
                                        std::uint8_t style, CaseRule case_rule) {
  OrderPattern p(std::move(order));
  if (width != 3) p.widths_.set(width);
  p.styles_.set(style);
  p.case_rule_ = case_rule;
  return p;
}

std::int32_t OrderPattern::match_at(std::u32string_view text, std::size_t pos) {
  if (skip_ > 0) {
    --skip_;
    return -1;
  }
  const std::size_t n = order_->match_at(text, pos);
  if (n == 0) return -1;
  const OrderSeries& o = *order_;
  bool ok = true;
  if (o.supports_style() && styles_.any() && !styles_.test(o.style())) ok = false;
  if (ok && o.supports_width() && widths_.any() && !widths_.test(o.width())) ok = false;
  if (ok && o.supports_letter_case()) {
    if (case_rule_ == CaseRule::Upper) ok = o.letter_case() == 0;
    if (case_rule_ == CaseRule::Lower) ok = o.letter_case() != 0;
  }
  if (!ok) {
    // A refused "(イ)" has length 3, so the next two calls return -1 whatever text or position they
    // get.
    skip_ = n - 1;
    return -1;
  }
  return static_cast<std::int32_t>(n);
}

OrderSeries* OrderPatternSet::match_at(std::u32string_view text, std::size_t pos) {
  if (patterns_.empty()) return nullptr;
  match_pos_ = -1;
  match_len_ = 0;
  if (pos >= text.size()) return nullptr;
  // Drops the skip left by a refusal in an earlier call, which would otherwise hide a match here.
  for (OrderPattern& p : patterns_) p.set_skip(0);
  for (OrderPattern& p : patterns_) {
    const std::int32_t n = p.match_at(text, pos);
    if (n >= 1) {
      match_pos_ = static_cast<std::int32_t>(pos);
      match_len_ = n;
      return &p.order();
    }
  }
  return nullptr;
}

}  // namespace numerals::order_pattern
