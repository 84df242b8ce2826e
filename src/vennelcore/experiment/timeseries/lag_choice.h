#pragma once
// The lag sizes of the lag-based time-series recipe, from the target's lag
// ranking: strongly autocorrelated lags that reach at least one forecast
// window (horizon plus gap) back come first, then other strong lags and, for
// a single series, consecutive lags from horizon plus gap on; lags at or
// below the gap never stay, and the list is capped.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "vennelcore/experiment/timeseries/properties.h"

namespace vennelcore::experiment {

struct LagSizeSettings {
  std::int64_t max_lag_sizes = 0;  // the cap when positive
  std::int64_t max_signal_lag_sizes = 0;   // else this cap for a single series
  std::int64_t max_sampled_lag_sizes = 0;  // and this one for grouped series
  double min_lag_autocorrelation = 0;
};

// `single_series`: the time-group columns are the time column alone.
std::vector<std::int64_t> choose_lag_sizes(const LagsRanking& ranking, bool single_series,
                                           std::int64_t num_prediction_periods, std::int64_t num_gap_periods,
                                           const LagSizeSettings& settings);

// A user's override list: lags above the gap (and above 0), or the one lag
// max(horizon + gap, 1) when none is left. Not capped.
std::vector<std::int64_t> override_lag_sizes(const std::vector<std::int64_t>& lags,
                                             std::int64_t num_prediction_periods, std::int64_t num_gap_periods);

}  // namespace vennelcore::experiment
