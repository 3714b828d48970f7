/*
 * Writes numbers in ASCII, full-width or kanji notation, alone or in place of the numerals found
 * in a text. The text functions take matches from the matcher, copy the bytes between them and
 * hand each value and fraction to one formatter. That formatter turns the value into ASCII decimal
 * digits first, and each layout is then cut from this string, in groups of three or four. The
 * single-character converters stand apart from this path.
 */
#include "law-links/numerals/number_format.hpp"

#include <array>
#include <charconv>

#include "law-links/numerals/text_util.hpp"
#include "platform/text/utf8.hpp"

namespace numerals::number_format {

namespace {

using platform::text::append_utf8;
using number_matcher::digit_value;

constexpr std::array<char32_t, 10> kKanjiDigits = {0x3007, 0x4E00, 0x4E8C, 0x4E09, 0x56DB,
                                                   0x4E94, 0x516D, 0x4E03, 0x516B, 0x4E5D};
// 万 億 兆 京 垓 禾 穣 溝 澗 正 載 極: the unit of the group of four digits
// above the lowest, and so on.
constexpr std::array<char32_t, 12> kMyriadUnits = {0x4E07, 0x5104, 0x5146, 0x4EAC, 0x5793, 0x79BE,
                                                   0x7A63, 0x6E9D, 0x6F97, 0x6B63, 0x8F09, 0x6975};
constexpr char32_t kTen = 0x5341, kHundred = 0x767E, kThousand = 0x5343;  // 十 百 千
constexpr char32_t kZero = 0x96F6;                                  // 零

enum class Kind { Ascii, FullWidth, Kanji };

// The digit must be 0 to 9, because the kanji table is indexed without a range check.
char32_t digit_in(Kind kind, int d) {
  switch (kind) {
    case Kind::Ascii: return U'0' + static_cast<char32_t>(d);
    case Kind::FullWidth: return 0xFF10 + static_cast<char32_t>(d);
    case Kind::Kanji: break;
  }
  return kKanjiDigits[static_cast<std::size_t>(d)];
}

void put_digits(std::string& out, Kind kind, std::string_view ascii) {
  for (const char c : ascii) append_utf8(out, digit_in(kind, c - '0'));
}

// Group 0 is the lowest and has no unit. A 64-bit value has at most 19 digits, so the group index
// here stays at 4 or below.
void put_myriad_unit(std::string& out, std::size_t group) {
  if (group > 0) append_utf8(out, kMyriadUnits[group - 1]);
}

// 千百十 and the ones of a group of four digits; 一 is left out before a unit.
void put_kanji_group(std::string& out, std::string_view four) {
  // The 0 stands for the ones place, which has no unit; there a 1 must be written. So 1001 gives
  // 千一: the first 1 is dropped before 千, the last is kept.
  static constexpr std::array<char32_t, 4> units = {kThousand, kHundred, kTen, 0};
  for (std::size_t i = 0; i < 4; ++i) {
    const int d = four[i] - '0';
    if (d == 0) continue;
    if (d != 1 || units[i] == 0) append_utf8(out, kKanjiDigits[static_cast<std::size_t>(d)]);
    if (units[i] != 0) append_utf8(out, units[i]);
  }
}

}  // namespace

char32_t to_kanji_digit(char32_t c, bool comma) {
  if (comma && c == U',') return 0xFF0C;
  if ((c >= U'0' && c <= U'9') || (c >= 0xFF10 && c <= 0xFF19)) return kKanjiDigits[static_cast<std::size_t>(digit_value(c))];
  return c;
}

char32_t to_full_width_digit(char32_t c, bool comma) {
  if (comma && c == U',') return 0xFF0C;
  if ((c >= U'0' && c <= U'9') || number_matcher::digit_type(c) == number_matcher::DigitType::Kanji)
    return 0xFF10 + static_cast<char32_t>(digit_value(c));
  return c;
}

// A value of -1 marks a character that is no digit, and it is passed through.
char32_t to_ascii_digit(char32_t c) {
  const int d = digit_value(c);
  return d >= 0 ? U'0' + static_cast<char32_t>(d) : c;
}

// The switch depends on the numeric order of NumberNotation: 0 to 3 ASCII, 4 to 7 full-width, 8 to
// 12 kanji. Reordering the enumerators would change the output without a compile error.
void format_number(std::string& out, std::int64_t value, NumberNotation mode, std::optional<std::string_view> fraction) {
  // Returning here drops the fraction as well.
  if (value < 0) return;
  auto m = static_cast<unsigned>(mode);
  if (m > 12) m = 0;
  const Kind kind = m <= 3 ? Kind::Ascii : m <= 7 ? Kind::FullWidth : Kind::Kanji;
  // Large enough for the 19 digits of the largest value, so the conversion cannot run out of room.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  const std::string_view digits(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t n = digits.size();

  // Fraction digits are converted one by one, without units or grouping, so leading zeros survive.
  // Kanji shares the full-width point.
  auto put_fraction = [&] {
    if (!fraction) return;
    append_utf8(out, kind == Kind::Ascii ? U'.' : char32_t{0xFF0E});
    for (std::size_t i = 0; i < fraction->size();) {
      const auto c = text_util::char_at(*fraction, i);
      const int d = digit_value(c.cp);
      if (d >= 0)
        append_utf8(out, digit_in(kind, d));
      else
        out.append(fraction->substr(i, c.len));
      i += c.len;
    }
  };

  switch (m) {
    case 0: case 4: case 9:  // plain digits
      put_digits(out, kind, digits);
      break;
    case 1: case 5: case 10:  // grouped by three
      for (std::size_t i = 0; i < n; ++i) {
        // A comma goes where the digits still to come are a multiple of three: with n = 8, before
        // i = 2 and i = 5, giving 12,345,678.
        if (i > 0 && (n - i) % 3 == 0) append_utf8(out, m == 1 ? U',' : char32_t{0xFF0C});
        append_utf8(out, digit_in(kind, digits[i] - '0'));
      }
      break;
    case 8: {  // kanji numeral
      // Zero needs its own branch, as the loop below skips "0000" and would write nothing.
      if (value == 0) {
        append_utf8(out, fraction ? kKanjiDigits[0] : kZero);
        break;
      }
      const std::size_t groups = (n + 3) / 4;
      // Zeros in front make each group four digits long: 11000 becomes "0001" and "1000", written
      // 一万千.
      std::string padded(groups * 4 - n, '0');
      padded.append(digits);
      for (std::size_t g = 0; g < groups; ++g) {
        const std::string_view four = std::string_view(padded).substr(g * 4, 4);
        // Skipping the group also skips its unit, so 100000001 gives 一億一 without 万.
        if (four == "0000") continue;
        put_kanji_group(out, four);
        put_myriad_unit(out, groups - 1 - g);
      }
      break;
    }
    default: {  // myriad forms 2, 3, 6, 7, 11, 12
      const std::size_t k = n - 1;  // zeros after the first digit, when all are zeros
      // Short form for one digit followed by zeros, when the zeros end on a hundred or thousand
      // place. 3000000 has k = 6: 6 % 4 = 2 gives 百 and 6 / 4 = 1 gives 万, so 3百万. 300000 has k =
      // 5 and falls through to 30万.
      if ((m == 3 || m == 7 || m == 12) && digits[0] != '0' && digits.find_first_not_of('0', 1) == std::string_view::npos &&
          (k % 4 == 2 || k % 4 == 3)) {
        append_utf8(out, digit_in(kind, digits[0] - '0'));
        append_utf8(out, k % 4 == 2 ? kHundred : kThousand);
        put_myriad_unit(out, k / 4);
        break;
      }
      if (value == 0) {
        append_utf8(out, digit_in(kind, 0));
        break;
      }
      const std::size_t groups = (n + 3) / 4;
      // Between 1 and 4. For 105000000, n = 9 gives three groups and a head of 1: "1", "0500",
      // "0000", written 1億500万.
      const std::size_t head = n - (groups - 1) * 4;  // digits of the highest group
      for (std::size_t g = 0; g < groups; ++g) {
        std::string_view group = g == 0 ? digits.substr(0, head) : digits.substr(head + (g - 1) * 4, 4);
        const auto nz = group.find_first_not_of('0');
        if (nz == std::string_view::npos) continue;
        put_digits(out, kind, group.substr(nz));
        put_myriad_unit(out, groups - 1 - g);
      }
      break;
    }
  }
  put_fraction();
}

std::string format_numbers(std::string_view text, NumberNotation mode) {
  const auto matches = number_matcher::find_numbers(text, true);
  if (!matches) return std::string(text);
  std::string out;
  out.reserve(text.size() * 2);
  std::size_t copied = 0;
  // Matches come in text order without overlap, so one byte offset is enough to copy the gaps. A
  // match with a negative value writes nothing, and its numeral disappears from the result.
  for (const auto& m : *matches) {
    out.append(text.substr(copied, m.byte_start - copied));
    format_number(out, m.value, mode, m.fraction ? std::optional<std::string_view>(*m.fraction) : std::nullopt);
    copied = m.byte_start + m.byte_len;
  }
  out.append(text.substr(copied));
  return out;
}

// Spaces must go before the matching, so that digits parted by a space are read as one number: "1
// 2" becomes 12.
std::string format_numbers_compact(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = text_util::char_at(text, i);
    if (c.cp != U' ' && c.cp != 0x3000) compact.append(text.substr(i, c.len));
    i += c.len;
  }
  if (compact.empty()) return compact;
  return format_numbers(compact, NumberNotation::AsciiDigits);
}

}  // namespace numerals::number_format
