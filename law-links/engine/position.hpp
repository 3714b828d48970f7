// Small operations on position keys shared by the link builder, the
// abbreviation steps, the article-text tokenizer and parser, the key builder
// and the target checker: questions about the paragraph under work, key
// comparisons and levels, derived keys (cut, completed, annex and whole-law
// keys), the free-text key of an annex found by its name, and item
// subdivision labels read at a text position.
//
// Comparisons answer the signed difference a - b of the first differing
// number (0 when none differs), clamped to the 32-bit range.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "law-links/engine/records.hpp"
#include "law-links/numerals/order_pattern.hpp"
#include "law-links/numerals/position_key.hpp"

namespace law_links::position {

using numerals::position_key::PositionKey;
using numerals::position_key::HeadingDetail;
using numerals::position_key::FullProvisionDetail;

// The detail-kind character of a use kind: "0" None, "1" Heading,
// "2" Provision, "3" FreeText, "?" Unknown.
std::string_view kind_char(PositionKind kind);
// The key's detail kind is exactly the one character of `kind`.
bool is_of_kind(const PositionKey& key, PositionKind kind);

// The engine's paragraph records and the index of the paragraph under work
// (always valid). Borrowed for one call. A paragraph whose `position_key` is empty
// has no key.
struct PositionContext {
  std::span<const ParagraphInfo> paragraphs;
  std::size_t index = 0;

  // The key of paragraph i, or none when its key text is empty.
  std::optional<PositionKey> key_at(std::size_t i) const;

  // The current key when it is a heading key; otherwise the key of the
  // paragraph at the current record's `heading_index`.
  std::optional<PositionKey> heading_key() const;
  // The key of the last paragraph of the kind at or before the current one
  // (the heading key for Heading); none for a free-text current key unless
  // FreeText is asked.
  std::optional<PositionKey> key_of_kind(PositionKind kind) const;
  // The last paragraph at or before `at`, the first after it, the last before
  // it whose key is of the kind; paragraphs without a key are passed over.
  std::optional<std::size_t> last_of_kind(PositionKind kind, std::size_t at) const;
  std::optional<std::size_t> next_of_kind(PositionKind kind, std::size_t at) const;
  std::optional<std::size_t> prev_of_kind(PositionKind kind, std::size_t at) const;

  // The current paragraph lies at `key` (heading numbers down to `heading_level`,
  // article numbers down to `provision_level`, or the same free text).
  bool is_current(const PositionKey& key, ProvisionLevel provision_level, HeadingLevel heading_level) const;
  // The current paragraph lies between `from` and `to` inclusive.
  bool is_current_within(const PositionKey& from, const PositionKey& to, ProvisionLevel provision_level_from, ProvisionLevel provision_level_to,
                         HeadingLevel heading_level_from, HeadingLevel heading_level_to) const;
  // The key of the count-th position of the kind after (before) the current
  // one; positions that are equal down to the given level count once and
  // excluded paragraphs are passed over. Count 0 counts as 1. Without the
  // limit of the asked kind (Provision or Heading) there is no answer.
  std::optional<PositionKey> nth_next_position(PositionKind kind, std::optional<ProvisionLevel> provision_level,
                                               std::optional<HeadingLevel> heading_level, std::uint64_t count) const;
  std::optional<PositionKey> nth_prev_position(PositionKind kind, std::optional<ProvisionLevel> provision_level,
                                               std::optional<HeadingLevel> heading_level, std::uint64_t count) const;

