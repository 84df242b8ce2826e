#pragma once
// Calendar arithmetic of the holiday rules: proleptic Gregorian dates as
// day numbers (days since 1970-01-01), weekdays Monday 0 to Sunday 6, the
// Western Easter Sunday, and the weekday steps of the rule texts ("the third
// Monday of January", "the last Monday of May"), which count as a
// relative-delta weekday does: the day itself is the first match.
#include <cstdint>

namespace vennelcore::holidaycal {

using Day = std::int64_t;

inline constexpr int kMon = 0, kTue = 1, kWed = 2, kThu = 3, kFri = 4, kSat = 5, kSun = 6;

Day civil_day(std::int64_t year, unsigned month, unsigned day);

struct CivilDate {
  std::int64_t year;
  unsigned month;  // 1 to 12
  unsigned day;    // 1 to 31
};
CivilDate civil_date(Day d);

// Monday 0 ... Sunday 6.
int weekday(Day d);
// 1 for 1 January, up to 366.
int day_of_year(Day d);
bool is_leap(std::int64_t year);

// Easter Sunday by the Gregorian computus.
Day easter(std::int64_t year);

// n > 0: the n-th `wd` on or after `from`; n < 0: the |n|-th on or before it.
Day nth_weekday(Day from, int wd, int n);

}  // namespace vennelcore::holidaycal
