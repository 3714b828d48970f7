// Order patterns: one written form of a heading level (an order series and the
// styles, widths and letter case it accepts), and ordered sets of alternative
// patterns where the first that matches wins.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "law-links/numerals/order_series.hpp"

namespace numerals::order_pattern {

using order_series::OrderSeries;

enum class CaseRule : std::uint8_t {
  Lower = 0,      // only lower case
  Upper = 1,      // only upper case
  Either = 2,     // every case
  Unchecked = 3,  // every case
};

class OrderPattern {
 public:
  // Every style, width and case.
  explicit OrderPattern(std::unique_ptr<OrderSeries> order);
  // The given widths (none: every width) and styles (empty: every style).
  static OrderPattern with_affix_lists(std::unique_ptr<OrderSeries> order,
                                       const std::optional<std::vector<std::uint8_t>>& widths,
                                       const std::vector<std::uint8_t>& styles, CaseRule case_rule);
  // One width (3: every width) and one style.
  static OrderPattern with_affixes(std::unique_ptr<OrderSeries> order, std::uint8_t width, std::uint8_t style,
                                   CaseRule case_rule);

  // Characters matched at character `pos`, or -1. A match whose style, width
  // or case the pattern does not accept is refused, and the pattern then
  // refuses the next (length - 1) attempts without looking.
  std::int32_t match_at(std::u32string_view text, std::size_t pos);

  OrderSeries& order() { return *order_; }
  const OrderSeries& order() const { return *order_; }
  std::uint64_t skip() const { return skip_; }
  void set_skip(std::uint64_t n) { skip_ = n; }
  CaseRule case_rule() const { return case_rule_; }

 private:
  std::unique_ptr<OrderSeries> order_;
  std::bitset<256> styles_;  // none set: every style
  std::bitset<256> widths_;  // none set: every width
  std::uint64_t skip_ = 0;
  CaseRule case_rule_ = CaseRule::Either;
};

class OrderPatternSet {
 public:
  // The order of the first pattern that matches at character `pos` (owned by
  // the set), or nullptr. Records the position and length of the match
  // (-1 and 0 after an attempt without one); a set without patterns answers
  // nullptr and records nothing.
  OrderSeries* match_at(std::u32string_view text, std::size_t pos);
  // Drops every pattern and takes the given ones, in their order.
  void replace(std::vector<OrderPattern> patterns) { patterns_ = std::move(patterns); }
  void clear() { patterns_.clear(); }

  bool empty() const { return patterns_.empty(); }
  const std::vector<OrderPattern>& patterns() const { return patterns_; }
  std::int32_t match_pos() const { return match_pos_; }
  std::int32_t match_len() const { return match_len_; }

 private:
  std::vector<OrderPattern> patterns_;
  std::int32_t match_pos_ = -1;
  std::int32_t match_len_ = 0;
};

}  // namespace numerals::order_pattern
