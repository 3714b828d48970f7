// Reads the article and heading notation of Japanese statutes at the start of
// a short text: articles, paragraphs and items with the subdivisions of an
// item (‹第三条の二第二項第一号イ›), and parts, chapters, sections,
// subsections and divisions (‹第一編第二章第三節第一款第二目›), into the
// detail of a position key.
//
// The grammar: a heading character (条 項 号 編 章 節 款 目) preceded by its
// number (blanks allowed between), optionally by 第; up to N branch numbers
// after の / ノ / ﾉ; then the next lower level, found by looking ahead for
// "[第] number heading-character", or, below an item, the subdivision labels
// read through the four order-pattern sets. Only the first heading character
// of the text is examined. Blanks are space, line feed, carriage return and
// U+3000 (not tab). Positions and lengths count characters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "law-links/numerals/order_pattern.hpp"
#include "law-links/numerals/position_key.hpp"
#include "law-links/numerals/text_util.hpp"

namespace numerals::position_notation {

using order_pattern::OrderPattern;
using order_pattern::OrderPatternSet;

// Level limits: the deepest level whose numbers are recorded. Levels below
// the limit are still read (they count in the notation's length) but their
// numbers stay 0.
//   article family: 0 条, 1 項, 2 号, 3..6 the four subdivision levels, 7 none
//   heading family: 0 編, 1 章, 2 節, 3 款, 4 目, 5 none
inline constexpr std::uint8_t kProvisionNoLimit = 7;
inline constexpr std::uint8_t kHeadingNoLimit = 5;

// Watches the numeral lookup that runs before each heading character (the
// engine's debug records).
class NumberLookupTrace {
 public:
  virtual ~NumberLookupTrace() = default;
  // A lookup starting at character `from` inside a text that has numerals.
  virtual void on_lookup(const text_util::CharText& text, std::size_t from) = 0;
  // A character the backward walk visits that lies inside no numeral.
  virtual void on_step(std::size_t from, std::size_t index, std::size_t byte_offset, std::size_t byte_length) = 0;
};

struct GrammarOptions {
  // Before the first heading character, look for a subdivision label; one
  // that ends before the notation starts is the result (‹イ　第一号に…›).
  bool subdivision_prescan = true;
  // The article and paragraph readers read subdivision labels when no lower
  // heading level follows them (the item reader always does).
  bool subdivisions_after_article = true;
  std::uint8_t provision_limit = kProvisionNoLimit;
  std::uint8_t heading_limit = kHeadingNoLimit;
  NumberLookupTrace* trace = nullptr;  // none: nothing is reported
};

struct Notation {
  position_key::PositionDetail detail;  // a provision or heading detail
  std::size_t start = 0;            // the 第 when one precedes the number
  std::size_t length = 0;
  // Length from `start` of the part whose numbers were recorded.
  std::size_t limited_length = 0;
  bool is_provision = false;
};

// The first notation of the text under `options`, or none. `orders` are the
// pattern sets of the four subdivision levels, outermost first; matching
// records the last match in each set.
std::optional<Notation> read_notation(std::string_view text, std::array<OrderPatternSet, 4>& orders,
                                      const GrammarOptions& options);

class PositionNotationParser {
 public:
  void set_orders1(std::vector<OrderPattern> patterns) { orders_[0].replace(std::move(patterns)); }
  void set_orders2(std::vector<OrderPattern> patterns) { orders_[1].replace(std::move(patterns)); }
  void set_orders3(std::vector<OrderPattern> patterns) { orders_[2].replace(std::move(patterns)); }
  void set_orders4(std::vector<OrderPattern> patterns) { orders_[3].replace(std::move(patterns)); }
  const OrderPatternSet& orders4() const { return orders_[3]; }
  // The four sets themselves, for an owner that also matches subdivision
  // labels on its own.
  std::array<OrderPatternSet, 4>& orders() { return orders_; }

  // Recognises the first notation of the text. On false, `detail` is None,
  // both positions are 0 and `is_provision` is false.
  bool parse(std::string_view text);

  position_key::PositionDetail detail;
  std::size_t match_start = 0;
  std::size_t match_length = 0;
  bool is_provision = false;

 private:
  std::array<OrderPatternSet, 4> orders_;
};

}  // namespace numerals::position_notation
