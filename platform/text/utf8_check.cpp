#include "platform/text/utf8_check.hpp"

#include <cstdint>
#include <cstring>

#include <simdjson.h>

#include "platform/text/utf8.hpp"

namespace platform::text {

namespace {

// Offset of the first ill-formed sequence, walking the text one scalar value
// at a time (ASCII eight bytes at a time).
std::size_t walk_to_first_invalid(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    while (i + 8 <= s.size()) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= s.size()) break;
    char32_t cp;
    std::size_t len;
    if (!decode_utf8(s, i, cp, len)) return i;
    i += len;
  }
  return s.size();
}

// Short texts (keys, names, extensions) are cheaper to walk than to send
// through the library's dispatch.
constexpr std::size_t kShort = 32;

}  // namespace

bool is_valid_utf8(std::string_view s) noexcept {
  if (s.size() <= kShort) return walk_to_first_invalid(s) == s.size();
  return simdjson::validate_utf8(s.data(), s.size());
}

std::size_t first_invalid_utf8(std::string_view s) noexcept {
  if (s.size() > kShort && simdjson::validate_utf8(s.data(), s.size())) return s.size();
  return walk_to_first_invalid(s);
}

}  // namespace platform::text
