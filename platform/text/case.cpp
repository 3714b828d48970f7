#include "platform/text/case.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <iterator>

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

// The unconditional expansions of full upper-casing (SpecialCasing): characters
// whose capital form is more than one code point. Sorted by code point.
struct UpperExpansion {
  char32_t cp;
  char32_t upper[3];  // unused places are 0
};

constexpr UpperExpansion kUpperExpansions[] = {
    {0x00DF, {0x0053, 0x0053}},          // ß
    {0x0149, {0x02BC, 0x004E}},          // ŉ
    {0x01F0, {0x004A, 0x030C}},          // ǰ
    {0x0390, {0x0399, 0x0308, 0x0301}},  // ΐ
    {0x03B0, {0x03A5, 0x0308, 0x0301}},  // ΰ
    {0x0587, {0x0535, 0x0552}},          // Armenian ech-yiwn ligature
    {0x1E96, {0x0048, 0x0331}},
    {0x1E97, {0x0054, 0x0308}},
    {0x1E98, {0x0057, 0x030A}},
    {0x1E99, {0x0059, 0x030A}},
    {0x1E9A, {0x0041, 0x02BE}},
    {0x1F50, {0x03A5, 0x0313}},
    {0x1F52, {0x03A5, 0x0313, 0x0300}},
    {0x1F54, {0x03A5, 0x0313, 0x0301}},
    {0x1F56, {0x03A5, 0x0313, 0x0342}},
    // Greek letters with ypogegrammeni or prosgegrammeni (1F80-1FAF): the
    // capital without it, followed by capital iota.
    {0x1F80, {0x1F08, 0x0399}}, {0x1F81, {0x1F09, 0x0399}}, {0x1F82, {0x1F0A, 0x0399}}, {0x1F83, {0x1F0B, 0x0399}},
    {0x1F84, {0x1F0C, 0x0399}}, {0x1F85, {0x1F0D, 0x0399}}, {0x1F86, {0x1F0E, 0x0399}}, {0x1F87, {0x1F0F, 0x0399}},
    {0x1F88, {0x1F08, 0x0399}}, {0x1F89, {0x1F09, 0x0399}}, {0x1F8A, {0x1F0A, 0x0399}}, {0x1F8B, {0x1F0B, 0x0399}},
    {0x1F8C, {0x1F0C, 0x0399}}, {0x1F8D, {0x1F0D, 0x0399}}, {0x1F8E, {0x1F0E, 0x0399}}, {0x1F8F, {0x1F0F, 0x0399}},
    {0x1F90, {0x1F28, 0x0399}}, {0x1F91, {0x1F29, 0x0399}}, {0x1F92, {0x1F2A, 0x0399}}, {0x1F93, {0x1F2B, 0x0399}},
    {0x1F94, {0x1F2C, 0x0399}}, {0x1F95, {0x1F2D, 0x0399}}, {0x1F96, {0x1F2E, 0x0399}}, {0x1F97, {0x1F2F, 0x0399}},
    {0x1F98, {0x1F28, 0x0399}}, {0x1F99, {0x1F29, 0x0399}}, {0x1F9A, {0x1F2A, 0x0399}}, {0x1F9B, {0x1F2B, 0x0399}},
    {0x1F9C, {0x1F2C, 0x0399}}, {0x1F9D, {0x1F2D, 0x0399}}, {0x1F9E, {0x1F2E, 0x0399}}, {0x1F9F, {0x1F2F, 0x0399}},
    {0x1FA0, {0x1F68, 0x0399}}, {0x1FA1, {0x1F69, 0x0399}}, {0x1FA2, {0x1F6A, 0x0399}}, {0x1FA3, {0x1F6B, 0x0399}},
    {0x1FA4, {0x1F6C, 0x0399}}, {0x1FA5, {0x1F6D, 0x0399}}, {0x1FA6, {0x1F6E, 0x0399}}, {0x1FA7, {0x1F6F, 0x0399}},
    {0x1FA8, {0x1F68, 0x0399}}, {0x1FA9, {0x1F69, 0x0399}}, {0x1FAA, {0x1F6A, 0x0399}}, {0x1FAB, {0x1F6B, 0x0399}},
    {0x1FAC, {0x1F6C, 0x0399}}, {0x1FAD, {0x1F6D, 0x0399}}, {0x1FAE, {0x1F6E, 0x0399}}, {0x1FAF, {0x1F6F, 0x0399}},
    {0x1FB2, {0x1FBA, 0x0399}},
    {0x1FB3, {0x0391, 0x0399}},
    {0x1FB4, {0x0386, 0x0399}},
    {0x1FB6, {0x0391, 0x0342}},
    {0x1FB7, {0x0391, 0x0342, 0x0399}},
    {0x1FBC, {0x0391, 0x0399}},
    {0x1FC2, {0x1FCA, 0x0399}},
    {0x1FC3, {0x0397, 0x0399}},
    {0x1FC4, {0x0389, 0x0399}},
    {0x1FC6, {0x0397, 0x0342}},
    {0x1FC7, {0x0397, 0x0342, 0x0399}},
    {0x1FCC, {0x0397, 0x0399}},
    {0x1FD2, {0x0399, 0x0308, 0x0300}},
    {0x1FD3, {0x0399, 0x0308, 0x0301}},
    {0x1FD6, {0x0399, 0x0342}},
    {0x1FD7, {0x0399, 0x0308, 0x0342}},
    {0x1FE2, {0x03A5, 0x0308, 0x0300}},
    {0x1FE3, {0x03A5, 0x0308, 0x0301}},
    {0x1FE4, {0x03A1, 0x0313}},
    {0x1FE6, {0x03A5, 0x0342}},
    {0x1FE7, {0x03A5, 0x0308, 0x0342}},
    {0x1FF2, {0x1FFA, 0x0399}},
    {0x1FF3, {0x03A9, 0x0399}},
    {0x1FF4, {0x038F, 0x0399}},
    {0x1FF6, {0x03A9, 0x0342}},
    {0x1FF7, {0x03A9, 0x0342, 0x0399}},
    {0x1FFC, {0x03A9, 0x0399}},
    {0xFB00, {0x0046, 0x0046}},          // ﬀ
    {0xFB01, {0x0046, 0x0049}},          // ﬁ
    {0xFB02, {0x0046, 0x004C}},          // ﬂ
    {0xFB03, {0x0046, 0x0046, 0x0049}},  // ﬃ
    {0xFB04, {0x0046, 0x0046, 0x004C}},  // ﬄ
    {0xFB05, {0x0053, 0x0054}},          // ﬅ
    {0xFB06, {0x0053, 0x0054}},          // ﬆ
    {0xFB13, {0x0544, 0x0546}},          // Armenian ligatures
    {0xFB14, {0x0544, 0x0535}},
    {0xFB15, {0x0544, 0x053B}},
    {0xFB16, {0x054E, 0x0546}},
    {0xFB17, {0x0544, 0x053D}},
};