 private:
  std::optional<PositionKey> nth_position(bool forward, PositionKind kind, std::optional<ProvisionLevel> provision_level,
                                          std::optional<HeadingLevel> heading_level, std::uint64_t count) const;
};

// Heading details compared from 編 down to `level`.
std::int32_t compare_headings(const HeadingDetail& a, const HeadingDetail& b, HeadingLevel level);
// Article details: 条, then 項 (level >= Paragraph) and 号 (>= Item); then
// the subdivisions, the first one only at Subitem1, two at Subitem2, three at
// Subitem3, all four at every other level.
std::int32_t compare_provisions(const FullProvisionDetail& a, const FullProvisionDetail& b, ProvisionLevel level);

// The numbers of a detail in key order: article details 条 (four), 項
// (two), 号 (three) and the four subdivisions; heading details 編, 章 and 節
// (three each), 款 and 目 (two each).
inline constexpr std::size_t kDetailNumbers = 13;
using DetailNumbers = std::array<std::uint64_t, kDetailNumbers>;
DetailNumbers provision_numbers(const FullProvisionDetail& d);
DetailNumbers heading_numbers(const HeadingDetail& d);
// The numbers compare_provisions compares at `level`, in its order, in the
// first `count` places: two details compare as these lists do.
struct ComparedNumbers {
  DetailNumbers numbers{};
  std::size_t count = 0;
};
ComparedNumbers provision_numbers_compared(const FullProvisionDetail& d, ProvisionLevel level);
// How many leading article numbers PositionContext::is_current compares for
// a key at `level`, and how many leading heading numbers compare_headings and
// is_current compare at `level`.
std::size_t provision_numbers_matched(ProvisionLevel level);
std::size_t heading_numbers_compared(HeadingLevel level);

// The deepest article level the key names: Subitem4 … Subitem1, Item,
// Paragraph by the first non-zero number from the deepest, else Article; None
// when the detail is not an article detail.
ProvisionLevel provision_level_of(const PositionKey& key);
// The same with the subdivision levels reported as Item.
ProvisionLevel provision_level_up_to_item(const PositionKey& key);

// The deepest heading level: Division, Subsection, Section, Chapter by the
// first non-zero main number from the deepest, else Part; None when the
// detail is not a heading detail.
HeadingLevel heading_level_of(const PositionKey& key);

// A copy of the key (written and read back) with the numbers of every level
// below `level` set to 0; a detail of the other family is left as it is.
PositionKey cut_heading_below(const PositionKey& key, HeadingLevel level);
PositionKey cut_provision_below(const PositionKey& key, ProvisionLevel level);

// An article key naming an article and an item but no paragraph names
// paragraph 1 of the article (‹第三条第一号›); other keys stay.
void item_in_first_paragraph(PositionKey& key);

// Fills the upper levels of a partial position (its 条 or 編 number 0) from
// the context key of the same family: the levels above its highest given one.
void complete_from(PositionKey& key, const PositionKey& context);

// A - B from B's highest level with a non-zero main number down to the last
// number; 0 for details of different families or a B without numbers.
std::int32_t compare_from_top(const PositionKey& a, const PositionKey& b);
// A has a number where B's highest non-zero main number stands (true when A
// is no article or heading detail, or B is of another family).
bool has_top_level_of(const PositionKey& a, const PositionKey& b);
// The same detail kind and equal details (all numbers of heading or article
// details, or equal non-empty free texts).
bool same_position(const PositionKey& a, const PositionKey& b);
// The levels above `level` (Paragraph: 条; Item: 条 and 項) are equal; true at any
// other level and whenever one key is a free-text key.
bool same_upper_levels(const PositionKey& a, const PositionKey& b, ProvisionLevel level);

// Free-text keys of an appendix ("h:fU10:::3:" + text), an annexed table
// ("h:bS10:::3:" + text) and a form ("h:yT10:::3:" + text).
PositionKey appendix_key(std::string_view text);
PositionKey annexed_table_key(std::string_view text);
PositionKey form_key(std::string_view text);

// The key of a whole law: part-of-law letter "A", detail kind "0", no
// detail ("h:A:::0:").
PositionKey whole_law_key();

// The first free-text key (supplementary provisions excepted) whose text,
// with numerals in ASCII digits, spaces removed and "―" read as "－", equals
// the query treated alike (or, in prefix mode, begins with it). The key comes
// back as a copy with its three extra numbers 0.
std::optional<PositionKey> match_annex_key(std::span<const PositionKey> keys, std::string_view query,
                                           bool prefix_mode);
// The key of an annex named by `text`: by prefix; then without a leading
// 別記 別紙 付属 附属 付録 附録 別表; then with 別記 before it; then cut
// before its first "（".
std::optional<PositionKey> find_annex_key(std::span<const PositionKey> keys, std::string_view text);

// Item subdivision labels read at `pos`, one level a set (an empty or
// unmatched set is skipped and the next level tried at the same place, no
// blanks skipped). Numbers of the levels deeper than `limit` are not recorded.
struct ItemSubdivision {
  std::size_t length = 0;           // characters read
  std::size_t recorded_length = 0;  // characters of the recorded levels
  FullProvisionDetail detail;     // only the subitem numbers set
};
std::optional<ItemSubdivision> read_item_subdivision(std::u32string_view text, std::size_t pos,
                                                     std::array<numerals::order_pattern::OrderPatternSet, 4>& orders,
                                                     ProvisionLevel limit);

}  // namespace law_links::position
