// The Unicode character classes shared by the English tokenizer and the
// regular-expression layer, so that a "word character" or "white space" means
// the same code points everywhere:
//   Word:  Alphabetic, marks (Mn, Mc, Me), decimal digits (Nd), connector
//          punctuation (Pc) and the join controls U+200C, U+200D;
//   Space: the White_Space property;
//   Other: everything else (unassigned code points included).
#pragma once

#include <cstdint>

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

// General category Nd (decimal digit): 0-9, ０-９, Arabic-Indic digits, ...
bool is_decimal_digit(char32_t cp);

}  // namespace platform::text
