/*
 * Holds what the target transformers share: fitting the bounds, reading them back with a check,
 * and running fit and transform as one traced call. The tracer is process-wide state behind a
 * mutex.
 */
#include "vennelcore/experiment/target/transform.h"

#include <cmath>
#include <mutex>

#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/target/math.h"

namespace vennelcore::experiment {
namespace {

std::mutex& tracer_mutex() {
  static std::mutex m;
  return m;
}
FitTransformTracer& tracer() {
  static FitTransformTracer t;
  return t;
}

}  // namespace

namespace target_math {
framekit::NdArray as_global(const framekit::NdArray& y) {
  if (y.dtype() == framekit::DType::str) throw TypeError(std::string(kTargetNotNumeric));
  framekit::NdArray out = y.astype(metrics::dtype_global());
  // astype shares storage when the type already fits; writes copy it first.
  return out;
}
}  // namespace target_math

void set_fit_transform_tracer(FitTransformTracer t) {
  std::lock_guard lock(tracer_mutex());
  tracer() = std::move(t);
}

TargetTransformer& TargetTransformer::fit(const framekit::NdArray& y) {
  const framekit::NdArray a = target_math::as_global(y);
  if (a.size() == 0) throw ValueError(std::string(kEmptyTarget));
  double lo = a.get(0), hi = a.get(0);
  bool nan = false;
  for (size_t i = 0; i < a.size(); ++i) {
    const double v = a.get(i);
    // A NaN compares false, so min and max alone would depend on its position: {3, NaN, 1} would
    // give 1 and 3. The flag makes both bounds NaN wherever it stands.
    if (std::isnan(v)) nan = true;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  min = nan ? std::nan("") : lo;
  max = nan ? std::nan("") : hi;
  return *this;
}

framekit::NdArray TargetTransformer::fit_transform(const framekit::NdArray& y) {
  FitTransformTracer t;
  {
    // The tracer is copied under the lock and called after its release, because a nested
    // fit_transform would otherwise block on the same mutex.
    std::lock_guard lock(tracer_mutex());
    t = tracer();
  }
  auto call = [&] {
    fit(y);
    return transform(y);
  };
  return t ? t(*this, call) : call();
}

double TargetTransformer::fitted_min() const {
  if (!min) throw TypeError(std::string(kTargetNotFitted));
  return *min;
}

double TargetTransformer::fitted_max() const {
  if (!max) throw TypeError(std::string(kTargetNotFitted));
  return *max;
}

}  // namespace vennelcore::experiment
