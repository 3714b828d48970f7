/*
 * Turns short number labels into 32-bit values and values back into text. Whole-text tests first
 * pick one notation, then the matching parser reads the text character by character.
 * parse_item_label sits on top and tries number, roman, letter and kana readings in a fixed order,
 * so the first one that succeeds decides an ambiguous label. Text that does not fit gives an empty
 * optional.
 */
#include "numbering-matcher/converter.hpp"

#include <array>

#include "numbering-matcher/text_util.hpp"
#include "platform/text/ascii.hpp"

namespace numbering_matcher::converter {
namespace {

using platform::text::decode_utf8_loose;

constexpr std::array<std::string_view, 10> kKanjiDigits = {"",   "一", "二", "三", "四",
                                                           "五", "六", "七", "八", "九"};
constexpr std::array<std::string_view, 4> kKanjiUnits = {"", "十", "百", "千"};
constexpr std::u32string_view kIroha =
    U"イロハニホヘトチリヌルヲワカヨタレソツネナラムウヰノオクヤマケフコエテアサキユメミシヱヒモセス";
constexpr std::u32string_view kAiueo =
    U"アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン";
constexpr std::array<std::string_view, 20> kRomanNumerals = {
    "i",  "ii",  "iii",  "iv",  "v",  "vi",  "vii",  "viii",  "ix",  "x",
    "xi", "xii", "xiii", "xiv", "xv", "xvi", "xvii", "xviii", "xix", "xx"};

int kanji_digit(char32_t c) {
  switch (c) {
    case U'一': return 1;
    case U'二': return 2;
    case U'三': return 3;
    case U'四': return 4;
    case U'五': return 5;
    case U'六': return 6;
    case U'七': return 7;
    case U'八': return 8;
    case U'九': return 9;
    default: return -1;
  }
}

int kanji_unit(char32_t c) {
  switch (c) {
    case U'十': return 10;
    case U'百': return 100;
    case U'千': return 1000;
    default: return 0;
  }
}

// The decoder moves i past one character, so an i short of the end means more text follows and the
// label is refused. The series holds whole code points, so the found position counts characters,
// and adding 1 makes イ the value 1.
std::optional<std::int32_t> single_char_index(std::string_view text, std::u32string_view series) {
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  const char32_t c = decode_utf8_loose(text, i);
  if (i != text.size()) return std::nullopt;
  const auto pos = series.find(c);
  if (pos == std::u32string_view::npos) return std::nullopt;
  return static_cast<std::int32_t>(pos + 1);
}

int roman_value(char c) {
  switch (platform::text::ascii_lower(c)) {
    case 'i': return 1;
    case 'v': return 5;
    case 'x': return 10;
    default: return 0;
  }
}

}  // namespace

bool is_fullwidth_number(std::string_view text) {
  if (text.empty()) return false;
  std::size_t i = 0;
  bool first = true;
  while (i < text.size()) {
    const char32_t c = decode_utf8_loose(text, i);
    // The lower bound is １ for the first digit only, so ０１ and a lone ０ fail while １０ passes.
    const char32_t lo = first ? U'１' : U'０';
    if (c < lo || c > U'９') return false;
    first = false;
  }
  return true;
}

bool is_kanji_number(std::string_view text) {
  if (text.empty()) return false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = decode_utf8_loose(text, i);
    // Checks characters, not grammar: 十十 passes.
    if (kanji_digit(c) < 0 && kanji_unit(c) == 0) return false;
  }
  return true;
}

std::optional<std::int32_t> parse_number(std::string_view text, bool ignore_dots) {
  // Declared outside the if because text becomes a view of it and is read until the return.
  std::string stripped;
  if (ignore_dots && text.find('.') != std::string_view::npos) {
    stripped.reserve(text.size());
    for (char c : text)
      if (c != '.') stripped.push_back(c);
    text = stripped;
  }
  if (is_fullwidth_number(text)) return parse_fullwidth(text);
  if (is_kanji_number(text)) return parse_kanji(text);
  return platform::text::parse_int32(text);
}

std::optional<std::int32_t> parse_fullwidth(std::string_view text) {
  if (text.empty()) return std::nullopt;
  char buf[16];
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = decode_utf8_loose(text, i);
    if (c < U'０' || c > U'９') return std::nullopt;
    if (n == sizeof buf) return std::nullopt;  // more digits than any 32-bit value has
    // U+FF10 to U+FF19 carry the digit in their low four bits, so ７ (U+FF17) gives 7.
    buf[n++] = static_cast<char>('0' + (c & 0x0F));
  }
  return platform::text::parse_int32(std::string_view(buf, n));
}

