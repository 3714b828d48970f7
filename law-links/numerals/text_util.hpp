// Text helpers of the law-reference primitives: positions counted in
// characters (Unicode scalar values) over UTF-8 storage, character slices and
// splitting, blanks, and full-width / half-width and hiragana / katakana
// conversion.
//
// Texts may hold ill-formed UTF-8; every ill-formed byte then counts as one
// character of its own, so character and byte positions always agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/utf8.hpp"

namespace numerals::text_util {

// One character at byte offset i (i < s.size()): its scalar value (U+FFFD for
// an ill-formed byte) and its byte length, as the platform's lenient decoder
// reads it.
struct Utf8Char {
  char32_t cp;
  std::size_t len;
};
inline Utf8Char char_at(std::string_view s, std::size_t i) {
  Utf8Char c{};
  c.cp = platform::text::decode_utf8_or_replacement(s, i, c.len);
  return c;
}
// The character that ends at byte offset `end` (0 < end <= s.size()), by the
// same rule: the well-formed sequence ending there, else the last byte alone.
inline Utf8Char char_before(std::string_view s, std::size_t end) {
  std::size_t b = end - 1;
  while (b > 0 && end - b < 4 && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
  const Utf8Char c = char_at(s, b);
  if (c.len != end - b) return {0xFFFD, 1};
  return c;
}

// Character positions and counts. The count is that of char_at's steps: on
// ill-formed text every ill-formed byte counts (platform::text::char_count
// counts lead bytes only, so a stray continuation byte counts 0 there and 1
// here); on well-formed text the two agree.
std::size_t char_count(std::string_view text);
// Byte offset of character n; the byte length when n is at or beyond the end.
std::size_t char_to_byte_index(std::string_view text, std::size_t n);
// Character index of the character that starts at `byte`; -1 when none does
// (inside a character, at or beyond the end).
std::int32_t byte_to_char_index(std::string_view text, std::size_t byte);
// Length of a UTF-8 sequence by its first byte; 0 for a byte no sequence
// starts with.
std::size_t utf8_width(std::uint8_t first_byte);
std::vector<std::uint8_t> char_byte_lengths(std::string_view text);
// The characters of a text, one scalar value a character (U+FFFD for each
// ill-formed byte), so indexes agree with the character positions above.
std::u32string decode_chars(std::string_view text);
// Appends the UTF-8 form of the characters.
void append_chars(std::string& out, std::u32string_view chars);

// A text decoded once for work by character index: its characters (as
// decode_chars) and the byte offset of each, plus one for the end.
struct CharText {
  std::string_view utf8;
  std::u32string chars;
  std::vector<std::size_t> byte_at;

  explicit CharText(std::string_view text);
  std::size_t size() const { return chars.size(); }
  char32_t operator[](std::size_t i) const { return chars[i]; }
  // Bytes of characters [from, to), from <= to <= size().
  std::string_view slice(std::size_t from, std::size_t to) const {
    return utf8.substr(byte_at[from], byte_at[to] - byte_at[from]);
  }
  bool blank(std::size_t i) const;
  // The first non-blank index at or after i; size() when none.
  std::size_t skip_blanks(std::size_t i) const {
    while (i < size() && blank(i)) ++i;
    return i;
  }
};
// Byte lengths of the characters that start in [start, min(end, size)).
std::vector<std::uint8_t> char_byte_lengths_between(std::string_view text, std::size_t start, std::size_t end);

// Slices by character positions: [from, to), empty when from >= to or from is
// at or beyond the end, cut at the end when `to` is beyond it.
std::string_view substring(std::string_view text, std::size_t from, std::size_t to);
std::string substring_string(std::string_view text, std::size_t from, std::size_t to);
std::string substring_from(std::string_view text, std::size_t n);
// The text after its first n characters.
std::string_view skip_chars(std::string_view text, std::size_t n);

// The parts between occurrences of `separator` (one character; every
// character of the text is compared with it byte for byte). An empty text
// gives no part. limit < 0: every part; limit 0: every part, then the empty
// parts at the end dropped; limit n >= 1: at most n parts, the last holding
// the rest of the text.
std::vector<std::string> split(std::string_view text, std::string_view separator, std::int32_t limit);
// The same, borrowing from `text`.
std::vector<std::string_view> split_views(std::string_view text, std::string_view separator, std::int32_t limit);

// Blank: space, line feed, carriage return, ideographic space (not tab).
constexpr bool is_blank_char(char32_t c) { return c == U' ' || c == U'\n' || c == U'\r' || c == 0x3000; }
inline bool CharText::blank(std::size_t i) const { return is_blank_char(chars[i]); }
// The text is exactly one blank character.
bool is_blank(std::string_view text);
// Index of the first non-blank character at or after character n; -1 when none.
std::int32_t skip_blanks(std::string_view text, std::size_t n);
// Walks from character n over blanks; the index of the first non-blank
// character when it is `wanted`, else -1.
std::int32_t find_char_after_blanks(std::string_view text, std::size_t n, std::string_view wanted);
// A non-empty source replaces the target (true); an empty one changes nothing.
bool assign_non_empty(std::string& target, std::string_view source);

// Katakana (and, with_hiragana, hiragana) to half-width katakana with voiced
// marks; full-width ASCII to ASCII.
std::string to_half_width(std::string_view text, bool with_hiragana);
// Half-width katakana (voiced marks joined) and ASCII to their full-width forms.
std::string half_width_kana_to_full_width(std::string_view text);
// Hiragana ぁ..ゔ to katakana.
std::string hiragana_to_katakana(std::string_view text);

}  // namespace numerals::text_util
