#pragma once
// The constant-column test of the training data: a column is constant when
// it holds a single value, a missing entry counting as a value of its own
// (so a column of one value with some missing entries varies, and one that
// is missing everywhere is constant).

#include <string>
#include <vector>

#include "framekit/frame/frame.h"

namespace vennelcore::experiment {

// `is_non_const`: whether the column holds more than one distinct value.
// Reads the column only up to its first value that differs from row 0.
bool is_non_const(const framekit::Column& col);

// The names of the constant columns of `frame` other than `keep`, sorted
// ascending (the order the driver's warnings list them in).
std::vector<std::string> constant_column_names(const framekit::Frame& frame, const std::vector<std::string>& keep);

}  // namespace vennelcore::experiment
