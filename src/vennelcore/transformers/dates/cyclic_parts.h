#pragma once
// Cyclic date parts: each places one calendar part of a series of date-times
// on the circle of that part's cycle (hour 23 next to hour 0, December next
// to January), one (x, y) pair per stamp; a missing stamp gives (NaN, NaN).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vennelcore/transformers/dates/date_parts.h"
#include "vennelcore/transformers/dates/polar.h"

namespace vennelcore::transformers {

inline constexpr double days_per_year = 365.25;

// The cycles' circumferences.
inline constexpr double kHourInDay = 24;
inline constexpr double kMinuteInHour = 60;
inline constexpr double kSecondInMinute = 60;
inline constexpr double kDayInMonth = days_per_year / 12;
inline constexpr double kDayInYear = days_per_year;
inline constexpr double kQuarterInYear = 4;
inline constexpr double kMonthInYear = 12;
inline constexpr double kWeekInYear = days_per_year / 7;
inline constexpr double kWeekdayInWeek = 7;

// One embedding per cycle, shared by every call; they hold no changing state.
inline constexpr PolarEmbedding hour_in_day{kHourInDay};
inline constexpr PolarEmbedding minute_in_hour{kMinuteInHour};
// The seconds cycle; no cyclic function reads it.
inline constexpr PolarEmbedding second_in_minute{kSecondInMinute};
inline constexpr PolarEmbedding day_in_month{kDayInMonth};
inline constexpr PolarEmbedding day_in_year{kDayInYear};
inline constexpr PolarEmbedding quarter_in_year{kQuarterInYear};
inline constexpr PolarEmbedding month_in_year{kMonthInYear};
inline constexpr PolarEmbedding week_in_year{kWeekInYear};
inline constexpr PolarEmbedding weekday_in_week{kWeekdayInWeek};

using CyclicPoints = std::vector<std::pair<double, double>>;

// One cyclic function: its name ("get_" and the cycle's name, which callers
// build feature names from), the date part it reads and its cycle.
struct CyclicPartFunction {
  std::string_view name;
  std::string_view date_part;  // a date-part function's name
  const PolarEmbedding* embedding;

  // The cyclic-part name: the name without "get_".
  std::string_view part_name() const { return name.substr(4); }
  CyclicPoints operator()(std::span<const std::optional<std::int64_t>> x) const;
};

// The eight functions in their default order: hour in day, minute in hour,
// day in month, day in year, quarter in year, month in year, week in year,
// weekday in week.
std::span<const CyclicPartFunction> cyclic_part_functions();
// nullptr for a name that is none of the eight.
const CyclicPartFunction* find_cyclic_part(std::string_view name);

CyclicPoints get_hour_in_day(std::span<const std::optional<std::int64_t>> x);
CyclicPoints get_minute_in_hour(std::span<const std::optional<std::int64_t>> x);
CyclicPoints get_day_in_month(std::span<const std::optional<std::int64_t>> x);
CyclicPoints get_day_in_year(std::span<const std::optional<std::int64_t>> x);
CyclicPoints get_quarter_in_year(std::span<const std::optional<std::int64_t>> x);
CyclicPoints get_month_in_year(std::span<const std::optional<std::int64_t>> x);
CyclicPoints get_week_in_year(std::span<const std::optional<std::int64_t>> x);
CyclicPoints get_weekday_in_week(std::span<const std::optional<std::int64_t>> x);

}  // namespace vennelcore::transformers
