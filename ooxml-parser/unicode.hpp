// Small UTF-8 helpers shared by the reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  std::size_t need;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
  } else {
    len = 1;
    return 0xFFFD;
  }
  if (i + need >= s.size()) {
    len = 1;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      len = 1;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if ((need == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (need == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
    len = 1;
    return 0xFFFD;
  }
  len = need + 1;
  return cp;
}

inline void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Number of UTF-16 code units of a UTF-8 text.
inline std::uint32_t utf16_len(std::string_view s) {
  std::uint32_t n = 0;
  for (char ch : s) {
    auto b = static_cast<unsigned char>(ch);
    if ((b & 0xC0) != 0x80) ++n;
    if (b >= 0xF0) ++n;
  }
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
