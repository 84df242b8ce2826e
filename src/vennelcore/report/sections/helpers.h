#pragma once
// Small helpers of the report sections: durations as text, the word for a
// time-series period, and the statistics record of one dataset column.

#include <string>
#include <string_view>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/records/record.h"

namespace vennelcore::report {

// {"formatted_time": "1 days and 2 hours", "string_time": "1 day, 2:03:04"}
// for a duration in seconds (an int or a float, cut to whole seconds).
Value format_time(const Value& seconds);

// "row", "microsecond", ... "year" for the exact periods of the unit table,
// else the whole seconds followed by " seconds".
std::string get_time_unit(const Value& seconds);

// The numeric or non-numeric statistics record of the first column named
// `col` (by its `is_numeric` flag). For "int" and "real" columns the
// record's `hist_ticks` are replaced by floats. A missing column is an
// error without a message.
records::RecordPtr get_stats_data(const records::Record& data, std::string_view col);

// A record field that holds a nested record (nullptr when absent).
records::RecordPtr field_record(const records::Record& r, std::string_view field, std::string_view kind);
// The records of a list field (empty when absent).
std::vector<records::RecordPtr> field_records(const records::Record& r, std::string_view field,
                                              std::string_view kind);

// A feature name as part of a file name: blanks become "_", then "/"
// becomes "X"; nothing else changes.
std::string custom_strip(std::string_view x);

// Inside a catch block: `err_msg` and a line feed to standard output, then
// the traceback of the exception being handled, logged at error level.
void handle_exception(const Value& err_msg, const logging::LoggerArg& logger);

}  // namespace vennelcore::report
