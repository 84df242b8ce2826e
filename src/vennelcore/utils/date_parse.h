#pragma once
// The one strict date-time parser of the engine: a value must match the
// whole format, directive by directive, as the platform's strptime reads it
// (case-insensitive literals and names, a run of white space in the format
// matching any run of white space, English month and day names). Shared by
// `to_datetime_fast`, the schema check and the scoring runtime.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/core/civil_date.h"

namespace vennelcore::utils {

struct ParsedDatetime {
  // Nanoseconds since 1970-01-01T00:00:00; UTC when the value carried an offset.
  std::int64_t ns = 0;
  bool has_offset = false;
  // The text names a valid date-time that nanoseconds since 1970 cannot
  // hold (before 1677-09-21 00:12:43 or after 2262-04-11 23:47:16); `ns`
  // is then 0 and `text` is the stamp as "YYYY-MM-DD HH:MM:SS".
  bool out_of_bounds = false;
  std::string text;
};

// nullopt when `text` does not match `format` or names no valid date.
std::optional<ParsedDatetime> parse_datetime(std::string_view text, std::string_view format);
// The same, failing with ValueError "time data %r does not match format %r",
// or "Out of bounds nanosecond timestamp: ..." for a stamp out of bounds.
ParsedDatetime parse_datetime_strict(std::string_view text, std::string_view format);

// Parses each present value (nullopt is a missing value and stays missing).
// With a format every value must match it exactly; without one the format
// is detected from the distinct values first. A value that does not parse,
// or names a stamp out of bounds, fails the whole call with ValueError.
std::vector<std::optional<std::int64_t>> to_datetime_fast(
    const std::vector<std::optional<std::string>>& s,
    const std::optional<std::string>& format = std::nullopt);

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
using core::days_from_civil;
bool valid_civil_date(std::int64_t y, int m, int d);

}  // namespace vennelcore::utils
