#pragma once
// Confusion matrices: at one threshold (or by the most probable class), per
// threshold of a ROC table, and merged across folds.
//
// Two orientations travel side by side in one ROC record, and both are wire
// format that stored records and the server rely on:
// - the model's decision matrix (`get_confusion_matrix`, `ROC.argmax_cm`):
//   rows are actual classes, columns predicted classes, both in ascending
//   class code, so for two classes "F" comes first;
// - the per-threshold matrices (`make_roc`, `ROC.threshold_cms`): labels
//   ["T", "F"], rows predicted, columns actual: [[tp, fp], [fn, tn]].
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/metrics/curve_table.h"

namespace vennelcore::metrics {

struct ConfusionMatrixData {
  std::vector<std::string> labels;
  std::vector<std::vector<double>> matrix;
  std::vector<double> row_counts, col_counts, miss_counts;
  // Whole counts (no weights, no averaging): matrix and miss_counts are
  // integers on the wire; row_counts and col_counts are always floats
  // except in the two fixed matrices of the fallback ROC record.
  bool integral = false;
  bool counts_integral = false;
  bool empty() const { return labels.empty() && matrix.empty(); }
};

struct RocData {
  double auc = 0.5;
  double aucpr = 0.0;
  std::vector<double> thresholds;
  bool thresholds_integral = false;  // the fallback's [1, 0]
  std::vector<ConfusionMatrixData> threshold_cms;
  std::optional<ConfusionMatrixData> argmax_cm;
};

// Two classes: a prediction >= `threshold` is the second class (code 1),
// otherwise the first (code 0), whatever classes occur in this fold; without
// `labels` the matrix is 2 x 2 even for a fold of one class (actual values 0
// and 1 are taken as the codes themselves). Three or
// more columns: the arg-max class. With `stats` and no weights, also the
// per-class statistics table headed by the "Threshold (max F1 score)" row.
// One row (or none): the empty record and no table.
std::pair<ConfusionMatrixData, std::optional<CurveTable>> get_confusion_matrix(
    const framekit::NdArray& actual, const framekit::NdArray& predicted,
    const framekit::NdArray* sample_weight = nullptr, const framekit::NdArray* labels = nullptr,
    const std::vector<std::string>* cm_labels = nullptr, double threshold = 0.5, bool stats = false);

// The row names of the per-class statistics table, in order. Each class is
// taken against all the others (tp: its diagonal cell, fn: the rest of its
// row, fp: the rest of its column, tn: everything else):
// Population tp+fn+fp+tn; P tp+fn; N fp+tn; test outcome positive tp+fp and
// negative fn+tn; TP; TN; FP; FN; TPR tp/P; TNR tn/N; PPV tp/(tp+fp);
// NPV tn/(tn+fn); FPR fp/N; FNR fn/P; ACC (tp+tn)/Population;
// F1 2tp/(2tp+fp+fn); MCC (tp*tn-fp*fn)/sqrt((tp+fp)(tp+fn)(tn+fp)(tn+fn)).
// A ratio with a zero denominator is NaN (the table is printed, not scored).
std::vector<std::string> confusion_stat_names();

// The record of one ROC table; a table of two rows or fewer gives the
// fallback record (areas 0.5 and 0.0, thresholds [1, 0]).
RocData make_roc(const CurveTable& roc, double auc, double aucpr,
                 std::optional<ConfusionMatrixData> argmax_cm);

// Element-wise mean of the per-fold decision matrices (those with as many
// rows as the first non-empty one).
ConfusionMatrixData sum_argmax_cms(const std::vector<ConfusionMatrixData>& argmax_cms);

}  // namespace vennelcore::metrics
