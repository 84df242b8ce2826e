#include "vennelcore/holidaycal/days.h"

#include "vennelcore/core/civil_date.h"

namespace vennelcore::holidaycal {

Day civil_day(std::int64_t y, unsigned m, unsigned d) { return core::days_from_civil(y, m, d); }

CivilDate civil_date(Day z) {
  const core::CivilDate c = core::civil_from_days(z);
  return {c.year, c.month, c.day};
}

int weekday(Day d) {
  // 1970-01-01 was a Thursday.
  const std::int64_t w = (d + 3) % 7;
  return static_cast<int>(w < 0 ? w + 7 : w);
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int day_of_year(Day d) { return static_cast<int>(d - civil_day(civil_date(d).year, 1, 1)) + 1; }

Day easter(std::int64_t y) {
  const std::int64_t g = y % 19;
  const std::int64_t c = y / 100;
  const std::int64_t h = (c - c / 4 - (8 * c + 13) / 25 + 19 * g + 15) % 30;
  const std::int64_t i = h - (h / 28) * (1 - (h / 28) * (29 / (h + 1)) * ((21 - g) / 11));
  const std::int64_t j = (y + y / 4 + i + 2 - c + c / 4) % 7;
  const std::int64_t p = i - j;
  const auto d = static_cast<unsigned>(1 + (p + 27 + (p + 6) / 40) % 31);
  const auto m = static_cast<unsigned>(3 + (p + 26) / 30);
  return civil_day(y, m, d);
}

Day nth_weekday(Day from, int wd, int n) {
  if (n > 0) {
    const int ahead = (wd - weekday(from) + 7) % 7;
    return from + ahead + 7 * (n - 1);
  }
  const int back = (weekday(from) - wd + 7) % 7;
  return from - back - 7 * (-n - 1);
}

}  // namespace vennelcore::holidaycal
