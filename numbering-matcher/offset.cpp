/*
 * Builds lookup tables between byte offsets of a UTF-8 text and UTF-16 offsets, and uses the
 * forward one to rewrite hit ranges in place. Converting the same hits twice would give wrong
 * ranges.
 */
#include "numbering-matcher/offset.hpp"

#include "numbering-matcher/text_util.hpp"

namespace numbering_matcher::offset {

void to_utf16_ranges(std::string_view text, std::vector<ReferenceHit>& hits) {
  // In ASCII text both offsets are equal.
  if (hits.empty() || platform::text::is_ascii(text)) return;
  const auto table = byte_to_utf16_table(text);
  for (auto& h : hits) {
    // Offsets may be at most text.size(), which is the table's last index.
    h.range.start = table[h.range.start];
    h.range.end = table[h.range.end];
  }
}

std::vector<std::size_t> byte_to_utf16_table(std::string_view text) {
  std::vector<std::size_t> table(text.size() + 1, 0);
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    table[i] = units;
    const std::size_t start = i;
    const char32_t c = platform::text::decode_utf8_loose(text, i);
    // Bytes inside the character get the count before it, which keeps the
    // table monotone.
    for (std::size_t k = start + 1; k < i; ++k) table[k] = units;
    // For U+2000B followed by 第, the entries are 0 four times, 2 three times, then 3.
    units += c > 0xFFFF ? 2 : 1;
  }
  table[text.size()] = units;
  return table;
}

std::vector<std::size_t> utf16_to_byte_table(std::string_view text) {
  std::vector<std::size_t> table;
  table.reserve(text.size() + 1);
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t c = platform::text::decode_utf8_loose(text, i);
    table.push_back(start);
    // Both halves of a surrogate pair lead to the same first byte.
    if (c > 0xFFFF) table.push_back(start);
  }
  table.push_back(text.size());
  return table;
}

}  // namespace numbering_matcher::offset
