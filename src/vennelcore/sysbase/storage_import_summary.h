#pragma once
// The DATA-level summary the import writes after reading text: the frame's
// shape and, per column, its name, type and sample values (all values of a
// frame of up to 10 rows, else the first and the last 5).

#include <string>

#include "framekit/column.h"
#include "framekit/frame.h"
#include "vennelcore/sysbase/logging_helpers.h"

namespace vennelcore::sysbase {

// Values of rows [start, start + count) in the printed form of a NumPy array
// of the column's pandas type: "[1 2 3]", "[1.5 nan]", "['a' None]",
// "[True False]".
std::string array_text(const framekit::Column& column, size_t start, size_t count);

void log_load_summary(const LoggerArg& logger, const framekit::Frame& frame);

}  // namespace vennelcore::sysbase
