#pragma once
// What the validation scheme tells the user about time: whether the splits
// are time-based (in the log and as the "time_column" record of the task),
// and the time range of each side of a time-ordered split.
#include "framekit/frame/frame.h"
#include "vennelcore/experiment/driver/state.h"

namespace vennelcore::experiment {

// "[OFF]" without a time column, "[ROW ORDER]" for the row order, else the column.
void report_time_column(RundriverState& st);

// "Training:   first ... last" and "Validation: first ... last" of a split
// ordered by a real time column; nothing for any other split.
void log_split_times(const RundriverState& st, const framekit::Frame& train_X, const framekit::Frame& valid_X);

}  // namespace vennelcore::experiment
