// UTF-8 helpers of the file search: strict validation, lossy conversion of
// file-system bytes to text, and full Unicode lower-casing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/text/utf8_check.hpp"

namespace scour::search::text {

// Decodes one scalar value starting at `pos`. On success stores it in `cp`,
// advances `pos` past it and returns true; on an ill-formed sequence returns
// false and leaves `pos` unchanged.
bool decode(std::string_view s, std::size_t& pos, char32_t& cp);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t cp);

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
using platform::text::is_valid_utf8;

// Appends `bytes` as text, each maximal ill-formed subsequence replaced by
// U+FFFD.
void append_lossy(std::string& out, std::string_view bytes);
std::string lossy(std::string_view bytes);

// Full Unicode lower-casing of well-formed UTF-8 (multi-character mappings and
// the final-sigma rule included).
std::string to_lower(std::string_view s);

}  // namespace scour::search::text