const UpperExpansion* upper_expansion(char32_t cp) {
  if (cp < kUpperExpansions[0].cp || cp > std::end(kUpperExpansions)[-1].cp) return nullptr;
  const UpperExpansion* it = std::lower_bound(std::begin(kUpperExpansions), std::end(kUpperExpansions), cp,
                                              [](const UpperExpansion& e, char32_t c) { return e.cp < c; });
  return it != std::end(kUpperExpansions) && it->cp == cp ? it : nullptr;
}

// Appends `s` with every character mapped: ASCII by `ascii(byte)`, other
// well-formed characters by `other(out, cp, at, len)`; ill-formed bytes are
// copied as they are.
template <class Ascii, class Other>
void append_mapped(std::string& out, std::string_view s, Ascii ascii, Other other) {
  out.reserve(out.size() + s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(ascii(b)));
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
    other(out, cp, i, len);
    i += len;
  }
}

}  // namespace

void append_lowercase(std::string& out, std::string_view s) {
  append_mapped(
      out, s, [](unsigned char b) { return b >= 'A' && b <= 'Z' ? b + 32 : b; },
      [s](std::string& o, char32_t cp, std::size_t at, std::size_t len) {
        if (cp == 0x0130) {  // LATIN CAPITAL LETTER I WITH DOT ABOVE
          o.append("i\xCC\x87");
        } else if (cp == 0x03A3) {  // GREEK CAPITAL LETTER SIGMA
          append_utf8(o, is_final_sigma(s, at, at + len) ? 0x03C2 : 0x03C3);
        } else {
          append_utf8(o, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
        }
      });
}

std::string to_lowercase(std::string_view s) {
  std::string out;
  append_lowercase(out, s);
  return out;
}

void append_uppercase(std::string& out, std::string_view s) {
  append_mapped(
      out, s, [](unsigned char b) { return b >= 'a' && b <= 'z' ? b - 32 : b; },
      [](std::string& o, char32_t cp, std::size_t, std::size_t) {
        if (const UpperExpansion* e = upper_expansion(cp)) {
          for (char32_t u : e->upper) {
            if (u != 0) append_utf8(o, u);
          }
        } else {
          append_utf8(o, static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp))));
        }
      });
}

std::string to_uppercase(std::string_view s) {
  std::string out;
  append_uppercase(out, s);
  return out;
}

}  // namespace platform::text
