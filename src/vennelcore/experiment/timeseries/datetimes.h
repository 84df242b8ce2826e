#pragma once
// Timestamps of a frame column as the time-series code reads them, and the
// calendar fields of a timestamp. Text is parsed (format given or
// detected), time columns are taken as they are, numbers count nanoseconds
// since the epoch; a missing value stays missing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/column.h"

namespace vennelcore::experiment {

using Timestamps = std::vector<std::optional<std::int64_t>>;  // nanoseconds since the epoch

Timestamps column_timestamps(const framekit::Column& c, const std::optional<std::string>& format = std::nullopt);

struct CalendarFields {
  std::int64_t year = 1970;
  int month = 1, day = 1, hour = 0, minute = 0, second = 0;
  // The digits below the microsecond (0-999).
  int nanosecond = 0;
  // ISO 8601 week number (1-53), as pandas' `week` gives it.
  int week = 1;
  int quarter = 1;
};

CalendarFields calendar_fields(std::int64_t ns);

// "YYYY-MM-DD HH:MM:SS" (fractions when there are any), as log lines show a timestamp.
std::string timestamp_text(std::int64_t ns);
// pandas' text of a duration: "D days HH:MM:SS" (fractions when there are any).
std::string duration_text(std::int64_t ns);

}  // namespace vennelcore::experiment
