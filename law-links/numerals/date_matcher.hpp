// Finds the dates of a Japanese text (‹令和３年１２月１日›, ‹平成元年›,
// ‹2019年5月›) together with every other numeral, as one list of tokens in
// text order. A date is a year numeral (or 元 after an era name) before 年,
// with an optional era name before it, then optionally a month (1-12) before
// 月 and, after a month, a day (1-31) before 日; blanks (space, line feed,
// carriage return, U+3000; not tab) may stand between the parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "law-links/numerals/number_matcher.hpp"

namespace numerals::date_matcher {

using number_matcher::NumberMatch;
using number_matcher::NumberNotation;

// A numeral (precision 0) or a date.
struct DateToken {
  std::string era_text;    // dates: era name and blanks up to the year
  std::string year_text;   // dates: year numeral (or 元) through 年
  std::string month_text;  // dates with a month: month numeral through 月
  std::string day_text;    // dates with a day: day numeral through 日
  std::optional<std::string> fraction;  // numerals: as the numeral matcher gives it
  // Numerals: the value. Dates: the date number, era digit × 1000000 (when an
  // era was named) + year × 10000 + month × 100 + day (missing parts 0),
  // saturating at the ends of the 64-bit range.
  std::int64_t value = 0;
  std::size_t char_start = 0;
  std::size_t byte_start = 0;
  std::size_t char_len = 0;
  std::size_t byte_len = 0;
  // The notation of the numeral, or of a date's year numeral; KanjiNumerals for 元.
  NumberNotation kind = NumberNotation::AsciiDigits;
  std::int64_t year = 0;    // era year or western year as written; 0 for numerals
  std::int64_t month = -1;  // -1 when absent
  std::int64_t day = -1;
  std::int32_t era_digit = 0;  // 0 when no era was named
  std::uint8_t precision = 0;  // 0 numeral, 1 year, 2 year and month, 3 full date

  static DateToken from_number(const NumberMatch& m);
  // The era date number of a date as the start (missing month and day 0) or
  // the end (missing parts 99) of a range; -1 for a numeral, a date before
  // 明治 or an era year above 100 (or below 0).
  std::int64_t to_era_date_number(bool as_start) const;

  bool operator==(const DateToken&) const = default;
};

struct DateEra {
  std::string name;
  std::string short_name;
  std::vector<std::string> aliases;  // forms naming the era, tried in order
  std::int64_t start_year = 0;
  std::int64_t start_month = 0;
  std::int64_t start_day = 0;
  std::int32_t era_digit = 0;
};

// The five eras, newest first; built once.
const std::vector<DateEra>& era_table();

// The numerals and dates of the text in order of position; none when the
// text holds neither.
std::optional<std::vector<DateToken>> find_dates(std::string_view text);

}  // namespace numerals::date_matcher
