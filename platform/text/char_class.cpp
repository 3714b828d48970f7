#include "platform/text/char_class.hpp"

#include <utf8proc.h>

#include "platform/text/utf8.hpp"

namespace platform::text {

CharClass non_ascii_class(char32_t cp) {
  switch (cp) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return CharClass::Space;
    case 0x200C: case 0x200D:
      return CharClass::Word;
    default:
      break;
  }
  if (cp >= 0x2000 && cp <= 0x200A) return CharClass::Space;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_PC:
      return CharClass::Word;
    case UTF8PROC_CATEGORY_SO:
      // Symbols that are Alphabetic: circled and squared Latin letters.
      if ((cp >= 0x24B6 && cp <= 0x24E9) || (cp >= 0x1F130 && cp <= 0x1F149) ||
          (cp >= 0x1F150 && cp <= 0x1F169) || (cp >= 0x1F170 && cp <= 0x1F189)) {
        return CharClass::Word;
      }
      return CharClass::Other;
    default:
      return CharClass::Other;
  }
}

std::string_view trim_white_space(std::string_view s) {
  while (!s.empty()) {
    char32_t cp;
    std::size_t len;
    if (!decode_utf8(s, 0, cp, len) || !is_white_space(cp)) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    std::size_t k = s.size() - 1;
    while (k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    char32_t cp;
    std::size_t len;
    if (!decode_utf8(s, k, cp, len) || k + len != s.size() || !is_white_space(cp)) break;
    s.remove_suffix(len);
  }
  return s;
}

bool is_decimal_digit(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  return cp <= 0x10FFFF && utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_ND;
}

}  // namespace platform::text
