#include "platform/text/case.hpp"

#include <utf8proc.h>

#include "platform/text/utf8.hpp"

namespace platform::text {

namespace {

// Cased and Case_Ignorable, as the final-sigma rule uses them.
bool is_cased(char32_t cp) {
  const auto c = static_cast<utf8proc_int32_t>(cp);
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
      return true;
    default:
      return utf8proc_tolower(c) != c || utf8proc_toupper(c) != c;
  }
}

bool is_case_ignorable(char32_t cp) {
  switch (cp) {
    case 0x0027: case 0x002E: case 0x003A: case 0x00B7: case 0x0387:
    case 0x055F: case 0x05F4: case 0x2018: case 0x2019: case 0x2024:
    case 0x2027: case 0xFE13: case 0xFE52: case 0xFE55: case 0xFF07:
    case 0xFF0E: case 0xFF1A:
      return true;
    default:
      break;
  }
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK:
      return true;
    default:
      return false;
  }
}

// The scalar value ending just before `end`, moving `end` to its start; an
// ill-formed sequence reads as U+FFFD (neither cased nor ignorable).
char32_t decode_before(std::string_view s, std::size_t& end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  char32_t cp;
  std::size_t len;
  if (!decode_utf8(s, start, cp, len) || start + len != end) {
    end = end - 1;
    return 0xFFFD;
  }
  end = start;
  return cp;
}

// The final-sigma condition for the capital sigma occupying [at, after).
bool is_final_sigma(std::string_view s, std::size_t at, std::size_t after) {
  bool cased_before = false;
  for (std::size_t i = at; i > 0;) {
    const char32_t cp = decode_before(s, i);
    if (is_case_ignorable(cp)) continue;
    cased_before = is_cased(cp);
    break;
  }
  if (!cased_before) return false;
  for (std::size_t i = after; i < s.size();) {
    char32_t cp;
    std::size_t len;
    if (!decode_utf8(s, i, cp, len)) return true;
    i += len;
    if (is_case_ignorable(cp)) continue;
    return !is_cased(cp);
  }
  return true;
}

}  // namespace

void append_lowercase(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
      ++i;
      continue;
    }
    char32_t cp;
    std::size_t len;
    if (!decode_utf8(s, i, cp, len)) {
      out.push_back(s[i]);
      ++i;
      continue;
    }
    if (cp == 0x0130) {  // LATIN CAPITAL LETTER I WITH DOT ABOVE
      out.append("i\xCC\x87");
    } else if (cp == 0x03A3) {  // GREEK CAPITAL LETTER SIGMA
      append_utf8(out, is_final_sigma(s, i, i + len) ? 0x03C2 : 0x03C3);
    } else {
      append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
    }
    i += len;
  }
}

std::string to_lowercase(std::string_view s) {
  std::string out;
  append_lowercase(out, s);
  return out;
}

}  // namespace platform::text
