#pragma once
// Whether the experiment is a time series and which column orders its rows:
// the caller's time column, or one found by the independence check of the
// training rows (a date-time column, else the row order), or, under the
// lag-based recipe, the date-time column of the longest span; then the
// time-group columns of a real time column under that recipe.
#include "vennelcore/experiment/driver/args.h"
#include "vennelcore/experiment/driver/state.h"

namespace vennelcore::experiment {

void detect_time_series(const RundriverArgs& args, RundriverState& st);

}  // namespace vennelcore::experiment
