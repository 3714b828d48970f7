// Small UTF-8 helpers shared by the numbering modules (not part of the
// library's public surface).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/text/ascii.hpp"
#include "platform/text/char_class.hpp"
#include "platform/text/utf8.hpp"

namespace numbering_matcher::detail {

// Start of the character that ends at byte `end` (end > 0, on a boundary).
inline std::size_t prev_char_start(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && end - i < 4) --i;
  return i;
}

// The character that ends at byte `end` (end > 0, on a boundary); `start`
// receives where it begins.
inline char32_t char_before(std::string_view s, std::size_t end, std::size_t& start) {
  start = prev_char_start(s, end);
  std::size_t j = start;
  return platform::text::decode_utf8_loose(s, j);
}

inline std::string_view trim_left_unicode_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    if (!platform::text::is_white_space(platform::text::decode_utf8_loose(s, j))) break;
    i = j;
  }
  return s.substr(i);
}

inline std::string_view trim_right_unicode_space(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    const std::size_t start = prev_char_start(s, end);
    std::size_t j = start;
    if (!platform::text::is_white_space(platform::text::decode_utf8_loose(s, j))) break;
    end = start;
  }
  return s.substr(0, end);
}

inline std::string_view trim_unicode_space(std::string_view s) {
  return trim_right_unicode_space(trim_left_unicode_space(s));
}

inline bool contains(std::string_view s, std::string_view needle) {
  return s.find(needle) != std::string_view::npos;
}

}  // namespace numbering_matcher::detail
