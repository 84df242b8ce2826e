#pragma once
// The time axis of the window generators: a frame's time column read as
// date-times, each row's whole seconds since 1900-01-01 00:00:00 (rounded
// towards the past), and the time steps counted in whole units of
// `timeinterval` from that reference.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/frame/column.h"

namespace vennelcore::transformers {

// Nanoseconds since the epoch, none where the time is missing. Date-time
// columns are taken as they are; text is parsed with `format`, or with the
// format inferred from the values (a value that does not parse is the
// parser's ValueError); numbers count nanoseconds since the epoch, or are
// read as text when a format is given.
std::vector<std::optional<std::int64_t>> read_times(const std::string& name, const framekit::Column& col,
                                                    const std::optional<std::string>& format);

// Whole seconds from 1900-01-01 00:00:00 to each time, rounded down; NaN
// where the time is missing.
std::vector<double> seconds_since_reference(const std::vector<std::optional<std::int64_t>>& ns);

// Seconds of one unit as the first generator converts lags: a month is 30.5
// days and a quarter 91.25; "second" (and no unit) is 1.
double lag_unit_seconds(std::string_view timeinterval);
// Seconds of one time step of the second generator: a month is 30 days and
// a quarter 91; "second" and any other text are 1.
double step_unit_seconds(std::string_view timeinterval);

// The steps of a frame: the bounds (smallest quotient rounded up, largest
// truncated) and each row's quotient raised to the lower bound, lowered to
// the upper one and truncated. With `clip` false the quotients are kept.
struct TimeSteps {
  std::int64_t min = 0, max = 0;
  std::vector<double> steps;
};
// InvalidDataError for a missing time (naming the column and row) and for a
// frame without rows.
TimeSteps time_steps(const std::string& name, const std::vector<double>& seconds, double unit,
                     bool clip = true);

// "YYYY-MM-DD HH:MM:SS" of a time.
std::string time_text(std::int64_t ns);

}  // namespace vennelcore::transformers
