// Strict UTF-8 validation of whole texts: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence. Every strict check of the
// service goes through here.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::text {

// True when `s` is well-formed UTF-8 (vectorised; several GB/s).
bool is_valid_utf8(std::string_view s) noexcept;

// Offset of the first byte of the first ill-formed sequence of `s`, or
// s.size() when it is well-formed. Checks the whole text at full speed first
// and walks it byte by byte only when that check fails.
std::size_t first_invalid_utf8(std::string_view s) noexcept;

}  // namespace platform::text
