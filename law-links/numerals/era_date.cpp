/*
 * Turns moments into era date numbers and finds the instants at which local days begin. The first
 * conversion passes the era table's dates through local_midnight and keeps the resulting instants
 * for the life of the process, so a later change of time zone does not move them.
 * to_era_date_number picks the era by instant, takes the calendar date at the moment's own offset
 * and has format_era_date_number join the parts.
 */
#include "law-links/numerals/era_date.hpp"

#include <charconv>
#include <ctime>
#include <optional>
#include <tuple>

namespace numerals::era_date {

namespace {

using std::chrono::sys_seconds;

std::tm local_tm(sys_seconds t) {
  const std::time_t tt = static_cast<std::time_t>(t.time_since_epoch().count());
  std::tm out{};
  localtime_r(&tt, &out);
  return out;
}

// Tuples compare year first, then month, then day, which is calendar order. The values stay in tm
// units (years since 1900, months from 0), so the other side must be built the same way.
auto date_of(const std::tm& t) { return std::make_tuple(t.tm_year, t.tm_mon, t.tm_mday); }

// Era digit, start instant and the local year of that instant, oldest first.
struct EraStart {
  std::string era_digit;
  sys_seconds start;
  int start_year;
};

// The whole text must be a number: a sign, a trailing letter or an empty text gives nothing.
std::optional<unsigned> digits(std::string_view s) {
  unsigned v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Entries whose start date is too short or not numeric are left out. The order is that of
// build_era_table, and to_era_date_number relies on it being oldest first.
const std::vector<EraStart>& era_starts() {
  static const std::vector<EraStart> table = [] {
    std::vector<EraStart> out;
    for (const auto& era : build_era_table()) {
      if (era.start_date.size() < 8) continue;
      const std::string_view ymd = era.start_date;
      const auto y = digits(ymd.substr(0, 4));
      const auto m = digits(ymd.substr(4, 2));
      const auto d = digits(ymd.substr(6, 2));
      if (!y || !m || !d) continue;
      const sys_seconds start = local_midnight(static_cast<int>(*y), *m, *d);
      out.push_back({era.era_digit, start, local_tm(start).tm_year + 1900});
    }
    return out;
  }();
  return table;
}

}  // namespace

std::vector<Era> build_era_table() {
  return {
      {"1", "明治", "明", "18681023", "明治,明,M"},
      {"2", "大正", "大", "19120730", "大正,大,T"},
      {"3", "昭和", "昭", "19261225", "昭和,昭,S"},
      {"4", "平成", "平", "19890108", "平成,平,H"},
      {"5", "令和", "令", "20190501", "令和,令,R"},
  };
}

Moment Moment::local(sys_seconds instant) {
  return {instant, std::chrono::seconds(local_tm(instant).tm_gmtoff)};
}

sys_seconds local_midnight(int year, unsigned month, unsigned day) {
  const auto wanted = std::make_tuple(year - 1900, static_cast<int>(month) - 1, static_cast<int>(day));
  auto on_or_after = [&](sys_seconds t) { return date_of(local_tm(t)) >= wanted; };

  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = static_cast<int>(month) - 1;
  t.tm_mday = static_cast<int>(day);
  // Lets mktime work out whether summer time applies on that day.
  t.tm_isdst = -1;
  const std::time_t guess = std::mktime(&t);
  // -1 is also a real instant, one second before the epoch; the search below then finds the answer
  // instead.
  if (guess != static_cast<std::time_t>(-1)) {
    const sys_seconds g{std::chrono::seconds(guess)};
    const std::tm at = local_tm(g);
    // The second before must fall on an earlier day. When clocks go back from 01:00 to 00:00 the
    // day has two midnights, and the later one is turned down here.
    if (date_of(at) == wanted && at.tm_hour == 0 && at.tm_min == 0 && at.tm_sec == 0 &&
        !on_or_after(g - std::chrono::seconds(1)))
      return g;
  }
  // Midnight is skipped (or repeated) by a clock change: the first instant
  // whose local date is the wanted day, searched around the day in UTC.
  const sys_seconds utc_day{std::chrono::sys_days{std::chrono::year{year} / std::chrono::month{month} /
                                                  std::chrono::day{day}}};
  sys_seconds lo = utc_day - std::chrono::hours(48);
  sys_seconds hi = utc_day + std::chrono::hours(48);
  // Binary search to the second: hi stays on an instant that has reached the wanted day, lo moves
  // past those that have not.
  while (lo < hi) {
    const sys_seconds mid = lo + (hi - lo) / 2;
    if (on_or_after(mid))
      hi = mid;
    else
      lo = mid + std::chrono::seconds(1);
  }
  return lo;
}

std::uint64_t format_era_date_number(std::string_view era_digit, std::uint32_t year, std::uint32_t month, std::uint32_t day) {
  std::string text(era_digit);
  for (const std::uint32_t v : {year, month, day}) {
    // Pads to two digits but never cuts, so year 100 of era 5 gives 5100 followed by month and
    // day.
    if (v < 10) text.push_back('0');
    text += std::to_string(v);
  }
  std::uint64_t out = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  // Covers an era digit that is not numeric and a number too large for 64 bits.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return 0;
  return out;
}

std::uint64_t to_era_date_number(const Moment& moment) {
  const auto& starts = era_starts();
  // Newest first, so the first era that has begun is the right one.
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
    if (it->start > moment.instant) continue;
    // floor matters before 1970, where the count is negative and truncation would give the
    // following day.
    const auto days = std::chrono::floor<std::chrono::days>(moment.instant + moment.utc_offset);
    const std::chrono::year_month_day ymd{days};
    // The first calendar year counts as 1: 2021 in 令和 is 2021 - 2019 + 1 = 3.
    const long long year = static_cast<int>(ymd.year()) - it->start_year + 1;
    return format_era_date_number(it->era_digit, year < 0 ? 0u : static_cast<std::uint32_t>(year),
                          static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  }
  return 0;
}

}  // namespace numerals::era_date
