#pragma once
// Input checks of the experiment's frames: validation and test frames made
// to agree with the training frame, and the test whether an integer column
// holds dates written as plain numbers.

#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

struct ColumnTypesResult {
  framekit::Frame train;
  std::optional<framekit::Frame> valid;
  bool train_changed = false;
  bool valid_changed = false;
};

// `check_and_fix_column_types`: copies of the frames with infinities turned
// into NaN, object columns into text, and every shared column stored with
// one type in both. The frames passed in are not changed. InvalidDataError
// "Columns are missing from the %s set: %r" when training columns other
// than `special_cols` are absent from the second frame.
ColumnTypesResult check_and_fix_column_types(const framekit::Frame& train_dt,
                                             const std::optional<framekit::Frame>& valid_dt,
                                             const std::string& name,
                                             const std::vector<std::optional<std::string>>& special_cols,
                                             const logging::LoggerArg& logger);

// `exceptions` followed by the columns `train_dt` holds as text: the
// numeric types of another frame's columns that are to become the
// training's text must reach that cast unchanged, since a column made real
// first would come back as "1.0" where the file and the training hold "1".
std::vector<std::string> precision_exceptions_for_other(const framekit::Frame& train_dt,
                                                        const std::vector<std::string>& exceptions);

// Whether the one integer column of `df` could hold year-month-day numbers
// (within `min_ymd_timestamp` .. `max_ymd_timestamp`) or the same followed
// by hour and minute. AssertionError "must be single column" for another
// column count; a column that is not integer, or has no values, gives a
// warning and false (the failure itself under `hard_asserts`).
bool int_col_can_be_date(const framekit::Frame& df);

}  // namespace vennelcore::experiment
