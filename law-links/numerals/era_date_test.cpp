// Run under pinned time zones (see CMakeLists.txt): era starts are local
// midnights of the process's zone, so most cases are stated in local time
// and hold in every zone.
#include "law-links/numerals/era_date.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace numerals::era_date {
namespace {

using namespace std::chrono;

// An unset TZ and an empty one both give "", and tests that need a known zone are then skipped.
std::string zone() {
  const char* tz = std::getenv("TZ");
  return tz ? tz : "";
}

// The hours are added as elapsed time, so the clock reads hour:minute only if it does not change
// between midnight and then.
Moment local_at(int y, unsigned m, unsigned d, int hour = 0, int minute = 0) {
  return Moment::local(local_midnight(y, m, d) + hours(hour) + minutes(minute));
}

TEST(EraTable, HoldsTheFiveEras) {
  const std::vector<Era> want = {
      {"1", "明治", "明", "18681023", "明治,明,M"}, {"2", "大正", "大", "19120730", "大正,大,T"},
      {"3", "昭和", "昭", "19261225", "昭和,昭,S"}, {"4", "平成", "平", "19890108", "平成,平,H"},
      {"5", "令和", "令", "20190501", "令和,令,R"},
  };
  auto table = build_era_table();
  EXPECT_EQ(table, want);
  table[0].name = "changed";
  EXPECT_EQ(build_era_table(), want);  // every caller gets its own copy
}

// Puts moments on both sides of the era starts. The year in the era follows the calendar, not the
// anniversary: 1 January 1869 is already 明治 2, ten weeks after the start. 7 January 1989 is 昭和
// 1989 - 1926 + 1 = 64, and the next day is 平成 1.
TEST(EraDate, LocalDaysAroundEraStarts) {
  struct Case {
    int y;
    unsigned m, d;
    int hour, minute;
    std::uint64_t want;
  };
  for (const auto& c : std::vector<Case>{
           {1989, 1, 8, 0, 0, 4010108},
           {1989, 1, 7, 23, 59, 3640107},
           {2019, 5, 1, 0, 0, 5010501},
           {2019, 4, 30, 12, 0, 4310430},
           {2019, 4, 30, 23, 59, 4310430},
           {2019, 12, 31, 0, 0, 5011231},
           {2020, 1, 1, 0, 0, 5020101},
           {2021, 12, 24, 18, 30, 5031224},
           {1912, 7, 30, 0, 0, 2010730},
           {1912, 7, 29, 0, 0, 1450729},
           {1926, 12, 25, 0, 0, 3011225},
           {1926, 12, 24, 23, 59, 2151224},
           {1868, 10, 22, 0, 0, 0},
           {1868, 10, 22, 23, 59, 0},
           {1868, 10, 23, 0, 0, 1011023},
           {1869, 1, 1, 0, 0, 1020101},
           {2118, 1, 1, 0, 0, 51000101},
       })
    EXPECT_EQ(to_era_date_number(local_at(c.y, c.m, c.d, c.hour, c.minute)), c.want)
        << zone() << " " << c.y << "-" << c.m << "-" << c.d << " " << c.hour << ":" << c.minute;
}

TEST(EraDate, OneSecondBeforeAnEraStartsIsTheOldEra) {
  const auto start = local_midnight(2019, 5, 1);
  // The start instant itself belongs to the new era, so a single second separates the two results.
  EXPECT_EQ(to_era_date_number(Moment::local(start - seconds(1))), 4310430u);
  EXPECT_EQ(to_era_date_number(Moment::local(start)), 5010501u);
}

TEST(EraDate, ErasAreComparedAsInstantsAndDatedAtTheMomentsOffset) {
  // 2019-04-30T15:00Z read at +09:00 is 1 May: 令和 has begun by then only
  // where its start is Tokyo's midnight.
  const Moment m{sys_days{2019y / April / 30} + hours(15), hours(9)};
  // Here 令和 starts at 15:00Z on 30 April, which is exactly m, and a start equal to the instant
  // counts as begun.
  if (zone() == "Asia/Tokyo") {
    EXPECT_EQ(to_era_date_number(m), 5010501u);
    EXPECT_EQ(to_era_date_number(Moment::local(sys_days{1989y / January / 7} + hours(15))), 4010108u);
  } else if (zone() == "UTC") {
    // The start lies nine hours after m in this zone, so the era is still 平成 (year 31), while the
    // offset of m already makes the date 1 May.
    EXPECT_EQ(to_era_date_number(m), 4310501u);
    // Moment::local takes the offset of the zone, here 0, so the same instant is dated 7 January
    // and not the 8th.
    EXPECT_EQ(to_era_date_number(Moment::local(sys_days{1989y / January / 7} + hours(15))), 3640107u);
  } else {
    GTEST_SKIP() << "zone " << zone();
  }
}

TEST(EraDate, LocalMomentCarriesTheZoneOffset) {
  const auto t = sys_days{2020y / June / 1} + hours(12);
  // The expected offset has to be written out for each zone, so only the two with a known answer
  // are checked.
  if (zone() == "Asia/Tokyo")
    EXPECT_EQ(Moment::local(t).utc_offset, hours(9));
  else if (zone() == "UTC")
    EXPECT_EQ(Moment::local(t).utc_offset, seconds(0));
  else
    GTEST_SKIP() << "zone " << zone();
}

TEST(EraDate, FormatEraDateNumber) {
  struct Case {
    const char* digit;
    std::uint32_t y, m, d;
    std::uint64_t want;
  };
  // An empty era digit leaves "031224", whose leading zero vanishes in the number. The last row
  // shows that a long year is kept whole: one digit, eight, two and two make thirteen nines.
  for (const auto& c : std::vector<Case>{{"5", 3, 12, 24, 5031224},
                                         {"4", 1, 1, 8, 4010108},
                                         {"5", 100, 1, 1, 51000101},
                                         {"", 3, 12, 24, 31224},
                                         {"x", 1, 1, 1, 0},
                                         {"9", 99999999, 99, 99, 9999999999999}})
    EXPECT_EQ(format_era_date_number(c.digit, c.y, c.m, c.d), c.want) << c.digit;
}

// A day whose midnight a clock change skips starts at its first instant.
// Sao Paulo moved from -03:00 to -02:00 at 00:00 on 4 November 2018.
TEST(LocalMidnight, SkippedMidnightIsTheFirstInstantOfTheDay) {
  // The zone belongs to the whole process, so it is put back before the checks. Only
  // local_midnight runs under the borrowed zone; it does not touch the stored era starts, which
  // would otherwise keep this zone's midnights for later tests.
  const std::string saved = zone();
  setenv("TZ", "America/Sao_Paulo", 1);
  tzset();
  const auto first = local_midnight(2018, 11, 4);
  const auto before = local_midnight(2018, 11, 3);
  if (saved.empty())
    unsetenv("TZ");
  else
    setenv("TZ", saved.c_str(), 1);
  // Makes the C library take up the restored zone.
  tzset();
  // At 03:00Z the clock jumps from 00:00 to 01:00, so the day's first instant reads 01:00 at
  // -02:00. The day before has an ordinary midnight at -03:00, which is 03:00Z too.
  EXPECT_EQ(first, sys_days{2018y / November / 4} + hours(3));
  EXPECT_EQ(before, sys_days{2018y / November / 3} + hours(3));
}

TEST(LocalMidnight, OrdinaryDaysInTheZone) {
  // Tokyo is nine hours ahead of UTC, so its midnight falls at 15:00Z on the previous day.
  if (zone() == "Asia/Tokyo")
    EXPECT_EQ(local_midnight(2019, 5, 1), sys_days{2019y / April / 30} + hours(15));
  else if (zone() == "UTC")
    EXPECT_EQ(local_midnight(2019, 5, 1), sys_days{2019y / May / 1});
  else
    GTEST_SKIP() << "zone " << zone();
}

}  // namespace
}  // namespace numerals::era_date
