// The Unicode character classes shared by the English tokenizer and the
// regular-expression layer, so that a "word character" or "white space" means
// the same code points everywhere:
//   Word:  Alphabetic, marks (Mn, Mc, Me), decimal digits (Nd), connector
//          punctuation (Pc) and the join controls U+200C, U+200D;
//   Space: the White_Space property;
//   Other: everything else (unassigned code points included).
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::text {

enum class CharClass : std::uint8_t { Word, Space, Other };

// The class of a code point at or above U+0080.
CharClass non_ascii_class(char32_t cp);

// The class of any code point; ASCII is answered without a table look-up.
inline CharClass char_class(char32_t cp) {
  if (cp < 0x80) {
    if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_') {
      return CharClass::Word;
    }
    if (cp == ' ' || (cp >= 0x09 && cp <= 0x0D)) return CharClass::Space;
    return CharClass::Other;
  }
  return non_ascii_class(cp);
}

// The White_Space property: tab to carriage return, space, U+0085, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
inline bool is_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// `s` without the White_Space characters at either end; an ill-formed
// sequence ends the trimming on its side.
std::string_view trim_white_space(std::string_view s);

// A CJK ideograph: the unified ideographs with extension A, the
// compatibility ideographs, and the supplementary ideographic planes (𠮷).
inline bool is_ideograph(char32_t cp) {
  return (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0x20000 && cp <= 0x3FFFF);
}

// General category Nd (decimal digit): 0-9, ０-９, Arabic-Indic digits, ...
bool is_decimal_digit(char32_t cp);

}  // namespace platform::text
