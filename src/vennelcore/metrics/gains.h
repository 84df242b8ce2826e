#pragma once
// Cumulative gains and lift, and binned response means.
#include <optional>
#include <vector>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/metrics/curve_table.h"

namespace vennelcore::metrics {

// The 17 default bin edges 0, 0.01 ... 0.05, 0.1, 0.15, 0.2, 0.3 ... 1.
const std::vector<double>& default_gain_bins();

// Columns quantile, weighted_wrong, gain, lift, cum_right, cum_wrong; one row
// per bin from the top-ranked rows down. The empty table whenever the data
// cannot fill every bin. Rows with equal predictions keep their input order.
CurveTable get_cumulative_gains_and_lift(const framekit::NdArray& actual, const framekit::NdArray& predicted,
                                         const framekit::NdArray* sample_weight = nullptr,
                                         const framekit::NdArray* labels = nullptr,
                                         const std::vector<double>* bins = nullptr);

struct GainLiftData {
  std::vector<double> quantiles, gains, lifts, cum_right, cum_wrong;
  bool integral = false;  // the default record of integers
};
// The default record ([0, 1], [0, 1], [1, 1], [0, 0], [0, 0]) for an empty table.
GainLiftData make_gains_and_lift(const CurveTable& gains);

// Columns bin, predicted, actual, bin_size, bin_weight. Entries are ordered by
// weighted prediction w * p (stable, NaN last) and cut by position into
// `bins` bins of nearly equal count; `predicted` and `actual` are the means
// of w * p and w * a over the bin's entries (divided by the count, not by the
// weight total; NaN skipped) and `bin_weight` the bin's entry count times its
// mean weight (its weight total when no weight is missing).
CurveTable get_binned_response_means(const framekit::NdArray& actual, const framekit::NdArray& predicted,
                                     std::int64_t bins, const framekit::NdArray* sample_weight = nullptr,
                                     const framekit::NdArray* labels = nullptr, bool classification = true);

}  // namespace vennelcore::metrics
