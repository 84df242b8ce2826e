#pragma once
// Whether the experiment is a time series and which column orders its rows:
// the caller's time column, or one found by the independence check of the
// training rows (a date-time column, else the row order), or, under the
// lag-based recipe, the date-time column of the longest span; then the
// time-group columns of a real time column under that recipe.
#include "vennelcore/experiment/driver/args.h"
#include "vennelcore/experiment/driver/state.h"

namespace vennelcore::experiment {

// The time column and its format; refuses a time column that is neither
// a date column nor of integer type.
void detect_time_series(const RundriverArgs& args, RundriverState& st);

// A real time column takes no caller's folds and no missing value; under
// the lag-based recipe its time-group columns follow.
void check_time_series(const RundriverArgs& args, RundriverState& st);

}  // namespace vennelcore::experiment
