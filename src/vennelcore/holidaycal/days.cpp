#include "vennelcore/holidaycal/days.h"

namespace vennelcore::holidaycal {

// Howard Hinnant's days-from-civil and civil-from-days.
Day civil_day(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

CivilDate civil_date(Day z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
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
