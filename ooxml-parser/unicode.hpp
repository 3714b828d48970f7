// Small UTF-8 helpers shared by the reader.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/text/utf8.hpp"

namespace ooxml_parser::unicode {

// Unicode White_Space.
inline bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes the character at s[i] (valid or lossy UTF-8); sets len to its byte length.
// An invalid sequence decodes as U+FFFD of length 1.
inline char32_t decode(std::string_view s, std::size_t i, std::size_t& len) {
  char32_t cp;
  return platform::text::decode_utf8(s, i, cp, len) ? cp : 0xFFFD;
}

inline void append(std::string& out, char32_t c) { platform::text::append_utf8(out, c); }

// Number of bytes of `high_bits` with bit 7 set (no other bit may be set).
inline std::uint32_t bits_set(std::uint64_t high_bits) {
  return static_cast<std::uint32_t>(((high_bits >> 7) * 0x0101010101010101ull) >> 56);
}

// Number of UTF-16 code units of a UTF-8 text: one for every byte that is not a
// continuation byte, one more for every lead byte of a four-byte sequence.
// Eight bytes are counted at a time.
inline std::uint32_t utf16_len(std::string_view s) {
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  std::uint32_t n = 0;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t v;
    std::memcpy(&v, s.data() + i, 8);
    // Bit 7 of each byte: set unless the byte is 10xxxxxx.
    const std::uint64_t not_continuation = (~v | (v << 1)) & kHighs;
    // Bit 7 of each byte: set when the byte is 1111xxxx.
    const std::uint64_t four_byte_lead = v & (v << 1) & (v << 2) & (v << 3) & kHighs;
    n += bits_set(not_continuation) + bits_set(four_byte_lead);
  }
  for (; i < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) ++n;
    if (b >= 0xF0) ++n;
  }
  return n;
}

// Number of bytes equal to `c`, eight at a time.
inline std::uint32_t count_byte(std::string_view s, char c) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t pattern = kOnes * static_cast<unsigned char>(c);
  std::uint32_t n = 0;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t v;
    std::memcpy(&v, s.data() + i, 8);
    const std::uint64_t x = v ^ pattern;  // zero bytes where s holds c
    // Bit 7 of each byte: set exactly when the byte of x is zero.
    const std::uint64_t zero = ~(((x & kLows) + kLows) | x | kLows);
    n += bits_set(zero);
  }
  for (; i < s.size(); ++i) n += s[i] == c ? 1 : 0;
  return n;
}

// Trims Unicode White_Space at both ends.
inline std::string_view trim_white_space(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t len;
    char32_t c = decode(s, b, len);
    if (!is_white_space(c)) break;
    b += len;
  }
  std::size_t e = s.size();
  while (e > b) {
    std::size_t k = e - 1;
    while (k > b && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    std::size_t len;
    char32_t c = decode(s, k, len);
    if (!is_white_space(c) || k + len != e) break;
    e = k;
  }
  return s.substr(b, e - b);
}

inline bool is_blank(std::string_view s) { return trim_white_space(s).empty(); }

}  // namespace ooxml_parser::unicode
