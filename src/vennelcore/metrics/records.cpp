#include "vennelcore/metrics/records.h"

#include <cmath>

#include "vennelcore/records/curves.h"

namespace vennelcore::metrics {

namespace {

Value number(double x, bool integral) {
  // Only whole numbers inside the int64 range convert; the cast of anything
  // else is undefined.
  constexpr double kInt64Bound = 9223372036854775808.0;  // 2^63
  if (integral && x == std::floor(x) && x >= -kInt64Bound && x < kInt64Bound)
    return Value(static_cast<std::int64_t>(x));
  return Value(x);
}

Value list(const std::vector<double>& v, bool integral) {
  Value::List out;
  out.reserve(v.size());
  for (double x : v) out.push_back(number(x, integral));
  return Value::list(std::move(out));
}

}  // namespace

records::RecordPtr to_record(const ConfusionMatrixData& cm) {
  Value::List labels, rows;
  for (const auto& l : cm.labels) labels.emplace_back(l);
  for (const auto& r : cm.matrix) rows.push_back(list(r, cm.integral));
  return records::make_confusion_matrix(
      Value::list(std::move(labels)), Value::list(std::move(rows)), list(cm.row_counts, cm.counts_integral),
      list(cm.col_counts, cm.counts_integral), list(cm.miss_counts, cm.integral));
}

records::RecordPtr to_record(const RocData& roc) {
  Value::List cms;
  for (const auto& cm : roc.threshold_cms) cms.emplace_back(to_record(cm));
  // A ROC record with a null decision matrix could not be dumped; the empty
  // matrix (no classes) stands in for one that was not given.
  records::RecordPtr argmax = roc.argmax_cm ? to_record(*roc.argmax_cm) : records::empty_confusion_matrix();
  return records::make_roc(Value(roc.auc), Value(roc.aucpr), list(roc.thresholds, roc.thresholds_integral),
                           Value::list(std::move(cms)), std::move(argmax));
}

records::RecordPtr to_record(const GainLiftData& gl) {
  return records::make_gain_lift(list(gl.quantiles, gl.integral), list(gl.gains, gl.integral),
                                 list(gl.lifts, gl.integral), list(gl.cum_right, gl.integral),
                                 list(gl.cum_wrong, gl.integral));
}

records::RecordPtr to_record(const ActVsPredData& avp) {
  return records::make_act_vs_pred(list(avp.actual, avp.actual_integral),
                                   list(avp.predicted, avp.predicted_integral));
}

}  // namespace vennelcore::metrics
