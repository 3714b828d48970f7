// Where the scope of an abbreviation definition applies, found without
// judging every paragraph. The paragraphs are sorted once by the numbers a
// scope compares (article numbers, heading numbers, annex captions), so the
// paragraphs one scope covers are one stretch of a sorted order, found by
// binary search; the stretch is then told as runs of consecutive paragraphs,
// with work in proportion to the runs it has (one in a document whose
// positions ascend).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "law-links/engine/abbreviation_definitions.hpp"
#include "law-links/engine/records.hpp"
#include "law-links/numerals/position_key.hpp"

namespace law_links::parser::scope_coverage {

using numerals::position_key::PositionKey;

// A key naming the supplementary provisions as a whole (附則): their part
// letter and no position inside them.
bool is_whole_supplementary(const PositionKey& key);
// A key at an item or one of its subdivisions: what この条各号 and この項各号
// cover.
bool is_item_level(const PositionKey& key);

// Paragraphs first..last, both included.
struct Run {
  std::size_t first = 0;
  std::size_t last = 0;
  bool operator==(const Run&) const = default;
};

// The runs sorted, with overlapping and touching runs joined.
std::vector<Run> merged(std::vector<Run> runs);
// The paragraphs of `runs` outside `taken_out` (both merged).
std::vector<Run> without(const std::vector<Run>& runs, const std::vector<Run>& taken_out);

class Index {
 public:
  // The records must outlive the index.
  explicit Index(std::span<const ParagraphInfo> paragraphs);
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;
  ~Index();

  // Appends the runs of the paragraphs the resolved scope covers: exactly
  // those at which defined_abbreviations::scopes_cover({scope}) holds. Not
  // sorted or merged.
  void add_runs(const Scope& scope, std::vector<Run>& out);

 private:
  // The sorted orders of the paragraphs, each built when first asked.
  enum class OrderKind : std::uint8_t {
    Keyed,                // every paragraph with a key, by supplementary or not
    Provision,            // article paragraphs by all thirteen numbers
    ProvisionItems,       // the same, items and their subdivisions only
    ProvisionByArticle,   // article paragraphs by 条 then the subdivisions
    ProvisionByParagraph, // article paragraphs by 条, 項, then the subdivisions
    Heading,              // paragraphs under a heading, by the heading's numbers
    HeadingItems,         // the same, items and their subdivisions only
    FreeText,             // annex paragraphs by caption
    Count
  };
  struct Order;
  const Order& order(OrderKind kind);
  void add_stretch(const Order& order, std::size_t lo, std::size_t hi, std::vector<Run>& out) const;

  std::span<const ParagraphInfo> paragraphs_;
  std::array<std::unique_ptr<Order>, static_cast<std::size_t>(OrderKind::Count)> orders_;
};

}  // namespace law_links::parser::scope_coverage
