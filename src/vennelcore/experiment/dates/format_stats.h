#pragma once
// The date format of one date or datetime column and the range of its
// values: the format found on a quick sample, checked on a larger
// statistics sample (with a second detection when that fails), or "N/A"
// when the values parse only with an inferred format. Never raises for bad
// data: the format tells the caller what was found.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

struct DateFormatStats {
  // The format; "" when none fits the values, "N/A" when they parse with an inferred format only.
  std::string train_date_format;
  // Latest minus earliest value in seconds; 0 when not computed.
  double timespan = 0;
  // Earliest and latest value as text; "" when not computed.
  std::string min_date, max_date;
  // The distinct values of the last sample taken (missing values, "" and "None" left out).
  std::vector<std::string> unique_values;
  // In the "N/A" case: those values parsed, in nanoseconds since the epoch.
  std::vector<std::int64_t> parsed_values;
};

// Rows are drawn by the process-wide numeric generator, so the result on a
// large column follows the experiment's seed. `name` is the data set's name
// for the log ("training", "validation", "test").
DateFormatStats get_date_format_and_stats(const logging::LoggerArg& logger, const framekit::Frame& train_dt,
                                          const std::string& dtcol, const std::string& name = "unknown");

// A date-time (nanoseconds since the epoch) written in a strftime format;
// "%f" gives the microseconds.
std::string format_datetime(std::int64_t ns, const std::string& format);

}  // namespace vennelcore::experiment
