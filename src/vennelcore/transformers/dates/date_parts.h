#pragma once
// The calendar parts of date-times. A series of date-times is what the strict
// parser gives: nanoseconds since 1970-01-01T00:00:00, none for a missing
// stamp. Each part follows the data-frame library's date-time accessor: ISO
// 8601 week numbers, weekday 0 for Monday; a missing stamp gives NaN.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vennelcore::transformers {

using Stamps = std::vector<std::optional<std::int64_t>>;

// The calendar fields of one time stamp.
struct CalendarParts {
  std::int64_t year = 1970;
  int month = 1;      // 1 to 12
  int day = 1;        // 1 to 31
  int dayofyear = 1;  // 1 to 366
  int weekday = 0;    // 0 Monday to 6 Sunday
  int week = 1;       // ISO 8601 week, 1 to 53
  int hour = 0;
  int minute = 0;
  int second = 0;
};
CalendarParts calendar_parts(std::int64_t ns);

// ISO 8601 week number of a day (days since 1970-01-01).
int iso_week(std::int64_t days);

// One date-part function: its name (which enters feature names and
// descriptions) and the part it reads.
struct DatePartFunction {
  std::string_view name;
  double (*part)(const CalendarParts&);
};

// The ten functions in their default order: year, quarter, month, week,
// weekday, day, day of year, hour, minute, second.
std::span<const DatePartFunction> date_part_functions();
// nullptr for a name that is none of the ten.
const DatePartFunction* find_date_part(std::string_view name);

// The part of every stamp, NaN where the stamp is missing.
std::vector<double> apply_date_part(const DatePartFunction& f,
                                    std::span<const std::optional<std::int64_t>> stamps);
// The same over calendar fields worked out once for several parts.
std::vector<CalendarParts> calendar_parts(std::span<const std::optional<std::int64_t>> stamps);
std::vector<double> apply_date_part(const DatePartFunction& f,
                                    std::span<const std::optional<std::int64_t>> stamps,
                                    std::span<const CalendarParts> parts);

}  // namespace vennelcore::transformers
