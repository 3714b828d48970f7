// Byte offsets of a UTF-8 text to UTF-16 code-unit offsets.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "numbering-matcher/types.hpp"

namespace numbering_matcher::offset {

// One entry per byte offset 0..text.size(): the number of UTF-16 code units
// before that offset. Entries inside a multi-byte character carry no meaning.
std::vector<std::size_t> byte_to_utf16_table(std::string_view text);

// One entry per UTF-16 code unit of the text: the byte offset of the
// character the unit belongs to, then one last entry holding the byte length.
std::vector<std::size_t> utf16_to_byte_table(std::string_view text);

// The byte ranges of the hits made UTF-16 code-unit ranges of the text.
void to_utf16_ranges(std::string_view text, std::vector<ReferenceHit>& hits);

}  // namespace numbering_matcher::offset
