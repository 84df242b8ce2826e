#pragma once
// ROC thresholds and the ROC table.
//
// The ROC table has the columns p, tp, fp, tn, fn, tpr, fpr, f1, mcc,
// accuracy, precision, recall; one row per threshold (row label: the
// threshold's position in the threshold list), rows holding a NaN removed.
// The thresholds themselves are candidates of the counting table, so the
// counts of every row are those of its own `p`, never of a neighbouring one.
#include <cstdint>
#include <optional>
#include <vector>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/metrics/curve_table.h"

namespace vennelcore::metrics {

// Thresholds taken from the predictions (each NaN prediction a distinct
// value of its own, first; NaN takes no part in the quantile edges):
// the inner distinct values when there is no limit or few values; else the
// inner quantile edges (joined by 0 and 1 above 20), or with `quantiles`
// false an even grid of exactly `max_n_thresholds` values. [0, 0.5, 1] when
// fewer than two would remain.
std::vector<double> get_roc_thresholds(const framekit::NdArray& predicted,
                                       std::optional<std::int64_t> max_n_thresholds = std::nullopt,
                                       bool quantiles = true);

struct RocCurve {
  CurveTable table;
  double auc = 0.5;
  double aucpr = 0.0;
};

RocCurve get_roc_curve(const framekit::NdArray& actual, const framekit::NdArray& predicted,
                       const framekit::NdArray* sample_weight = nullptr,
                       const framekit::NdArray* labels = nullptr,
                       std::optional<std::int64_t> max_n_thresholds = std::nullopt,
                       const std::vector<double>* thresholds = nullptr, bool quantiles = true);

// One-versus-rest flattening of n rows into one two-class problem.
struct FlatEntries {
  std::vector<double> actual, predicted, weights;
  bool weighted = false;
};
FlatEntries flatten_one_vs_rest(const framekit::NdArray& actual, const framekit::NdArray& predicted,
                                const framekit::NdArray* sample_weight, const framekit::NdArray* labels);

}  // namespace vennelcore::metrics
