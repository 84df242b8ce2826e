/*
 * Splits nanosecond stamps into calendar fields and hands out single fields as doubles. The
 * arithmetic for one stamp sits in calendar_parts, and a constant table of small functions reads
 * one field each from its result. Over a series, apply_date_part joins the two, either splitting
 * each present stamp itself or reading fields split beforehand, so that several parts can share
 * one pass. Outputs keep the length and order of the stamps.
 */
#include "vennelcore/transformers/dates/date_parts.h"
#include "vennelcore/core/floor_div.h"

#include <chrono>
#include <limits>

namespace vennelcore::transformers {
namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

// Floor division, so that stamps before 1970 fall on the right day.
constexpr std::int64_t days_of(const std::chrono::year_month_day& ymd) {
  return std::chrono::sys_days(ymd).time_since_epoch().count();
}

std::chrono::year_month_day civil(std::int64_t days) {
  return std::chrono::year_month_day(std::chrono::sys_days(std::chrono::days(days)));
}

int weekday_monday0(std::int64_t days) {
  // iso_encoding: Monday 1 ... Sunday 7.
  return static_cast<int>(
             std::chrono::weekday(std::chrono::sys_days(std::chrono::days(days))).iso_encoding()) -
         1;
}

// Lambdas without captures convert to the plain function pointers the struct holds. The quarter
// comes from integer division of a zero-based month: November gives (11 - 1) / 3 + 1 = 4.
constexpr DatePartFunction kDatePartFunctions[] = {
    {.name = "get_year", .part = [](const CalendarParts& c) { return static_cast<double>(c.year); }},
    {.name = "get_quarter",
     .part = [](const CalendarParts& c) { return static_cast<double>((c.month - 1) / 3 + 1); }},
    {.name = "get_month", .part = [](const CalendarParts& c) { return static_cast<double>(c.month); }},
    {.name = "get_week", .part = [](const CalendarParts& c) { return static_cast<double>(c.week); }},
    {.name = "get_weekday", .part = [](const CalendarParts& c) { return static_cast<double>(c.weekday); }},
    {.name = "get_day", .part = [](const CalendarParts& c) { return static_cast<double>(c.day); }},
    {.name = "get_dayofyear",
     .part = [](const CalendarParts& c) { return static_cast<double>(c.dayofyear); }},
    {.name = "get_hour", .part = [](const CalendarParts& c) { return static_cast<double>(c.hour); }},
    {.name = "get_minute", .part = [](const CalendarParts& c) { return static_cast<double>(c.minute); }},
    {.name = "get_second", .part = [](const CalendarParts& c) { return static_cast<double>(c.second); }},
};

}  // namespace

int iso_week(std::int64_t days) {
  // The ISO week belongs to the year of its Thursday; weeks count from the
  // week holding that year's first Thursday.
  const std::int64_t thursday = days - weekday_monday0(days) + 3;
  const std::chrono::year y = civil(thursday).year();
  const std::int64_t jan1 = days_of(y / std::chrono::January / 1);
  // Friday 2021-01-01 has its Thursday on 2020-12-31, 365 days after 2020-01-01, so 365 / 7 + 1
  // gives week 53.
  return static_cast<int>((thursday - jan1) / 7 + 1);
}

CalendarParts calendar_parts(std::int64_t ns) {
  // Rounding down at both steps keeps in_day within 0 to 86399 even before 1970: ns = -1 gives
  // second -1, day -1 and in_day 86399, which is 23:59:59 on 1969-12-31.
  const std::int64_t seconds = core::floor_div(ns, kNsPerSecond);
  const std::int64_t days = core::floor_div(seconds, kSecondsPerDay);
  const std::int64_t in_day = seconds - days * kSecondsPerDay;
  const std::chrono::year_month_day ymd = civil(days);
  CalendarParts c;
  c.year = static_cast<int>(ymd.year());
  c.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  c.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  c.dayofyear = static_cast<int>(days - days_of(ymd.year() / std::chrono::January / 1) + 1);
  c.weekday = weekday_monday0(days);
  c.week = iso_week(days);
  c.hour = static_cast<int>(in_day / 3600);
  c.minute = static_cast<int>(in_day / 60 % 60);
  c.second = static_cast<int>(in_day % 60);
  return c;
}

std::span<const DatePartFunction> date_part_functions() {
  return kDatePartFunctions;
}

const DatePartFunction* find_date_part(std::string_view name) {
  for (const DatePartFunction& f : kDatePartFunctions)
    if (f.name == name) return &f;
  return nullptr;
}

std::vector<double> apply_date_part(const DatePartFunction& f,
                                    std::span<const std::optional<std::int64_t>> stamps) {
  std::vector<double> out(stamps.size(), std::numeric_limits<double>::quiet_NaN());
  for (size_t i = 0; i < stamps.size(); ++i)
    if (stamps[i]) out[i] = f.part(calendar_parts(*stamps[i]));
  return out;
}

// A missing stamp leaves the default fields, which look like a real midnight on 1970-01-01, so the
// stamps are needed beside the result to tell the two apart.
std::vector<CalendarParts> calendar_parts(std::span<const std::optional<std::int64_t>> stamps) {
  std::vector<CalendarParts> out(stamps.size());
  for (size_t i = 0; i < stamps.size(); ++i)
    if (stamps[i]) out[i] = calendar_parts(*stamps[i]);
  return out;
}

// Needs an entry in parts for every stamp, in the same order, as calendar_parts gives for the same
// span. The stamps still decide what is missing, so default fields never come out as numbers.
std::vector<double> apply_date_part(const DatePartFunction& f,
                                    std::span<const std::optional<std::int64_t>> stamps,
                                    std::span<const CalendarParts> parts) {
  std::vector<double> out(stamps.size(), std::numeric_limits<double>::quiet_NaN());
  for (size_t i = 0; i < stamps.size(); ++i)
    if (stamps[i]) out[i] = f.part(parts[i]);
  return out;
}

}  // namespace vennelcore::transformers
