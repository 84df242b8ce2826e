#include "vennelcore/metrics/act_vs_pred.h"

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/rng_numpy.h"

namespace vennelcore::metrics {

namespace {

bool whole_numbers(const framekit::NdArray& a) {
  return framekit::dtype_is_integer(a.dtype()) || a.dtype() == framekit::DType::bool_;
}

}  // namespace

CurveTable get_act_vs_pred_curve(const framekit::NdArray& actual, const framekit::NdArray& predicted,
                                 std::int64_t seed) {
  const std::int64_t limit = config::config().get_int("num_actuals_vs_predicted");
  if (limit < 0) throw ValueError("negative dimensions are not allowed");
  core::RandomState rs(seed);
  const std::int64_t n = static_cast<std::int64_t>(actual.size());
  const std::int64_t m = std::min(n, limit);
  const std::vector<std::int64_t> idx = n == 0 ? std::vector<std::int64_t>{} : rs.choice(n, m, false);
  CurveTable t;
  std::vector<double> a, p;
  for (std::int64_t i : idx) {
    const size_t k = static_cast<size_t>(i);
    if (k >= predicted.size())
      throw IndexError("index " + std::to_string(i) + " is out of bounds for the predictions");
    a.push_back(actual.get(k));
    p.push_back(predicted.get(k));
    t.index.emplace_back(static_cast<std::int64_t>(t.index.size()));
  }
  // Each column keeps its input's kind: integer targets stay integers.
  t.add_col("actual", std::move(a), whole_numbers(actual));
  t.add_col("predicted", std::move(p), whole_numbers(predicted));
  return t;
}

ActVsPredData make_act_vs_pred(const CurveTable& df) {
  return {.actual = df.col("actual"),
          .predicted = df.col("predicted"),
          .actual_integral = df.is_integral("actual"),
          .predicted_integral = df.is_integral("predicted")};
}

}  // namespace vennelcore::metrics
