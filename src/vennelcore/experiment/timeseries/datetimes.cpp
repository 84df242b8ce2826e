/*
 * Turns column values into optional nanosecond counts and breaks such counts into calendar fields
 * or text. Days are split off by floor division throughout, so the time of day stays non-negative
 * for moments before 1970 as well. The week number and both text forms build on that split.
 */
#include "vennelcore/experiment/timeseries/datetimes.h"

#include <cmath>

#include <fmt/format.h>

#include "vennelcore/core/civil_date.h"
#include "vennelcore/core/floor_div.h"
#include "vennelcore/utils/date_parse.h"

namespace vennelcore::experiment {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr std::int64_t kNsPerDay = 86'400 * kNsPerSecond;

struct Civil {
  std::int64_t y;
  int m, d;
};

// Proleptic Gregorian date of a day count since 1970-01-01.
Civil civil_from_days(std::int64_t z) {
  const core::CivilDate c = core::civil_from_days(z);
  return {c.year, static_cast<int>(c.month), static_cast<int>(c.day)};
}

// Monday = 1 ... Sunday = 7.
int iso_weekday(std::int64_t days) {
  // The remainder of a negative day count can be as low as -6, so 7 is added before the final
  // modulo. Day 0 gives 3, hence weekday 4, and day -1 gives weekday 3.
  const std::int64_t w = (days % 7 + 7 + 3) % 7;  // 1970-01-01 was a Thursday
  return static_cast<int>(w) + 1;
}

int iso_weeks_in_year(std::int64_t y) {
  const auto jan1 = utils::days_from_civil(y, 1, 1);
  const int wd = iso_weekday(jan1);
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // A year has 53 ISO weeks when it starts on a Thursday, or on a Wednesday in a leap year, as
  // 2020 did.
  return (wd == 4 || (leap && wd == 3)) ? 53 : 52;
}

}  // namespace

Timestamps column_timestamps(const framekit::Column& c, const std::optional<std::string>& format) {
  const std::size_t n = c.nrows();
  Timestamps out(n);
  switch (c.ltype()) {
    case framekit::LType::str: {
      std::vector<std::optional<std::string>> text(n);
      for (std::size_t i = 0; i < n; ++i)
        if (!c.is_na(i)) text[i] = std::string(c.str(i));
      return utils::to_datetime_fast(text, format);
    }
    case framekit::LType::time:
      // The stored integers are scaled by a million to reach nanoseconds; missing rows keep their
      // empty entry.
      for (std::size_t i = 0; i < n; ++i)
        if (!c.is_na(i)) out[i] = c.get(i).as_int() * 1'000'000;
      return out;
    default:
      for (std::size_t i = 0; i < n; ++i) {
        if (c.is_na(i)) continue;
        const auto v = c.get(i);
        // Real values lose their fraction towards zero.
        out[i] = v.is_real() ? static_cast<std::int64_t>(v.as_double()) : v.as_int();
      }
      return out;
  }
}

CalendarFields calendar_fields(std::int64_t ns) {
  // For ns = -1 this gives day -1 and a rest of one nanosecond less than a day, which reads as
  // 1969-12-31 23:59:59.
  const std::int64_t days = core::floor_div(ns, kNsPerDay);
  const std::int64_t rest = ns - days * kNsPerDay;
  const Civil c = civil_from_days(days);
  CalendarFields f;
  f.year = c.y;
  f.month = c.m;
  f.day = c.d;
  const std::int64_t secs = rest / kNsPerSecond;
  f.hour = static_cast<int>(secs / 3600);
  f.minute = static_cast<int>(secs / 60 % 60);
  f.second = static_cast<int>(secs % 60);
  f.nanosecond = static_cast<int>(rest % 1000);
  f.quarter = (c.m - 1) / 3 + 1;
  const std::int64_t doy = days - utils::days_from_civil(c.y, 1, 1) + 1;
  const int wd = iso_weekday(days);
  // A result of 0 belongs to the last week of the previous year, and one past the year's count is
  // week 1 of the next. Friday 2021-01-01 gives (1 - 5 + 10) / 7 = 0, so week 53 of 2020; Monday
  // 2024-12-30 gives (365 - 1 + 10) / 7 = 53, but 2024 has 52 weeks, so week 1.
  int week = static_cast<int>((doy - wd + 10) / 7);
  if (week < 1)
    week = iso_weeks_in_year(c.y - 1);
  else if (week > iso_weeks_in_year(c.y))
    week = 1;
  f.week = week;
  return f;
}

std::string timestamp_text(std::int64_t ns) {
  const auto f = calendar_fields(ns);
  std::string s = fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", f.year, f.month, f.day, f.hour, f.minute,
                              f.second);
  const std::int64_t frac = ns - core::floor_div(ns, kNsPerSecond) * kNsPerSecond;
  if (frac != 0) s += fmt::format(".{:09d}", frac);
  return s;
}

std::string duration_text(std::int64_t ns) {
  // The sign sits in the day count alone: minus one second prints as "-1 days 23:59:59".
  const std::int64_t days = core::floor_div(ns, kNsPerDay);
  const std::int64_t rest = ns - days * kNsPerDay;
  const std::int64_t secs = rest / kNsPerSecond;
  std::string s = fmt::format("{} days {:02d}:{:02d}:{:02d}", days, secs / 3600, secs / 60 % 60, secs % 60);
  if (rest % kNsPerSecond != 0) s += fmt::format(".{:09d}", rest % kNsPerSecond);
  return s;
}

}  // namespace vennelcore::experiment
