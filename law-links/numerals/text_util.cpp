#include "law-links/numerals/text_util.hpp"

#include <array>

namespace numerals::text_util {

namespace {

using platform::text::append_utf8;

// Full-width forms of the ASCII characters 0x20..0x7E (index: ASCII - 0x20).
// The usual block U+FF01..U+FF5E, with five characters taken from the
// typographic forms that Japanese text uses instead.
constexpr char32_t full_width_of_ascii(char a) {
  switch (a) {
    case ' ': return 0x3000;
    case '"': return 0x201D;
    case '\'': return 0x2019;
    case '\\': return 0xFFE5;
    case '`': return 0x2018;
    case '~': return 0xFFE3;
    default: return 0xFEE0 + static_cast<char32_t>(a);
  }
}

// The ASCII character whose full-width form is c, or 0.
constexpr char ascii_of_full_width(char32_t c) {
  switch (c) {
    case 0x3000: return ' ';
    case 0x201D: return '"';
    case 0x2019: return '\'';
    case 0xFFE5: return '\\';
    case 0x2018: return '`';
    case 0xFFE3: return '~';
    case 0xFF02: case 0xFF07: case 0xFF3C: case 0xFF40: case 0xFF5E: return 0;  // replaced above
    default: break;
  }
  if (c >= 0xFF01 && c <= 0xFF5E) return static_cast<char>(c - 0xFEE0);
  return 0;
}

// Full-width forms of the half-width katakana block U+FF61..U+FF9F.
constexpr std::array<char32_t, 0x3F> kHalfToFull = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2,                          // ｡ ｢ ｣ ､ ･ ｦ
    0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5, 0x30E7, 0x30C3,  // ｧ ｨ ｩ ｪ ｫ ｬ ｭ ｮ ｯ
    0x30FC,                                                                  // ｰ
    0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA,                                  // ｱ ｲ ｳ ｴ ｵ
    0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,                                  // ｶ ｷ ｸ ｹ ｺ
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD,                                  // ｻ ｼ ｽ ｾ ｿ
    0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8,                                  // ﾀ ﾁ ﾂ ﾃ ﾄ
    0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE,                                  // ﾅ ﾆ ﾇ ﾈ ﾉ
    0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB,                                  // ﾊ ﾋ ﾌ ﾍ ﾎ
    0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2,                                  // ﾏ ﾐ ﾑ ﾒ ﾓ
    0x30E4, 0x30E6, 0x30E8,                                                  // ﾔ ﾕ ﾖ
    0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED,                                  // ﾗ ﾘ ﾙ ﾚ ﾛ
    0x30EF, 0x30F3,                                                          // ﾜ ﾝ
    0x309B, 0x309C,                                                          // ﾞ ﾟ
};
constexpr char32_t kHalfFirst = 0xFF61;
constexpr char32_t kHalfLast = 0xFF9F;
constexpr char32_t kVoicedMark = 0xFF9E;
constexpr char32_t kSemiVoicedMark = 0xFF9F;
constexpr char32_t kHalfU = 0xFF73;  // ｳ

// ｳ, ｶ..ｺ, ｻ..ｿ, ﾀ..ﾄ take the voiced mark; ﾊ..ﾎ take both marks.
constexpr bool takes_voiced_mark(char32_t half) { return half == kHalfU || (half >= 0xFF76 && half <= 0xFF84); }
constexpr bool takes_both_marks(char32_t half) { return half >= 0xFF8A && half <= 0xFF8E; }

// Half-width forms of the katakana U+30A1..U+30F6: a base letter and an
// optional voiced or semi-voiced mark.
struct HalfForm {
  char32_t base = 0;
  char32_t mark = 0;
};
constexpr char32_t kKataFirst = 0x30A1;
constexpr char32_t kKataLast = 0x30F6;
constexpr auto kFullToHalf = [] {
  std::array<HalfForm, kKataLast - kKataFirst + 1> t{};
  for (char32_t h = kHalfFirst; h <= kHalfLast; ++h) {
    const char32_t f = kHalfToFull[h - kHalfFirst];
    if (f < kKataFirst || f > kKataLast) continue;
    t[f - kKataFirst] = {h, 0};
    if (takes_voiced_mark(h) && h != kHalfU) t[f + 1 - kKataFirst] = {h, kVoicedMark};
    if (takes_both_marks(h)) {
      t[f + 1 - kKataFirst] = {h, kVoicedMark};
      t[f + 2 - kKataFirst] = {h, kSemiVoicedMark};
    }
  }
  t[0x30F4 - kKataFirst] = {kHalfU, kVoicedMark};  // ヴ
  t[0x30EE - kKataFirst] = {0xFF9C, 0};            // ヮ → ﾜ
  t[0x30F0 - kKataFirst] = {0xFF72, 0};            // ヰ → ｲ
  t[0x30F1 - kKataFirst] = {0xFF74, 0};            // ヱ → ｴ
  t[0x30F5 - kKataFirst] = {0xFF76, 0};            // ヵ → ｶ
  t[0x30F6 - kKataFirst] = {0xFF79, 0};            // ヶ → ｹ
  return t;
}();
static_assert([] {
  for (const auto& e : kFullToHalf)
    if (e.base == 0) return false;
  return true;
}(), "every katakana has a half-width form");

// Byte offset of character n, or text.size() when the text is shorter.
std::size_t byte_of_char(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (; n > 0 && i < text.size(); --n) i += char_at(text, i).len;
  return i;
}

}  // namespace

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); i += char_at(text, i).len) ++n;
  return n;
}

