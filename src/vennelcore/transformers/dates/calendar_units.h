#pragma once
// Calendar units of a time series: months, quarters or years, each marked
// by one anchor instant (the same day of the month, the last weekday or the
// first weekday of the month, at the first training time's time of day),
// however many days the unit has.
//
// A series counts in calendar units when its period is about a month, a
// quarter or a year and most of its times lie within a few days of the
// anchors, each in a unit of its own: month starts and ends, the 15th of
// each month, the last trading day of each month, and such a series with a
// stamp or two a few days off. A fixed step that merely lasts about a month
// or a quarter (4 or 13 weeks) drifts away from any anchor, or steps by one
// constant number of days, which calendar months and quarters never do, and
// keeps its fixed step. Several series (time groups) count in calendar units
// when each of them does on the same anchors: a stamp a few days off in one
// series shares its unit with the other series' stamp on the anchor.
//
// Times are int64 nanoseconds since 1970-01-01 (no time zone).
#include <cstdint>
#include <optional>
#include <span>

namespace vennelcore::transformers {

enum class CalendarAnchor : std::int32_t {
  day_of_month = 0,  // `day`, or the month's last day when it is shorter
  last_weekday = 1,  // the month's last Monday to Friday
  first_weekday = 2,  // the month's first Monday to Friday
};

struct CalendarUnits {
  std::int64_t months = 0;  // per unit: 1, 3 or 12
  CalendarAnchor anchor = CalendarAnchor::day_of_month;
  std::int32_t day = 1;  // of the month, for day_of_month
  std::int64_t time_of_day = 0;  // nanoseconds after midnight
  std::int64_t first_month = 0;  // year x 12 + month - 1 of unit 0's anchor

  // The anchor of unit k; unit 0 holds the first training time.
  std::int64_t anchor_ns(std::int64_t k) const;
  // The unit whose anchor lies nearest t (the earlier one on a tie).
  std::int64_t unit_of(std::int64_t t) const;
};

// The calendar months one unit of this period could span: 1, 3 or 12 for a
// period of 28-31, 89-92 or 365-366 days, else 0.
std::int64_t calendar_months_of_period(double period_ns);

// The calendar units of these times (any order, repeats allowed, at least
// two distinct), when they count in them (see above); none otherwise.
// `series`, when given, holds one series code per time (any integers).
std::optional<CalendarUnits> calendar_units_of_times(double period_ns, std::span<const std::int64_t> times,
                                                     std::span<const std::int64_t> series = {});

// Units as earlier fits laid them: `months` per unit from the month of `ts`,
// on its day of the month (the month's last day when it is shorter).
CalendarUnits calendar_units_from_first_time(std::int64_t months, std::int64_t ts);

// year x 12 + month - 1 of a time, and the first instant of such a month.
std::int64_t month_index_of_ns(std::int64_t ns);
std::int64_t month_start_ns(std::int64_t month_index);
// Monday 0 ... Sunday 6 of a time.
int weekday_of_ns(std::int64_t ns);

}  // namespace vennelcore::transformers
