#pragma once
// The descriptive statistics of one column as a small text table, for the
// data checks' log lines: count, mean, standard deviation, minimum,
// quartiles and maximum of a numeric column; count, distinct values, the
// most frequent value and its frequency of a text column. Missing values are
// not counted.

#include <string>

#include "framekit/frame/column.h"

namespace vennelcore::experiment {

std::string describe_column(const framekit::Column& column);

}  // namespace vennelcore::experiment
