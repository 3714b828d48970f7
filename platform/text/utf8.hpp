// Small text helpers every library needs the same way: UTF-8 encoding and
// decoding of one scalar value (strict, with a replacement, or by bit
// patterns alone), counting characters, lossy conversion of bytes to UTF-8,
// hex digits (read and written) and percent-decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace platform::text {

// Decodes the well-formed scalar value at s[i] into `cp` and its byte length
// into `len`. An ill-formed sequence (overlong form, surrogate, above
// U+10FFFF, truncated) gives false with `len` 1.
inline bool decode_utf8(std::string_view s, std::size_t i, char32_t& cp, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  len = 1;
  if (b0 < 0x80) {
    cp = b0;
    return true;
  }
  std::size_t need;
  char32_t v;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    v = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    v = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    v = b0 & 0x07;
  } else {
    return false;
  }
  if (i + need >= s.size()) return false;
  for (std::size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return false;
    v = (v << 6) | (b & 0x3F);
  }
  if ((need == 2 && (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF))) || (need == 3 && (v < 0x10000 || v > 0x10FFFF))) {
    return false;
  }
  cp = v;
  len = need + 1;
  return true;
}

// Decodes the well-formed scalar value at s[pos] into `cp` and moves `pos`
// past it; false, with `pos` unchanged, at the end of `s` or on an
// ill-formed sequence.
inline bool read_utf8(std::string_view s, std::size_t& pos, char32_t& cp) {
  if (pos >= s.size()) return false;
  std::size_t len = 0;
  if (!decode_utf8(s, pos, cp, len)) return false;
  pos += len;
  return true;
}

// The scalar value at s[i] (i < s.size()) with its byte length in `len`, as
// decode_utf8 reads it; an ill-formed sequence reads as U+FFFD of length 1,
// so that a walk over the text goes on at the next byte.
inline char32_t decode_utf8_or_replacement(std::string_view s, std::size_t i, std::size_t& len) {
  char32_t cp = 0;
  return decode_utf8(s, i, cp, len) ? cp : U'\uFFFD';
}

// Decodes the character at s[i] (i < s.size()) by its bit patterns alone and
// advances `i` past it: a lead byte 110xxxxx, 1110xxxx or 11110xxx followed
// by its continuation bytes (10xxxxxx) gives the value they spell, overlong
// forms, surrogates and values above U+10FFFF included. Any other byte, or a
// sequence cut short, reads as U+FFFD and advances one byte. On well-formed
// text this is decode_utf8; callers that keep their results on ill-formed
// text as they always were use this one.
inline char32_t decode_utf8_loose(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return cp;
}

// Number of characters of UTF-8 text: the bytes that are not continuation
// bytes (10xxxxxx), counted eight at a time. On well-formed text, the number
// of scalar values.
std::size_t char_count(std::string_view text) noexcept;

namespace detail {

// Number of bytes of `high_bits` with bit 7 set (no other bit may be set).
inline std::size_t bits_set(std::uint64_t high_bits) {
  return static_cast<std::size_t>(((high_bits >> 7) * 0x0101010101010101ULL) >> 56);
}

// A count over `text` taken eight bytes at a time: `in_word(v)` counts in
// each whole eight-byte word (read in memory order, little-endian), then
// `in_byte(b)` in each byte after the last whole word.
template <class InWord, class InByte>
inline std::size_t count_by_words(std::string_view text, InWord in_word, InByte in_byte) noexcept {
  std::size_t n = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t v;
    std::memcpy(&v, text.data() + i, 8);
    n += in_word(v);
  }
  for (; i < text.size(); ++i) n += in_byte(static_cast<unsigned char>(text[i]));
  return n;
}

}  // namespace detail

// Number of UTF-16 code units of UTF-8 text: one for every byte that is not
// a continuation byte, one more for every lead byte of a four-byte sequence
// (1111xxxx), counted eight bytes at a time.
inline std::size_t utf16_length(std::string_view text) noexcept {
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  return detail::count_by_words(
      text,
      [](std::uint64_t v) {
        // Bit 7 of each byte: set unless the byte is 10xxxxxx.
        const std::uint64_t not_continuation = (~v | (v << 1)) & kHighs;
        // Bit 7 of each byte: set when the byte is 1111xxxx.
        const std::uint64_t four_byte_lead = v & (v << 1) & (v << 2) & (v << 3) & kHighs;
        return detail::bits_set(not_continuation) + detail::bits_set(four_byte_lead);
      },
      [](unsigned char b) -> std::size_t { return ((b & 0xC0) != 0x80) + (b >= 0xF0); });
}

// Number of bytes of `text` equal to `c`, counted eight at a time.
inline std::size_t count_byte(std::string_view text, char c) noexcept {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kLows = 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t pattern = kOnes * static_cast<unsigned char>(c);
  return detail::count_by_words(
      text,
      [pattern](std::uint64_t v) {
        const std::uint64_t x = v ^ pattern;  // zero bytes where the text holds c
        // Bit 7 of each byte: set exactly when the byte of x is zero.
        return detail::bits_set(~(((x & kLows) + kLows) | x | kLows));
      },
      [c](unsigned char b) -> std::size_t { return b == static_cast<unsigned char>(c); });
}


// The longest prefix of UTF-8 `text` of at most `max` bytes that does not cut
// a character: the text itself when it is short enough, else cut before the
// character that byte `max` lies in.
inline std::string_view prefix_on_char_boundary(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Appends the UTF-8 form of a scalar value.
inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Appends `bytes` as UTF-8 text: well-formed sequences as they are, each
// maximal subpart of an ill-formed sequence (the longest prefix that could
// still begin a well-formed one, or a single byte) as one U+FFFD.
void append_lossy_utf8(std::string& out, std::string_view bytes);
std::string lossy_utf8(std::string_view bytes);

// As lossy_utf8, but each byte that does not begin a well-formed sequence
// becomes its own U+FFFD (a truncated three-byte sequence gives two, where
// lossy_utf8 gives one).
std::string lossy_utf8_per_byte(std::string_view bytes);

// Value of a hex digit (either case), or -1.
inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends `bytes` as lower-case hex digits, two a byte, the high half first.
inline void append_lower_hex(std::string& out, std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (const std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
}
inline std::string to_lower_hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(2 * bytes.size());
  append_lower_hex(out, bytes);
  return out;
}

// Replaces every "%XY" (two hex digits) by its byte; anything else is kept.
inline std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace platform::text
