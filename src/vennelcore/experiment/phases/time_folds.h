#pragma once
// Time-ordered validation splits of the training rows: by the time column,
// or by row order for the internal row-order column. Validation rows always
// lie after their training rows in time.
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/experiment/driver/args.h"
#include "vennelcore/experiment/driver/hooks.h"
#include "vennelcore/experiment/driver/state.h"

namespace vennelcore::experiment {

// The periods pair and rolling factor of the time-ordered folds, by fold count.
struct TimeSplitPlan {
  int folds;
  double train, test, rolling_factor;
};
inline constexpr TimeSplitPlan kTimeSplitPlans[] = {
    {.folds = 1, .train = 0.7, .test = 0.3, .rolling_factor = 0.1},
    {.folds = 2, .train = 0.6, .test = 0.2, .rolling_factor = 0.2},
    {.folds = 3, .train = 0.5, .test = 0.2, .rolling_factor = 0.15},
    {.folds = 4, .train = 0.45, .test = 0.16, .rolling_factor = 0.13},
    {.folds = 5, .train = 0.4, .test = 0.15, .rolling_factor = 0.1125},
    {.folds = 6, .train = 0.35, .test = 0.1, .rolling_factor = 0.11},
    {.folds = 7, .train = 0.3, .test = 0.1, .rolling_factor = 0.1},
    {.folds = 8, .train = 0.26, .test = 0.11, .rolling_factor = 0.09},
    {.folds = 9, .train = 0.2, .test = 0.08, .rolling_factor = 0.09},
    {.folds = 10, .train = 0.12, .test = 0.07, .rolling_factor = 0.09},
};

// Whether the experiment validates on time-ordered splits: a time column,
// no fold column and the lag-based recipe off.
bool uses_time_ordered_folds(const RundriverArgs& args, const RundriverState& st);

// The folds; the class check of a classification included. With the
// internal row-order column, `data` and the training frame gain that column
// (row i at 1970-01-01 00:00:00 plus i seconds).
std::vector<RowFold> time_ordered_folds(const RundriverArgs& args, RundriverState& st, framekit::Frame& data);

}  // namespace vennelcore::experiment
