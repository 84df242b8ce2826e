#pragma once
// Proleptic Gregorian dates as day numbers (days since 1970-01-01), both
// ways, by Howard Hinnant's algorithms.
#include <cstdint>

namespace vennelcore::core {

struct CivilDate {
  std::int64_t year;
  unsigned month;  // 1 to 12
  unsigned day;    // 1 to 31
};

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d);
CivilDate civil_from_days(std::int64_t z);

}  // namespace vennelcore::core
