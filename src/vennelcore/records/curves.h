#pragma once
// Typed builders of the diagnostic curve records (ConfusionMatrix, ROC,
// GainLift, ActVsPred) and the empty and two-point forms that stand in for a
// curve that does not apply: the engine's progress and result records never
// hold a null curve.

#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/records/record.h"

namespace vennelcore::records {

RecordPtr make_confusion_matrix(Value labels, Value matrix, Value row_counts, Value col_counts,
                                Value miss_counts);
// The matrix of one two-way decision at one threshold: labels ["T", "F"],
// rows predicted, columns actual: [[TP, FP], [FN, TN]]. Integer counts stay
// integers, weighted counts floats.
RecordPtr per_threshold_matrix(const Value& tp, const Value& fp, const Value& fn, const Value& tn);
// The model's own decisions: rows actual, columns predicted, in the order of
// `labels`; the three count lists are derived from the square `matrix`
// (ValueError-kind when it is not square with one row per label).
RecordPtr decision_matrix(Value labels, const std::vector<std::vector<Value>>& matrix);
// No classes: five empty lists.
RecordPtr empty_confusion_matrix();

RecordPtr make_roc(Value auc, Value aucpr, Value thresholds, Value threshold_cms, RecordPtr argmax_cm);
// Null areas, no thresholds, the empty decision matrix.
RecordPtr empty_roc();
// What stands in for a measured curve of fewer than three points: areas 0.5
// and 0.0, thresholds [1, 0] with their fixed matrices, and the decision
// matrix as measured (the empty one when none is given).
RecordPtr two_point_roc(RecordPtr argmax_cm = nullptr);

// The 16 upper bin edges the gains table uses: 0.01 ... 0.05, 0.1, 0.15, 0.2, 0.3 ... 1.
const std::vector<double>& gain_lift_bin_edges();
RecordPtr make_gain_lift(Value quantiles, Value gains, Value lifts, Value cum_right, Value cum_wrong);
// A table over the 16 edges: the four value lists must have 16 entries each
// (ValueError-kind otherwise).
RecordPtr gain_lift_16(Value gains, Value lifts, Value cum_right, Value cum_wrong);
// Quantiles [0, 1], gains [0, 1], lifts [1, 1], no cases right or wrong.
RecordPtr two_point_gain_lift();
RecordPtr empty_gain_lift();

RecordPtr make_act_vs_pred(Value actual, Value predicted);
RecordPtr empty_act_vs_pred();

}  // namespace vennelcore::records
