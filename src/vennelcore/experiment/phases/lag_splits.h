#pragma once
// Validation splits of the lag-based time-series recipe: the training
// data's time-series properties fix the forecast horizon and gap, the lag
// sizes of the lag genes are chosen from the target's autocorrelation, the
// experiment's time-series record is built for the genes and later phases,
// and time-ordered splits are made whose validation windows imitate the
// forecast horizon, with the smallest window overlap that gives the folds
// asked for.
//
// The fold files hold period labels in the time column, as the genes of the
// search read them; the training frame file keeps the times as read, since
// every fitted feature pipeline starts with the record's period encoder.
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/experiment/driver/args.h"
#include "vennelcore/experiment/driver/hooks.h"
#include "vennelcore/experiment/driver/state.h"

namespace vennelcore::experiment {

// The candidate overlaps of consecutive validation windows, tried in order.
inline constexpr double kLagSplitOverlaps[] = {0, 0.1, 0.2, 0.25, 0.3, 0.4, 0.5};

// A time column and its time-group columns, no fold column, the recipe on.
bool uses_lag_based_splits(const RundriverArgs& args, const RundriverState& st);

// Sets `st.data.tsgi` and `st.data.num_folds`, and replaces the time column
// of `data` (the training frame the fold files are cut from) by period
// labels; returns the splits (training rows, validation rows) as positions
// in `data`.
std::vector<RowFold> lag_based_folds(const RundriverArgs& args, RundriverState& st, framekit::Frame& data);

}  // namespace vennelcore::experiment
