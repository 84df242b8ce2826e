/*
 * Copies stored curve records into the plain structures of the metrics code. Both converters share
 * the helpers below, which turn lists into doubles and track whether the source held integers
 * throughout.
 */
#include "vennelcore/report/loaders/curve_records.h"

#include <cmath>

#include "vennelcore/core/pytext.h"

namespace vennelcore::report {

namespace {

// Null becomes NaN, so a missing area stays distinct from 0.
double number(const Value& v) {
  return v.is_null() ? std::nan("") : v.as_double();
}

// The numbers of a list field; `integral` stays true while every one is an integer.
std::vector<double> numbers(const Value& list, bool& integral) {
  std::vector<double> out;
  if (list.is_null()) return out;
  for (const Value& x : list.as_sequence()) {
    // The flag is only ever lowered, so callers start it at true and can pass it through several
    // lists: {1, 2} followed by {0.5} leaves it false.
    integral = integral && x.is_integral();
    out.push_back(number(x));
  }
  return out;
}

}  // namespace

std::optional<metrics::RocData> roc_of(const records::RecordPtr& roc) {
  if (!roc) return std::nullopt;
  metrics::RocData out;
  out.auc = number(roc->get("auc"));
  out.aucpr = number(roc->get("aucpr"));
  const Value& held = roc->get("argmax_cm");
  const auto cm = held.is_null() ? nullptr : held.as_object<records::Record>();
  // Without a decision matrix the areas are still returned.
  if (!cm) return out;
  metrics::ConfusionMatrixData m;
  m.integral = true;
  for (const Value& l : cm->get("labels").as_sequence())
    m.labels.push_back(l.is_string() ? l.as_string() : py_str(l));
  for (const Value& row : cm->get("matrix").as_sequence()) m.matrix.push_back(numbers(row, m.integral));
  out.argmax_cm = std::move(m);
  return out;
}

std::optional<metrics::GainLiftData> gains_of(const records::RecordPtr& gains) {
  if (!gains) return std::nullopt;
  metrics::GainLiftData out;
  // One flag covers all five lists, so a single fractional lift clears it for the whole record.
  out.integral = true;
  out.quantiles = numbers(gains->get("quantiles"), out.integral);
  out.gains = numbers(gains->get("gains"), out.integral);
  out.lifts = numbers(gains->get("lifts"), out.integral);
  out.cum_right = numbers(gains->get("cum_right"), out.integral);
  out.cum_wrong = numbers(gains->get("cum_wrong"), out.integral);
  return out;
}

}  // namespace vennelcore::report
