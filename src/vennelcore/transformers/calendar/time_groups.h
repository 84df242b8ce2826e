#pragma once
// What the calendar and forecast transformers share about their time
// groups beyond the lag family's rules (lags/tgc.h): the time column's name
// from its argument, one key per row for a set of columns, and names each
// taken once.
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"

namespace vennelcore::transformers {

// `time_column` given as a name or as a list whose first name is taken.
std::string time_column_name(const core::Value& time_column);

// One key per row for the values of `cols`: equal values give equal keys
// (an integer and the equal real alike), and each value is length-prefixed,
// so that no two different tuples share a key. `missing[i]` tells whether
// row i holds a missing value in any of them.
std::vector<std::string> row_keys(const framekit::Frame& X, const std::vector<std::string>& cols,
                                  std::vector<bool>* missing = nullptr);

// Each name once, in first-appearance order.
std::vector<std::string> distinct_names(const std::vector<std::string>& names);

}  // namespace vennelcore::transformers
