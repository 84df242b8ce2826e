/*
 * Builds the records that describe a classifier's curves, and the fixed records used where no
 * curve was measured. Counts stay dynamic values, and the matrix builders derive row, column and
 * miss totals from the cells, so the totals cannot disagree with them. Each builder ends in a
 * `make_` function that hands its values to `Record::make` by position, and ROC records in turn
 * hold confusion matrices. Shape checks sit in `decision_matrix` and `gain_lift_16`; the `make_`
 * functions take their arguments as given.
 */
#include "vennelcore/records/curves.h"

#include <fmt/format.h>

#include "vennelcore/core/errors.h"

namespace vennelcore::records {

namespace {

// Sum as Python adds: integers stay integers, a float anywhere makes a float.
Value add(const Value& a, const Value& b) {
  // Both operands are checked before either is converted, so a null or string cell ends in a
  // TypeError that names both types.
  if (!a.is_number() || !b.is_number()) {
    throw TypeError(fmt::format("counts must be numbers, got '{}' and '{}'", a.type_name(), b.type_name()));
  }
  if (a.is_integral() && b.is_integral()) return Value(a.as_int() + b.as_int());
  return Value(a.as_double() + b.as_double());
}

// Has no type check of its own: `decision_matrix` passes only a total and a cell that `add` has
// already accepted.
Value subtract(const Value& a, const Value& b) {
  if (a.is_integral() && b.is_integral()) return Value(a.as_int() - b.as_int());
  return Value(a.as_double() - b.as_double());
}

Value ints(std::initializer_list<int> values) {
  Value::List out;
  for (int v : values) out.emplace_back(v);
  return Value::list(std::move(out));
}

Value grid(std::initializer_list<std::initializer_list<int>> rows) {
  Value::List out;
  for (auto row : rows) out.push_back(ints(row));
  return Value::list(std::move(out));
}

}  // namespace

RecordPtr make_confusion_matrix(Value labels, Value matrix, Value row_counts, Value col_counts,
                                Value miss_counts) {
  // The values are matched to fields by position, so this order must follow the field order of the
  // ConfusionMatrix kind.
  return Record::make("ConfusionMatrix", {std::move(labels), std::move(matrix), std::move(row_counts),
                                          std::move(col_counts), std::move(miss_counts)});
}

// Misses are each row's total less its diagonal cell, hence FP then FN. With tp=5, fp=2, fn=1,
// tn=4 the rows total 7 and 5, the columns 6 and 6, and the misses are 2 and 1.
RecordPtr per_threshold_matrix(const Value& tp, const Value& fp, const Value& fn, const Value& tn) {
  return make_confusion_matrix(Value::list({Value("T"), Value("F")}),
                               Value::list({Value::list({tp, fp}), Value::list({fn, tn})}),
                               Value::list({add(tp, fp), add(fn, tn)}),
                               Value::list({add(tp, fn), add(fp, tn)}), Value::list({fp, fn}));
}

RecordPtr decision_matrix(Value labels, const std::vector<std::vector<Value>>& matrix) {
  const std::size_t n = matrix.size();
  if (!labels.is_sequence() || labels.size() != n) {
    throw ValueError(
        fmt::format("decision matrix: {} rows for {} labels", n, labels.is_sequence() ? labels.size() : 0));
  }
  Value::List rows;
  Value::List row_counts;
  // Starting from integer zeros keeps all-integer columns integer; a single float cell turns its
  // own row and column totals into floats.
  Value::List col_counts(n, Value(0));
  Value::List miss_counts;
  for (std::size_t i = 0; i < n; ++i) {
    // The width is checked before any cell of the row is read, since the loop below and the
    // diagonal access both index up to n - 1.
    if (matrix[i].size() != n) {
      throw ValueError(
          fmt::format("decision matrix: row {} has {} cells, expected {}", i, matrix[i].size(), n));
    }
    Value sum(0);
    for (std::size_t j = 0; j < n; ++j) {
      sum = add(sum, matrix[i][j]);
      col_counts[j] = add(col_counts[j], matrix[i][j]);
    }
    row_counts.push_back(sum);
    // The diagonal holds the cases where actual and predicted agree, so the rest of the row is
    // misses: row 0 of [3, 1] gives a total of 4 and 1 miss.
    miss_counts.push_back(subtract(sum, matrix[i][i]));
    rows.push_back(Value::list(Value::List(matrix[i].begin(), matrix[i].end())));
  }
  return make_confusion_matrix(std::move(labels), Value::list(std::move(rows)),
                               Value::list(std::move(row_counts)), Value::list(std::move(col_counts)),
                               Value::list(std::move(miss_counts)));
}

RecordPtr empty_confusion_matrix() {
  return make_confusion_matrix(Value::list(), Value::list(), Value::list(), Value::list(), Value::list());
}

RecordPtr make_roc(Value auc, Value aucpr, Value thresholds, Value threshold_cms, RecordPtr argmax_cm) {
  return Record::make("ROC", {std::move(auc), std::move(aucpr), std::move(thresholds),
                              std::move(threshold_cms), Value(std::move(argmax_cm))});
}

RecordPtr empty_roc() {
  return make_roc(Value(), Value(), Value::list(), Value::list(), empty_confusion_matrix());
}

RecordPtr two_point_roc(RecordPtr argmax_cm) {
  const Value tf = Value::list({Value("T"), Value("F")});
  // Both fixed matrices describe one actual T and one actual F. At threshold 1 both are predicted
  // F, so the T is missed: FN = 1, TN = 1, row totals 0 and 2.
  RecordPtr at_one =
      make_confusion_matrix(tf, grid({{0, 0}, {1, 1}}), ints({0, 2}), ints({1, 1}), ints({0, 1}));
  // At threshold 0 both are predicted T, so the F is the miss: TP = 1, FP = 1. The labels are
  // deep-copied so that the two matrices do not share one list.
  RecordPtr at_zero =
      make_confusion_matrix(tf.deep_copy(), grid({{1, 1}, {0, 0}}), ints({2, 0}), ints({1, 1}), ints({1, 0}));
  // The matrices must stand in the same order as the thresholds, 1 before 0.
  return make_roc(Value(0.5), Value(0.0), ints({1, 0}), Value::list({Value(at_one), Value(at_zero)}),
                  argmax_cm ? std::move(argmax_cm) : empty_confusion_matrix());
}

const std::vector<double>& gain_lift_bin_edges() {
  static const std::vector<double> edges = {0.01, 0.02, 0.03, 0.04, 0.05, 0.1, 0.15, 0.2,
                                            0.3,  0.4,  0.5,  0.6,  0.7,  0.8, 0.9,  1.0};
  return edges;
}

RecordPtr make_gain_lift(Value quantiles, Value gains, Value lifts, Value cum_right, Value cum_wrong) {
  return Record::make("GainLift", {std::move(quantiles), std::move(gains), std::move(lifts),
                                   std::move(cum_right), std::move(cum_wrong)});
}

RecordPtr gain_lift_16(Value gains, Value lifts, Value cum_right, Value cum_wrong) {
  const std::size_t bins = gain_lift_bin_edges().size();
  // All four lists are checked before any is moved from, and against the edge table's own size, so
  // the check follows the table if it changes.
  for (const Value* list : {&gains, &lifts, &cum_right, &cum_wrong}) {
    if (!list->is_sequence() || list->size() != bins) {
      throw ValueError(fmt::format("a gains table has {} entries per list", bins));
    }
  }
  Value::List quantiles;
  for (double edge : gain_lift_bin_edges()) quantiles.emplace_back(edge);
  return make_gain_lift(Value::list(std::move(quantiles)), std::move(gains), std::move(lifts),
                        std::move(cum_right), std::move(cum_wrong));
}

RecordPtr two_point_gain_lift() {
  return make_gain_lift(ints({0, 1}), ints({0, 1}), ints({1, 1}), ints({0, 0}), ints({0, 0}));
}

RecordPtr empty_gain_lift() {
  return make_gain_lift(Value::list(), Value::list(), Value::list(), Value::list(), Value::list());
}

RecordPtr make_act_vs_pred(Value actual, Value predicted) {
  return Record::make("ActVsPred", {std::move(actual), std::move(predicted)});
}

RecordPtr empty_act_vs_pred() {
  return make_act_vs_pred(Value::list(), Value::list());
}

}  // namespace vennelcore::records
