/*
 * Checks the parts of a law code, writes them as text and splits a written code into pieces.
 * to_text runs check first and gives nothing for a code that fails, so the limits in check are
 * what keep each number within its fixed width. The number type selects both the limits and the
 * layout, so the two switches must be changed together.
 */
#include "law-links/numerals/law_code.hpp"

#include <charconv>

#include "law-links/numerals/text_util.hpp"
#include "platform/text/ascii.hpp"

namespace numerals::law_code {

namespace {

// The five digits must stand in a row, anywhere in the text; any other character starts the count
// again.
bool has_five_digits(std::string_view s) {
  int run = 0;
  for (const char c : s) {
    run = (c >= '0' && c <= '9') ? run + 1 : 0;
    if (run == 5) return true;
  }
  return false;
}

// The decimal form of v, zero-padded to at least `width` digits.
void put(std::string& out, std::uint64_t v, std::size_t width) {
  // A 64-bit number has at most 20 digits, so the conversion cannot run out of room.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  const auto len = static_cast<std::size_t>(r.ptr - buf);
  if (len < width) out.append(width - len, '0');
  out.append(buf, len);
}

}  // namespace

// Returns 0 for a valid code, else the number of the first rule broken; later faults are not
// reported.
std::uint8_t LawCode::check() const {
  if (number_type == 0) return 1;
  if (era_date == 0) return 2;
  // Seven digits exactly, so that dividing by 10000 in to_text leaves the era digit and a
  // two-digit year.
  if (era_date < 1000000 || era_date > 9999999) return 3;
  if (kind_code.empty()) return 4;
  if (!has_five_digits(kind_code)) return 5;
  // Each limit applies only to a number that is present.
  auto above = [&](std::size_t i, std::uint32_t limit) { return i < numbers.size() && numbers[i] > limit; };
  switch (number_type) {
    case 2:
      if (above(0, 99999)) return 10;
      if (above(1, 99)) return 11;
      if (above(2, 99)) return 12;
      return 0;
    case 3:
      if (above(0, 9999)) return 13;
      // For this type the suffix is written as a letter, A to Z; elsewhere it is a single digit,
      // hence the limit of 10 below.
      if (suffix >= 26) return 9;
      return 0;
    case 4:
      if (above(0, 99)) return 14;
      if (above(1, 999)) return 15;
      // The third number gets two characters: 0 to 99 as digits, 100 to 359 as a letter and a
      // digit, ending at Z9.
      if (above(2, 359)) return 16;
      if (above(3, 9)) return 17;
      break;
    default:
      if (above(0, 9999)) return 6;
      if (above(1, 99)) return 7;
      if (above(2, 99)) return 8;
      break;
  }
  if (suffix >= 10) return 9;
  return 0;
}

std::optional<std::string> LawCode::to_text() const {
  if (check() != 0) return std::nullopt;
  // An absent number is written as zeros.
  auto number = [&](std::size_t i) { return i < numbers.size() ? numbers[i] : 0u; };
  std::string out = "H";
  // 5031224 gives 503, the era digit and the year.
  put(out, era_date / 10000, 0);
  out += kind_code;
  switch (number_type) {
    case 1:
      put(out, number(0), 4);
      if (branch) {
        out.push_back('0');
        put(out, number(1), 2);
        put(out, number(2), 2);
      }
      if (suffix != 0) out.push_back(static_cast<char>('0' + suffix));
      break;
    case 2:
      put(out, number(0), 5);
      put(out, number(1), 2);
      put(out, number(2), 2);
      out.push_back('A');
      break;
    case 3:
      // Without a number the month and day of the date take its place: 5031224 gives 1224.
      put(out, numbers.empty() ? era_date % 10000 : numbers[0], 4);
      out.push_back(static_cast<char>('A' + suffix));
      break;
    case 4: {
      put(out, number(0), 2);
      put(out, number(1), 3);
      const std::uint32_t third = number(2);
      if (third < 100) {
        put(out, third, 2);
      } else {
        // For 123 the letter is 'A' + 2 and the digit 3, which gives C3.
        out.push_back(static_cast<char>('A' + (third - 100) / 10));
        out.push_back(static_cast<char>('0' + third % 10));
      }
      // The fourth number and the suffix share one place, and the number wins.
      if (numbers.size() > 3)
        out.push_back(static_cast<char>('0' + numbers[3]));
      else if (suffix != 0)
        out.push_back(static_cast<char>('0' + suffix));
      break;
    }
    default:  // no number text for other types
      break;
  }
  return out;
}

// rest must not be the numbers member itself, because it is emptied before the copy.
void LawCode::set_numbers(std::uint32_t first, const std::vector<std::uint32_t>& rest) {
  numbers.clear();
  numbers.reserve(rest.size() + 1);
  numbers.push_back(first);
  numbers.insert(numbers.end(), rest.begin(), rest.end());
}

// Lengths are counted in characters, not bytes, after trimming. The result has 0, 1, 2 or 4
// pieces: a text of 4 to 8 characters gives two, and from 9 on the last piece is whatever follows
// the ninth character. The content of the pieces is not checked.
std::vector<std::string> split_law_code(std::string_view text) {
  const std::string_view t = platform::text::trim_ascii_white_space_except_vertical_tab(text);
  const std::size_t n = text_util::char_count(t);
  std::vector<std::string> parts;
  if (n < 2) return parts;
  parts.push_back(text_util::substring_string(t, 1, 2));
  if (n >= 4) parts.push_back(text_util::substring_string(t, 2, 4));
  if (n >= 9) {
    parts.push_back(text_util::substring_string(t, 4, 9));
    parts.push_back(text_util::substring_from(t, 9));
  }
  return parts;
}

}  // namespace numerals::law_code