std::optional<std::int32_t> parse_kanji(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t total = 0;
  std::int64_t pending = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = decode_utf8_loose(text, i);
    if (const int d = kanji_digit(c); d > 0) {
      // A digit waits here for its unit, and a second digit replaces it, so 二三 reads as 3. In 二千五
      // the 2 becomes 2000 and the 5 is added after the loop.
      pending = d;
    } else if (c == U'零') {
      pending = 0;
    } else if (const int u = kanji_unit(c); u > 0) {
      // A unit without a digit counts once, so 百十 is 110.
      total += (pending == 0 ? 1 : pending) * u;
      // Ends long runs of units before the 64-bit total can overflow; the tighter limit of 9999
      // applies after the loop.
      if (total > 2147483647LL) return std::nullopt;
      pending = 0;
    } else {
      return std::nullopt;
    }
  }
  total += pending;
  if (total >= 10000) return std::nullopt;
  return static_cast<std::int32_t>(total);
}

std::optional<std::string> kanji_from_value(std::uint32_t value) {
  if (value >= 10000) return std::nullopt;
  // The loop below skips zero digits and would return empty text for 0.
  if (value == 0) return std::string("零");
  std::string out;
  std::uint32_t div = 1000;
  for (int p = 3; p >= 0; --p, div /= 10) {
    const std::uint32_t d = (value / div) % 10;
    if (d == 0) continue;
    // 一 is left out before a unit but kept in the ones place: 1111 becomes 千百十一, which parse_kanji
    // can read back because it takes a bare unit as one.
    if (!(d == 1 && p > 0)) out += kKanjiDigits[d];
    out += kKanjiUnits[static_cast<std::size_t>(p)];
  }
  return out;
}

std::string to_fullwidth_digits(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      // U+FF10 + digit: EF BC 90..99
      out += '\xEF';
      out += '\xBC';
      out += static_cast<char>(0x90 + (c - '0'));
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> format_number(std::int32_t value, NumType num_type) {
  switch (num_type) {
    case NumType::HalfWidthDigits: return std::to_string(value);
    case NumType::FullWidthDigits: return to_fullwidth_digits(std::to_string(value));
    // A negative value wraps to a huge unsigned one, -5 to 4294967291, and so fails the 10000
    // limit.
    case NumType::Kanji: return kanji_from_value(static_cast<std::uint32_t>(value));
  }
  return std::nullopt;
}

NumType detect_num_type(std::string_view text) {
  if (text.empty()) return NumType::HalfWidthDigits;
  if (is_fullwidth_number(text)) return NumType::FullWidthDigits;
  if (is_kanji_number(text)) return NumType::Kanji;
  return NumType::HalfWidthDigits;
}

std::optional<std::int32_t> iroha_index(std::string_view text) { return single_char_index(text, kIroha); }

std::optional<std::int32_t> aiueo_index(std::string_view text) { return single_char_index(text, kAiueo); }

std::optional<std::int32_t> parse_roman(std::string_view text) {
  bool known = false;
  // Only these spellings pass, in either case; the sum below would also take iiii as 4.
  for (std::string_view numeral : kRomanNumerals) {
    if (platform::text::iequals(text, numeral)) {
      known = true;
      break;
    }
  }
  if (!known) return std::nullopt;
  int total = 0;
  int right = 0;
  // Going right to left, a letter smaller than its right neighbour is subtracted: xiv gives 5,
  // then 4, then 14.
  for (std::size_t k = text.size(); k-- > 0;) {
    const int v = roman_value(text[k]);
    if (v < right)
      total -= v;
    else
      total += v;
    right = v;
  }
  if (total < 1 || total > 20) return std::nullopt;
  return total;
}

std::optional<std::int32_t> parse_item_label(std::string_view text) {
  // The trimmed text serves only this test; the parsers get the original, so a leading blank still
  // makes " 1" fail.
  if (detail::trim_unicode_space(text).empty()) return std::nullopt;
  if (auto v = parse_number(text, true)) return v;
  // Comes before the single letters, so i, v and x give 1, 5 and 10, not 9, 22 and 24.
  if (auto v = parse_roman(text)) return v;
  if (text.size() == 1) {
    const char c = text[0];
    if (c >= 'a' && c <= 'z') return c - 'a' + 1;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
  }
  // Kana found in both series take their iroha position, so ア is 36. Of the aiueo characters only
  // ン is absent from iroha and gets its value, 46, from the last step.
  if (auto v = iroha_index(text)) return v;
  return aiueo_index(text);
}

}  // namespace numbering_matcher::converter
