/*
 * Turns a ranking of lags by autocorrelation into the list of lag sizes to use. Candidates are
 * gathered in order of preference, then lags that the gap makes unusable are removed, and only
 * then is the list cut to its cap, so the cut takes the least preferred ones. A user's own list
 * passes through the same gap filter but skips the selection and the cap.
 */
#include "vennelcore/experiment/timeseries/lag_choice.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace vennelcore::experiment {

namespace {

std::vector<std::int64_t> above_gap_or_window(std::vector<std::int64_t> lags, std::int64_t h, std::int64_t gap) {
  // The test against 0 matters when the gap is negative. Order and duplicates are kept.
  std::erase_if(lags, [&](std::int64_t k) { return k <= 0 || k <= gap; });
  if (lags.empty()) lags.push_back(std::max<std::int64_t>(h, 1));
  return lags;
}

}  // namespace

// The ranking's two vectors must have equal length, best lag first, as the selection takes lags in
// that order.
std::vector<std::int64_t> choose_lag_sizes(const LagsRanking& ranking, bool single_series,
                                           std::int64_t num_prediction_periods, std::int64_t num_gap_periods,
                                           const LagSizeSettings& s) {
  const std::int64_t h = num_prediction_periods + num_gap_periods;
  const std::int64_t cap = s.max_lag_sizes > 0 ? s.max_lag_sizes
                           : single_series   ? s.max_signal_lag_sizes
                                             : s.max_sampled_lag_sizes;
  // Rounds half up, so a cap of 5 gives 3 and a cap of 4 gives 2.
  const auto half = static_cast<std::int64_t>(static_cast<double>(cap) / 2.0 + 0.5);
  // NaN compares false: a lag without a correlation never qualifies.
  auto strong = [&](std::size_t r) { return ranking.autocorr[r] > s.min_lag_autocorrelation; };
  std::vector<std::int64_t> lags;
  if (single_series) {
    std::vector<std::int64_t> close, rest;
    for (std::size_t r = 0; r < ranking.lag_size.size() && static_cast<std::int64_t>(close.size()) < half; ++r)
      if (ranking.lag_size[r] >= h && strong(r)) close.push_back(ranking.lag_size[r]);
    const std::set<std::int64_t> in_close(close.begin(), close.end());
    // Slots remain here only if the first loop ran through the whole ranking, so what gets added
    // are strong lags shorter than h.
    for (std::size_t r = 0; r < ranking.lag_size.size(); ++r) {
      if (static_cast<std::int64_t>(rest.size()) >= half - static_cast<std::int64_t>(close.size())) break;
      if (!in_close.contains(ranking.lag_size[r]) && strong(r)) rest.push_back(ranking.lag_size[r]);
    }
    lags = close;
    lags.insert(lags.end(), rest.begin(), rest.end());
    const std::set<std::int64_t> taken(lags.begin(), lags.end());
    // With 2 periods, a gap of 1 and a cap of 4, h is 3 and half is 2. Strong lags ranked 7, 1, 2
    // give 7, then 1, then the consecutive 3 and 4; the filter drops 1, leaving 7, 3, 4.
    for (std::int64_t k = h; k < h + half; ++k)
      if (!taken.contains(k)) lags.push_back(k);
  } else {
    for (std::size_t r = 0; r < ranking.lag_size.size(); ++r)
      if (ranking.lag_size[r] >= h && strong(r)) lags.push_back(ranking.lag_size[r]);
  }
  lags = above_gap_or_window(std::move(lags), h, num_gap_periods);
  // An odd cap needs this cut: a cap of 5 can collect 3 + 3 lags. A cap of 0 empties the list,
  // fallback included, while a negative cap cuts nothing.
  if (cap >= 0 && static_cast<std::int64_t>(lags.size()) > cap) lags.resize(static_cast<std::size_t>(cap));
  return lags;
}

std::vector<std::int64_t> override_lag_sizes(const std::vector<std::int64_t>& lags,
                                             std::int64_t num_prediction_periods, std::int64_t num_gap_periods) {
  return above_gap_or_window(lags, num_prediction_periods + num_gap_periods, num_gap_periods);
}

}  // namespace vennelcore::experiment