std::size_t char_to_byte_index(std::string_view text, std::size_t n) { return byte_of_char(text, n); }

std::int32_t byte_to_char_index(std::string_view text, std::size_t byte) {
  std::int32_t n = 0;
  for (std::size_t i = 0; i < text.size(); i += char_at(text, i).len, ++n) {
    if (i == byte) return n;
    if (i > byte) break;
  }
  return -1;
}

std::size_t utf8_width(std::uint8_t b) {
  if (b <= 0x7F) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

std::vector<std::uint8_t> char_byte_lengths(std::string_view text) {
  return char_byte_lengths_between(text, 0, text.size());
}

std::u32string decode_chars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = char_at(text, i);
    out.push_back(c.cp);
    i += c.len;
  }
  return out;
}

void append_chars(std::string& out, std::u32string_view chars) {
  for (const char32_t c : chars) append_utf8(out, c);
}

CharText::CharText(std::string_view text) : utf8(text) {
  chars.reserve(text.size());
  byte_at.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size();) {
    const auto c = char_at(text, i);
    chars.push_back(c.cp);
    byte_at.push_back(i);
    i += c.len;
  }
  byte_at.push_back(text.size());
}

std::vector<std::uint8_t> char_byte_lengths_between(std::string_view text, std::size_t start, std::size_t end) {
  std::vector<std::uint8_t> out;
  if (end > text.size()) end = text.size();
  // A start inside a character moves on to the next character. Only a
  // continuation byte can lie inside one; its character starts at most three
  // bytes back, at the nearest byte that is not a continuation byte.
  std::size_t i = start;
  auto continuation = [&](std::size_t k) { return (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80; };
  if (i < end && continuation(i)) {
    for (std::size_t back = 1; back <= 3 && back <= i; ++back) {
      if (continuation(i - back)) continue;
      const std::size_t lead_end = i - back + char_at(text, i - back).len;
      if (lead_end > i) i = lead_end;
      break;
    }
  }
  for (; i < end;) {
    const std::size_t len = char_at(text, i).len;
    out.push_back(static_cast<std::uint8_t>(len));
    i += len;
  }
  return out;
}

std::string_view substring(std::string_view text, std::size_t from, std::size_t to) {
  if (from >= to) return {};
  const std::size_t b = byte_of_char(text, from);
  if (b >= text.size()) return {};
  const std::size_t e = b + byte_of_char(text.substr(b), to - from);
  return text.substr(b, e - b);
}

std::string substring_string(std::string_view text, std::size_t from, std::size_t to) {
  return std::string(substring(text, from, to));
}

std::string substring_from(std::string_view text, std::size_t n) { return std::string(skip_chars(text, n)); }

std::string_view skip_chars(std::string_view text, std::size_t n) { return text.substr(byte_of_char(text, n)); }

std::vector<std::string_view> split_views(std::string_view text, std::string_view separator, std::int32_t limit) {
  std::vector<std::string_view> parts;
  if (text.empty()) return parts;
  const auto sep_char = separator.empty() ? Utf8Char{0, 0} : char_at(separator, 0);
  if (separator.empty() || sep_char.len != separator.size()) {
    // No character of the text equals a separator that is not one character.
    parts.push_back(text);
    return parts;
  }
  // A well-formed separator can only match at a character boundary, so a byte
  // search finds exactly the separating characters; an ill-formed one byte
  // must be compared character by character.
  const bool well_formed = sep_char.cp != 0xFFFD || separator == "\xEF\xBF\xBD";
  auto next_sep = [&](std::size_t from) -> std::size_t {
    if (well_formed) return text.find(separator, from);
    for (std::size_t i = from; i < text.size();) {
      const std::size_t len = char_at(text, i).len;
      if (text.substr(i, len) == separator) return i;
      i += len;
    }
    return std::string_view::npos;
  };
  std::size_t start = 0;
  while (true) {
    if (limit >= 1 && parts.size() + 1 == static_cast<std::size_t>(limit)) {
      parts.push_back(text.substr(start));
      break;
    }
    const std::size_t at = next_sep(start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  if (limit == 0)
    while (!parts.empty() && parts.back().empty()) parts.pop_back();
  return parts;
}

std::vector<std::string> split(std::string_view text, std::string_view separator, std::int32_t limit) {
  const auto views = split_views(text, separator, limit);
  return {views.begin(), views.end()};
}

bool is_blank(std::string_view text) {
  if (text.empty()) return false;
  const auto c = char_at(text, 0);
  return c.len == text.size() && is_blank_char(c.cp);
}

std::int32_t skip_blanks(std::string_view text, std::size_t n) {
  std::size_t i = byte_of_char(text, n);
  for (auto k = static_cast<std::int32_t>(n); i < text.size(); ++k) {
    const auto c = char_at(text, i);
    if (!is_blank_char(c.cp)) return k;
    i += c.len;
  }
  return -1;
}

std::int32_t find_char_after_blanks(std::string_view text, std::size_t n, std::string_view wanted) {
  const std::int32_t k = skip_blanks(text, n);
  if (k < 0) return -1;
  const std::size_t i = byte_of_char(text, static_cast<std::size_t>(k));
  return text.substr(i, char_at(text, i).len) == wanted ? k : -1;
}

bool assign_non_empty(std::string& target, std::string_view source) {
  if (source.empty()) return false;
  target.assign(source);
  return true;
}

std::string to_half_width(std::string_view text, bool with_hiragana) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = char_at(text, i);
    char32_t kata = 0;
    if (c.cp >= kKataFirst && c.cp <= kKataLast)
      kata = c.cp;
    else if (with_hiragana && c.cp >= 0x3041 && c.cp <= 0x3093)
      kata = c.cp + 0x60;
    if (kata != 0) {
      const HalfForm& h = kFullToHalf[kata - kKataFirst];
      append_utf8(out, h.base);
      if (h.mark != 0) append_utf8(out, h.mark);
    } else if (const char a = ascii_of_full_width(c.cp); a != 0) {
      out.push_back(a);
    } else {
      out.append(text.substr(i, c.len));
    }
    i += c.len;
  }
  return out;
}

std::string half_width_kana_to_full_width(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (std::size_t i = 0; i < text.size();) {
    const auto c = char_at(text, i);
    i += c.len;
    if (c.cp >= kHalfFirst && c.cp <= kHalfLast) {
      const char32_t full = kHalfToFull[c.cp - kHalfFirst];
      const char32_t mark = i < text.size() ? char_at(text, i).cp : 0;
      if (mark == kVoicedMark && (takes_voiced_mark(c.cp) || takes_both_marks(c.cp))) {
        append_utf8(out, c.cp == kHalfU ? char32_t{0x30F4} : full + 1);
        i += 3;
      } else if (mark == kSemiVoicedMark && takes_both_marks(c.cp)) {
        append_utf8(out, full + 2);
        i += 3;
      } else {
        append_utf8(out, full);
      }
    } else if (c.cp >= 0x20 && c.cp <= 0x7E) {
      append_utf8(out, full_width_of_ascii(static_cast<char>(c.cp)));
    } else {
      out.append(text.substr(i - c.len, c.len));
    }
  }
  return out;
}

std::string hiragana_to_katakana(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = char_at(text, i);
    if (c.cp >= 0x3041 && c.cp <= 0x3094)
      append_utf8(out, c.cp + 0x60);
    else
      out.append(text.substr(i, c.len));
    i += c.len;
  }
  return out;
}

}  // namespace numerals::text_util
