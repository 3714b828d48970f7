// The five modern eras (明治 to 令和) and era date numbers: the era digit
// followed by the year within the era, the month and the day as two digits
// each (令和3年12月24日 is 5031224; 0 before 明治).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace numerals::era_date {

struct Era {
  std::string era_digit;   // "1" (明治) .. "5" (令和)
  std::string name;        // 明治
  std::string short_name;  // 明
  std::string start_date;   // first day, YYYYMMDD
  std::string aliases;     // forms naming the era in dates, joined by ","

  bool operator==(const Era&) const = default;
};

// A new copy of the era table, oldest era first.
std::vector<Era> build_era_table();

// A moment: an instant and the offset from UTC of the clock that reads it.
struct Moment {
  std::chrono::sys_seconds instant;
  std::chrono::seconds utc_offset{0};

  // The instant as the process's time zone reads it.
  static Moment local(std::chrono::sys_seconds instant);
};

// The era date number of a moment: the newest era that has begun by the
// instant, and the calendar date at the moment's own offset. 0 before 明治.
std::uint64_t to_era_date_number(const Moment& moment);
// Era digit, then year, month and day as at least two digits each, read as a
// number; 0 when that text is no number.
std::uint64_t format_era_date_number(std::string_view era_digit, std::uint32_t year, std::uint32_t month, std::uint32_t day);

// The first instant of a calendar day in the process's time zone: its local
// midnight, or the first instant after it when a clock change skips midnight.
std::chrono::sys_seconds local_midnight(int year, unsigned month, unsigned day);

}  // namespace numerals::era_date
