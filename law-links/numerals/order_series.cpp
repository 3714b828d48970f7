#include "law-links/numerals/order_series.hpp"

#include <array>
#include <charconv>

#include "law-links/numerals/text_util.hpp"
#include "platform/text/case.hpp"
#include "platform/text/utf8.hpp"

namespace numerals::order_series {

namespace {

using platform::text::append_utf8;

using detail::append_decimal;

// Opening and closing characters of each style (0 = none).
constexpr std::array<char32_t, 9> kOpening = {U'(', U'（', 0, 0, U'[', U'［', 0, 0, 0};
constexpr std::array<char32_t, 9> kClosing = {U')', U'）', U')', U'）', U']', U'］', U'.', U'．', 0};

// ---- katakana tables ----

struct KanaTables {
  std::u32string full;  // value order, one character a value
  std::u32string half;
};

const KanaTables& iroha_tables() {
  static const KanaTables t{
      text_util::decode_chars("イロハニホヘトチリヌルヲワカヨタレソツネナラムウヰノオクヤマケフコエテアサキユメミシヱヒモセスン"),
      text_util::decode_chars("ｲﾛﾊﾆﾎﾍﾄﾁﾘﾇﾙｦﾜｶﾖﾀﾚｿﾂﾈﾅﾗﾑｳヰﾉｵｸﾔﾏｹﾌｺｴﾃｱｻｷﾕﾒﾐｼヱﾋﾓｾｽﾝ"),
  };
  return t;
}

const KanaTables& gojuon_tables() {
  static const KanaTables t{
      text_util::decode_chars("アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヰヱヲン"),
      text_util::decode_chars("ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜｲｴｦﾝ"),
  };
  return t;
}

// The place of the character at `pos` in the full-width table (width 0) or,
// failing that, its first place in the half-width one (width 1). Characters
// that appear in both tables (iroha ヰ ヱ) read as full-width; the repeated
// half-width ｲ ｴ of the gojūon table read as their first place.
std::int32_t parse_kana(std::u32string_view text, std::size_t pos, const KanaTables& t, std::uint64_t& value,
                        std::uint8_t& width) {
  const char32_t c = text[pos];
  if (c < 0x800) return -1;  // only characters of three or four UTF-8 bytes
  if (const auto i = t.full.find(c); i != std::u32string::npos) {
    value = i + 1;
    width = 0;
    return static_cast<std::int32_t>(pos);
  }
  if (const auto i = t.half.find(c); i != std::u32string::npos) {
    value = i + 1;
    width = 1;
    return static_cast<std::int32_t>(pos);
  }
  return -1;
}

void format_kana(std::string& out, const KanaTables& t, std::uint64_t value, std::uint8_t width) {
  append_utf8(out, (width == 1 ? t.half : t.full)[value - 1]);
}

// ---- roman numerals ----

// Rows units, tens, hundreds, thousands; entry k-1 is the digit k, the
// thousands row padded with empty entries that never match.
using RomanTable = std::array<std::array<std::u32string, 9>, 4>;

// The pattern of each digit over (one, five, ten).
constexpr std::array<std::string_view, 9> kDigitShapes = {"a", "aa", "aaa", "ab", "b", "ba", "baa", "baaa", "ac"};

RomanTable build_roman_table(const std::array<char32_t, 7>& letters /* I V X L C D M */) {
  RomanTable t;
  for (std::size_t row = 0; row < 4; ++row) {
    const char32_t one = letters[row * 2];
    const char32_t five = row < 3 ? letters[row * 2 + 1] : 0;
    const char32_t ten = row < 3 ? letters[row * 2 + 2] : 0;
    const std::size_t digits = row < 3 ? 9 : 3;
    for (std::size_t d = 0; d < digits; ++d) {
      for (const char s : kDigitShapes[d]) t[row][d].push_back(s == 'a' ? one : s == 'b' ? five : ten);
    }
  }
  return t;
}

const RomanTable& ascii_roman() {
  static const RomanTable t = build_roman_table({U'I', U'V', U'X', U'L', U'C', U'D', U'M'});
  return t;
}

// The roman-numeral characters: the units are the precomposed Ⅰ … Ⅸ, the
// other rows are spelled with Ⅹ Ⅼ Ⅽ Ⅾ Ⅿ (lower case 0x10 above).
RomanTable build_numeral_char_table(char32_t shift) {
  RomanTable t = build_roman_table({0x2160 + shift, 0x2164 + shift, 0x2169 + shift, 0x216C + shift, 0x216D + shift,
                                    0x216E + shift, 0x216F + shift});
  for (char32_t d = 0; d < 9; ++d) t[0][d] = std::u32string(1, 0x2160 + shift + d);
  return t;
}

const RomanTable& numeral_char_roman(bool lower) {
  static const RomanTable upper_table = build_numeral_char_table(0);
  static const RomanTable lower_table = build_numeral_char_table(0x10);
  return lower ? lower_table : upper_table;
}

// Reads a roman numeral at the start of `window`, thousands first; in each
// row the longest digit (tried from 9 down to 1) that is a prefix is taken.
std::uint64_t read_roman(std::u32string_view window, const RomanTable& t, std::size_t& consumed) {
  static constexpr std::array<std::uint64_t, 4> kPlace = {1, 10, 100, 1000};
  std::uint64_t value = 0;
  consumed = 0;
  for (std::size_t row = 4; row-- > 0;) {
    for (std::size_t d = 9; d-- > 0;) {
      const std::u32string& e = t[row][d];
      if (e.empty() || window.substr(consumed).substr(0, e.size()) != e) continue;
      value += (d + 1) * kPlace[row];
      consumed += e.size();
      break;
    }
  }
  return value;
}

constexpr bool is_roman_letter(char32_t c) {
  return c == U'C' || c == U'D' || c == U'I' || c == U'L' || c == U'M' || c == U'V' || c == U'X';
}

constexpr std::size_t kLetterWindow = 15;
constexpr std::size_t kNumeralCharWindow = 12;

}  // namespace

void detail::append_decimal(std::string& out, std::uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// ---- generic reading and writing ----

std::size_t CharTableOrder::match_at(std::u32string_view text, std::size_t pos) {
  reset();
  if (pos >= text.size()) return 0;
  std::int32_t opening = -1;
  switch (text[pos]) {
    case U'(': opening = style_code(OrderStyle::Paren); break;
    case U'（': opening = style_code(OrderStyle::FullWidthParen); break;
    case U'[': opening = style_code(OrderStyle::Bracket); break;
    case U'［': opening = style_code(OrderStyle::FullWidthBracket); break;
    default: break;
  }
  const std::size_t symbol = opening >= 0 ? pos + 1 : pos;
  if (symbol >= text.size()) return 0;
  const std::int32_t last = parse_at(text, symbol);
  if (last < 0) return 0;
  const std::size_t after = static_cast<std::size_t>(last) + 1;
  if (after >= text.size()) {
    if (opening >= 0) return 0;  // unclosed
    style_ = style_code(OrderStyle::Bare);
    return after - pos;
  }
  const char32_t c = text[after];
  if (opening >= 0) {
    switch (c) {
      case U')': case U'）': case U']': case U'］': case U'.': case U'．':
        style_ = static_cast<std::uint8_t>(opening);
        return after + 1 - pos;
      default:
        return 0;
    }
  }
  switch (c) {
    case U'.': style_ = style_code(OrderStyle::Dot); return after + 1 - pos;
    case U'．': style_ = style_code(OrderStyle::FullWidthDot); return after + 1 - pos;
    case U')': style_ = style_code(OrderStyle::RightParen); return after + 1 - pos;
    case U'）': style_ = style_code(OrderStyle::FullWidthRightParen); return after + 1 - pos;
    default: style_ = style_code(OrderStyle::Bare); return after - pos;
  }
}

void CharTableOrder::format(std::string& out) const {
  if (is_valid())
    format_valid(out);
  else
    append_decimal(out, value_);
}

std::string CharTableOrder::to_text() const {
  std::string out;
  const bool known = style_ < kOpening.size();
  if (known && kOpening[style_] != 0) append_utf8(out, kOpening[style_]);
  format(out);
  if (known && kClosing[style_] != 0) append_utf8(out, kClosing[style_]);
  return out;
}

// ---- the kinds ----

std::int32_t IrohaKataOrder::parse_at(std::u32string_view text, std::size_t pos) {
  return parse_kana(text, pos, iroha_tables(), value_, width_);
}
void IrohaKataOrder::format_valid(std::string& out) const { format_kana(out, iroha_tables(), value_, width_); }

std::int32_t GojuonKataOrder::parse_at(std::u32string_view text, std::size_t pos) {
  return parse_kana(text, pos, gojuon_tables(), value_, width_);
}
void GojuonKataOrder::format_valid(std::string& out) const { format_kana(out, gojuon_tables(), value_, width_); }

std::int32_t AlphabetOrder::parse_at(std::u32string_view text, std::size_t pos) {
  const char32_t c = text[pos];
  struct Range {
    char32_t first;
    std::uint8_t width, letter_case;
  };
  static constexpr std::array<Range, 4> kRanges = {
      Range{U'A', 1, 0}, Range{U'a', 1, 1}, Range{0xFF21, 0, 0}, Range{0xFF41, 0, 1}};
  for (const Range& r : kRanges) {
    if (c >= r.first && c < r.first + 26) {
      value_ = c - r.first + 1;
      width_ = r.width;
      letter_case_ = r.letter_case;
      return static_cast<std::int32_t>(pos);
    }
  }
  return -1;
}

void AlphabetOrder::format_valid(std::string& out) const {
  const char32_t base = width_ == 1 ? U'A' : char32_t{0xFF21};
  append_utf8(out, base + (letter_case_ == 0 ? 0 : 0x20) + static_cast<char32_t>(value_ - 1));
}

std::int32_t RomanOrder::parse_at(std::u32string_view text, std::size_t pos) {
  const char32_t c = text[pos];
  std::uint8_t width;
  std::uint8_t letter_case;
  if (is_roman_letter(c)) {
    width = 1, letter_case = 0;
  } else if (c >= U'a' && is_roman_letter(c - 0x20)) {
    width = 1, letter_case = 1;
  } else if (c >= 0xFF21 && is_roman_letter(c - 0xFEE0)) {
    width = 0, letter_case = 0;
  } else if (c >= 0xFF41 && is_roman_letter(c - 0xFEE0 - 0x20)) {
    width = 0, letter_case = 1;
  } else if ((c >= 0x2160 && c <= 0x2169) || (c >= 0x216C && c <= 0x216F)) {
    width = 2, letter_case = 0;
  } else if ((c >= 0x2170 && c <= 0x2179) || (c >= 0x217C && c <= 0x217F)) {
    width = 2, letter_case = 1;
  } else {
    return -1;
  }
  std::size_t consumed = 0;
  std::uint64_t value;
  if (width == 2) {
    value = read_roman(text.substr(pos, kNumeralCharWindow), numeral_char_roman(letter_case == 1), consumed);
  } else {
    // Letters of any width and case: the window in half-width upper case. The
    // conversions keep one character per character for every letter a
    // numeral can hold, so the count read is a count of the text's characters.
    std::string window;
    text_util::append_chars(window, text.substr(pos, kLetterWindow));
    const std::u32string upper =
        text_util::decode_chars(platform::text::to_uppercase(text_util::to_half_width(window, false)));
    value = read_roman(upper, ascii_roman(), consumed);
  }
  if (value == 0) return -1;
  value_ = value;
  width_ = width;
  letter_case_ = letter_case;
  return static_cast<std::int32_t>(pos + consumed - 1);
}

void RomanOrder::format_valid(std::string& out) const {
  roman_numerals::write_roman(out, value_, width_, letter_case_);
}

namespace roman_numerals {

void write_roman(std::string& out, std::uint64_t value, std::uint8_t width, std::uint8_t letter_case) {
  if (value < 1 || value > 3999) {
    append_decimal(out, value);
    return;
  }
  const bool lower = letter_case != 0;
  char32_t shift = 0;  // from the ASCII upper-case letters
  if (width == 0) shift = 0xFEE0;
  if (lower) shift += 0x20;
  const RomanTable& t = (width == 0 || width == 1) ? ascii_roman() : numeral_char_roman(lower);
  const bool letters = width == 0 || width == 1;
  char digits[8];
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  const std::size_t n = static_cast<std::size_t>(r.ptr - digits);
  for (std::size_t i = 0; i < n; ++i) {
    const int d = digits[i] - '0';
    if (d == 0) continue;
    for (const char32_t c : t[n - 1 - i][static_cast<std::size_t>(d - 1)]) append_utf8(out, letters ? c + shift : c);
  }
}

}  // namespace roman_numerals

}  // namespace numerals::order_series
