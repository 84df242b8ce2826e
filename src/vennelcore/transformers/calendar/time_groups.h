#pragma once
// What the forecasting transformers share about their time groups: the
// time column put first in the group list (with the user warnings that say
// so), the group columns without the time column, and the user-warning
// channel those warnings go through.
#include <string>
#include <vector>

#include "framekit/frame.h"
#include "vennelcore/core/value.h"

namespace vennelcore::transformers {

// A non-fatal warning about a questionable argument; the call goes on.
void calendar_user_warning(const std::string& message);

// `time_column` given as a name or as a list whose first name is taken.
std::string time_column_name(const core::Value& time_column);

// The time column missing from `tgc`: a warning and the time column put in
// front. Present but not first: a warning, and the time column followed by
// the other names sorted, each once. A list that starts with it is kept as
// it is, repeats included.
std::vector<std::string> time_column_first(const std::string& time_column, std::vector<std::string> tgc);

// The names of `tgc` other than the time column, each once, sorted.
std::vector<std::string> group_columns(const std::string& time_column, const std::vector<std::string>& tgc);

// One key per row for the values of `cols`: equal values give equal keys
// (an integer and the equal real alike), and each value is length-prefixed,
// so that no two different tuples share a key. `missing[i]` tells whether
// row i holds a missing value in any of them.
std::vector<std::string> row_keys(const framekit::Frame& X, const std::vector<std::string>& cols,
                                  std::vector<bool>* missing = nullptr);

// Each name once, in first-appearance order.
std::vector<std::string> distinct_names(const std::vector<std::string>& names);

}  // namespace vennelcore::transformers
