#pragma once
// The DATA-level summary the import writes after reading text: the frame's
// shape and, per column, its name, type and sample values (all values of a
// frame of up to 10 rows, else the first and the last 5). A name or text
// cell of more than 100 characters shows its first 100 and "...".

#include <string>
#include <string_view>

#include "framekit/frame/column.h"
#include "framekit/frame/frame.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::storage {

// Values of rows [start, start + count) in the printed form (str) of the
// NumPy array a data-frame library holds them in: int64 without missing
// values, float64 (also for an int column with missing values), objects for
// text and for bools with missing values, with NumPy's padding, precision,
// choice of scientific form and line wrapping: "[ 7  8  9 10 11]",
// "[122.8  130.    77.58]", "[42. nan 37.]", "['a' None]", "[ True False]".
std::string array_text(const framekit::Column& column, size_t start, size_t count);

// `s` as the summary shows a name or a text cell: whole up to 100
// characters, else its first 100 and "...". The summary's lines are logged
// as Python's text form of the message, which escapes control characters;
// a caller that prints the result elsewhere escapes it the same way.
std::string shown_text(std::string_view s);

void log_load_summary(const logging::LoggerArg& logger, const framekit::Frame& frame);

}  // namespace vennelcore::storage
