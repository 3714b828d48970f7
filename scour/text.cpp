#include "scour/text.hpp"

#include <cstdint>

#include <utf8proc.h>

#include "platform/text/utf8.hpp"

namespace scour::search::text {

namespace {

// Length of the valid prefix of a sequence starting at `pos` (at least one
// byte is consumed by the caller when the result is zero).
std::size_t valid_prefix_length(std::string_view s, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  std::size_t n = 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (pos + n >= s.size()) return n;  // truncated: prefix is maximal
    const unsigned char b = byte(pos + n);
    if (k == 0 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return n;
    ++n;
  }
  return n;  // complete
}

bool is_cased(char32_t cp) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
      return true;
    default:
      break;
  }
  const auto c = static_cast<utf8proc_int32_t>(cp);
  return utf8proc_tolower(c) != c || utf8proc_toupper(c) != c;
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

// Decodes the scalar value that ends just before `end` (well-formed input).
char32_t decode_before(std::string_view s, std::size_t& end) {
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  std::size_t p = start;
  char32_t cp = 0xFFFD;
  decode(s, p, cp);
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
    if (!decode(s, i, cp)) return true;
    if (is_case_ignorable(cp)) continue;
    return !is_cased(cp);
  }
  return true;
}

}  // namespace

bool decode(std::string_view s, std::size_t& pos, char32_t& cp) {
  if (pos >= s.size()) return false;
  const unsigned char b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    cp = b0;
    ++pos;
    return true;
  }
  const std::size_t n = valid_prefix_length(s, pos);
  const std::size_t want = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  if (n != want) return false;
  char32_t v = b0 & (want == 2 ? 0x1F : want == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < want; ++k) v = (v << 6) | (static_cast<unsigned char>(s[pos + k]) & 0x3F);
  cp = v;
  pos += want;
  return true;
}

void append_utf8(std::string& out, char32_t cp) { platform::text::append_utf8(out, cp); }

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    // Skip ASCII eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w;
      __builtin_memcpy(&w, s.data() + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    if (!decode(s, i, cp)) return false;
  }
  return true;
}

void append_lossy(std::string& out, std::string_view bytes) {
  std::size_t i = 0;
  std::size_t run = 0;  // start of the pending valid run
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    std::size_t p = i;
    if (decode(bytes, p, cp)) {
      i = p;
      continue;
    }
    out.append(bytes.substr(run, i - run));
    out.append("\xEF\xBF\xBD");
    const std::size_t bad = valid_prefix_length(bytes, i);
    i += bad == 0 ? 1 : bad;
    run = i;
  }
  out.append(bytes.substr(run));
}

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_lossy(out, bytes);
  return out;
}

std::string to_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
      ++i;
      continue;
    }
    const std::size_t at = i;
    char32_t cp;
    if (!decode(s, i, cp)) {  // not expected for checked text; keep the byte
      out.push_back(s[i]);
      ++i;
      continue;
    }
    if (cp == 0x0130) {  // LATIN CAPITAL LETTER I WITH DOT ABOVE
      out.append("i\xCC\x87");
    } else if (cp == 0x03A3) {  // GREEK CAPITAL LETTER SIGMA
      append_utf8(out, is_final_sigma(s, at, i) ? 0x03C2 : 0x03C3);
    } else {
      append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
    }
  }
  return out;
}

}  // namespace scour::search::text
