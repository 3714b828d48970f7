// The engine's reader of article and heading notation inside article texts
// (‹第二章第三節の規定›, ‹同条第二項›): the grammar of the heading-position
// parser with the caller's level limits. Numbers below a limit are read but
// not recorded, and `limited_length` measures the part whose numbers were
// recorded. There is no subdivision pre-scan and only an item reads the
// subdivision labels after it. The numeral lookups write debug records under
// this module's target.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "law-links/engine/records.hpp"
#include "law-links/numerals/position_key.hpp"
#include "law-links/numerals/position_notation.hpp"

namespace law_links::article_notation {

inline constexpr std::string_view kLogTarget = "tarn_core::poskey::pos_jkg_hss_parser";

using numerals::position_notation::OrderPattern;
using numerals::position_notation::OrderPatternSet;

class NotationReader {
 public:
  void set_orders1(std::vector<OrderPattern> patterns) { orders_[0].replace(std::move(patterns)); }
  void set_orders2(std::vector<OrderPattern> patterns) { orders_[1].replace(std::move(patterns)); }
  void set_orders3(std::vector<OrderPattern> patterns) { orders_[2].replace(std::move(patterns)); }
  void set_orders4(std::vector<OrderPattern> patterns) { orders_[3].replace(std::move(patterns)); }
  std::array<OrderPatternSet, 4>& orders() { return orders_; }
  const std::array<OrderPatternSet, 4>& orders() const { return orders_; }

  // Reads the first notation of the text. The article limit governs
  // notations that begin with 条 項 号, the heading limit those that begin
  // with 編 章 節 款 目. On false, `detail` is None, the three positions are 0
  // and `is_provision` is false.
  bool parse(std::string_view text, const ProvisionLevel& provision_limit, const HeadingLevel& heading_limit);

  numerals::position_key::PositionDetail detail;
  std::size_t match_start = 0;
  std::size_t match_length = 0;
  std::size_t limited_length = 0;
  bool is_provision = false;

 private:
  std::array<OrderPatternSet, 4> orders_;
};

// Tags the token with the level of the text's last character: 条 項 号 make
// it a provision token at Article, Paragraph, Item; 編 章 節 款 目 a heading
// token at Part … Division.
// Any other character, or a text shorter than three bytes, changes nothing.
void apply_heading_level(ArticleTextToken& token, std::string_view text);

}  // namespace law_links::article_notation
