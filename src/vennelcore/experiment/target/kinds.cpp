/*
 * Implements the forward and inverse element-wise maps of ten target transforms. Most forward maps
 * shift the target by its fitted minimum, cut negatives to 0 and apply a curve; the matching
 * inverse undoes the curve, adds the minimum back and limits the result to the fitted range.
 * Bounds are read as doubles and narrowed to the element type T inside each lambda. Logit and
 * sigmoid also keep a scaler, so their fit has to prepare both the base bounds and that scaler,
 * and their forward results are flat whatever shape came in.
 */
#include "vennelcore/experiment/target/kinds.h"

#include <atomic>
#include <cmath>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/target/math.h"

namespace vennelcore::experiment {

using framekit::NdArray;
using target_math::clip;
using target_math::lower_clip0;
using target_math::map_global;

namespace {
// The lambdas take x by value as float or double; T names that type, so casting the bounds to T
// keeps float32 arithmetic from widening to double.
template <class X>
using T_of = std::remove_cvref_t<X>;
// Read anew at each call: sigmoid fixes its scale by it at construction, while logit asks again on
// every transform.
bool kinds_global_is_f32() {
  return metrics::dtype_global() == framekit::DType::float32;
}
// The forward maps clip y - min from below at 0 and from above at its own
// largest value, which an empty target does not have.
void require_largest(const NdArray& y) {
  // Only emptiness is tested. No element exceeds its array's largest value, so the upper clip
  // would change nothing and the callers apply just the lower one.
  if (y.size() == 0) throw ValueError("zero-size array to reduction operation maximum which has no identity");
}
}  // namespace

// --- identity -------------------------------------------------------------

NdArray TargetTransformer_identity::transform(const NdArray& y) const {
  return target_math::as_global(y);
}

NdArray TargetTransformer_identity::inverse_transform(const NdArray& y) const {
  const double lo = fitted_min(), hi = fitted_max();
  return map_global(y, [&](auto x) {
    using T = T_of<decltype(x)>;
    return clip<T>(x, static_cast<T>(lo), static_cast<T>(hi));
  });
}

// --- unit box -------------------------------------------------------------

TargetTransformer_unit_box::TargetTransformer_unit_box(double scale) {
  // Not validated: a scale of 0 gives an infinite reciprocal.
  inv_scale = 1.0 / scale;
}

// With the default scale of 1e6 and a fitted range of 10 to 30, width is 20 * 1e-6 = 2e-5, so 20
// becomes 10 / 2e-5 = 500000.
NdArray TargetTransformer_unit_box::transform(const NdArray& y) const {
  const double lo = fitted_min(), hi = fitted_max();
  // A constant target has width 0, and its own value would give 0 / 0. The inverse makes the same
  // test, so both directions skip the scaling together.
  const bool scaled = hi != lo;
  const double width = (hi - lo) * inv_scale;
  return map_global(y, [&](auto x) {
    using T = T_of<decltype(x)>;
    T d = x - static_cast<T>(lo);
    if (scaled) d = static_cast<T>(static_cast<double>(d) / width);
    return d;
  });
}

// Multiplies by the width that transform divides by: 500000 * 2e-5 = 10, plus the minimum 10, is
// 20. Predictions outside the box end at the nearer fitted bound.
NdArray TargetTransformer_unit_box::inverse_transform(const NdArray& y) const {
  const double lo = fitted_min(), hi = fitted_max();
  const bool scaled = hi != lo;
  const double width = (hi - lo) * inv_scale;
  return map_global(y, [&](auto x) {
    using T = T_of<decltype(x)>;
    T v = x;
    if (scaled) v = static_cast<T>(static_cast<double>(v) * width);
    v = v + static_cast<T>(lo);
    return clip<T>(v, static_cast<T>(lo), static_cast<T>(hi));
  });
}

// --- log ------------------------------------------------------------------

NdArray TargetTransformer_log::transform(const NdArray& y) const {
  const double lo = fitted_min();
  require_largest(y);
  return map_global(y, [&](auto x) {
    using T = T_of<decltype(x)>;
    // The fitted minimum maps to 0, and so does anything below it, which the inverse therefore
    // returns as the minimum.
    return static_cast<T>(std::log1p(lower_clip0<T>(x - static_cast<T>(lo))));
  });
}

NdArray TargetTransformer_log::inverse_transform(const NdArray& y) const {
  const double lo = fitted_min(), hi = fitted_max();
  return map_global(y, [&](auto x) {
    using T = T_of<decltype(x)>;
    // expm1 grows fast and can reach infinity, for example at 1000 in double precision; the clip
    // below then yields the fitted maximum.
    const T e = static_cast<T>(std::expm1(static_cast<double>(x)));
    return clip<T>(e + static_cast<T>(lo), static_cast<T>(lo), static_cast<T>(hi));
  });
}

// --- square ---------------------------------------------------------------

NdArray TargetTransformer_square::transform(const NdArray& y) const {
  const double lo = fitted_min();
  require_largest(y);
  return map_global(y, [&](auto x) {
    using T = T_of<decltype(x)>;
    // Clipping has to precede squaring: with a minimum of 10, both 7 and 13 would otherwise become
    // 9.
    const T n = lower_clip0<T>(x - static_cast<T>(lo));
    return static_cast<T>(n * n);
  });
}

NdArray TargetTransformer_square::inverse_transform(const NdArray& y) const {
  const double lo = fitted_min(), hi = fitted_max();
  return map_global(y, [&](auto x) {
    using T = T_of<decltype(x)>;
    // A negative prediction counts as 0 and so returns the minimum. Its square root would be NaN,
    // which clip lets through.
    const T r = static_cast<T>(std::sqrt(static_cast<double>(lower_clip0<T>(x))));
    return clip<T>(r + static_cast<T>(lo), static_cast<T>(lo), static_cast<T>(hi));
  });
}

// --- square root ----------------------------------------------------------

NdArray TargetTransformer_sqrt::transform(const NdArray& y) const {
  const double lo = fitted_min();
  require_largest(y);
  return map_global(y, [&](auto x) {
    using T = T_of<decltype(x)>;
    // The cut at 0 keeps values below the fitted minimum from becoming NaN. With a minimum of 10,
    // 19 gives 3.
    return static_cast<T>(std::sqrt(lower_clip0<T>(x - static_cast<T>(lo))));
  });
}

NdArray TargetTransformer_sqrt::inverse_transform(const NdArray& y) const {
  const double lo = fitted_min(), hi = fitted_max();
  return map_global(y, [&](auto x) {
    using T = T_of<decltype(x)>;
    // Without the lower clip a prediction of -3 would square to 9 and land above the minimum, as
    // if it were 3.
    const T sq = static_cast<T>(std::pow(static_cast<double>(lower_clip0<T>(x)), 2.0));
    return clip<T>(sq + static_cast<T>(lo), static_cast<T>(lo), static_cast<T>(hi));
  });
}

// --- double square root ---------------------------------------------------

NdArray TargetTransformer_double_sqrt::transform(const NdArray& y) const {
  const double lo = fitted_min();
  require_largest(y);
  return map_global(y, [&](auto x) {
    using T = T_of<decltype(x)>;
    // A negative base with a fractional exponent gives NaN, hence the clip first. With a minimum
    // of 10, 26 gives 16^0.25 = 2, and the inverse takes 2^4 + 10 back to 26.
    return static_cast<T>(std::pow(lower_clip0<T>(x - static_cast<T>(lo)), static_cast<T>(0.25)));
  });
}

NdArray TargetTransformer_double_sqrt::inverse_transform(const NdArray& y) const {
  const double lo = fitted_min(), hi = fitted_max();
  return map_global(y, [&](auto x) {
    using T = T_of<decltype(x)>;
    const T p = static_cast<T>(std::pow(static_cast<double>(lower_clip0<T>(x)), 4.0));
    return clip<T>(p + static_cast<T>(lo), static_cast<T>(lo), static_cast<T>(hi));
  });
}

// --- reciprocal -----------------------------------------------------------

namespace {
template <class T>
T guarded_reciprocal(T x) {
  if (std::isnan(x)) return x;
  const T sign = x < T(0) ? T(-1) : T(1);  // zero (and -0) counts positive
  // The small term keeps the denominator above zero, so 0 gives about 1e15 instead of infinity. It
  // is added to the magnitude and the sign put back afterwards, so negative inputs behave as
  // mirrored positive ones.
  return sign / (std::abs(x) + static_cast<T>(1e-15));
}
}  // namespace

// Uses no fitted bound and accepts an empty target, unlike the kinds that shift by the minimum.
NdArray TargetTransformer_inverse::transform(const NdArray& y) const {
  return map_global(y, [](auto x) { return guarded_reciprocal(x); });
}

NdArray TargetTransformer_inverse::inverse_transform(const NdArray& y) const {
  const double lo = fitted_min(), hi = fitted_max();
  return map_global(y, [&](auto x) {
    using T = T_of<decltype(x)>;
    // A prediction of 0 becomes about 1e15 here, and the clip brings it down to the fitted
    // maximum.
    return clip<T>(guarded_reciprocal(x), static_cast<T>(lo), static_cast<T>(hi));
  });
}

// --- Anscombe -------------------------------------------------------------

NdArray TargetTransformer_Anscombe::transform(const NdArray& y) const {
  const double lo = fitted_min();
  require_largest(y);
  return map_global(y, [&](auto x) {
    using T = T_of<decltype(x)>;
    const T n = lower_clip0<T>(x - static_cast<T>(lo));
    // The minimum itself maps to 2 * sqrt(0.375), about 1.22, not to 0. With a minimum of 10, 12
    // gives 2 * sqrt(2.375), about 3.08.
    return static_cast<T>(T(2) * static_cast<T>(std::sqrt(n + static_cast<T>(0.375))));
  });
}

NdArray TargetTransformer_Anscombe::inverse_transform(const NdArray& y) const {
  const double lo = fitted_min(), hi = fitted_max();
  return map_global(y, [&](auto x) {
    using T = T_of<decltype(x)>;
    const T half = static_cast<T>(x / static_cast<T>(2.0));
    const T sq = static_cast<T>(std::pow(static_cast<double>(half), 2.0));
    // Undoes the forward steps in reverse order: 3.08 halves to 1.54, squares to about 2.375,
    // loses 0.375 and regains the minimum 10, giving 12. Predictions between 0 and 1.22 fall below
    // the minimum and are lifted to it by the clip.
    const T v = static_cast<T>(sq - static_cast<T>(0.375)) + static_cast<T>(lo);
    return clip<T>(v, static_cast<T>(lo), static_cast<T>(hi));
  });
}

// --- logit ----------------------------------------------------------------

TargetTransformer& TargetTransformer_logit::fit(const NdArray& y) {
  TargetTransformer::fit(y);
  scaler.fit(target_math::as_global(y).reshape({-1, 1}));
  // Replaces the bounds set by the base fit with the scaler's, so the inverse uses the very
  // extremes that the scaler maps to 0 and 1. The scaler must be fitted before this.
  min = scaler.data_min_;
  max = scaler.data_max_;
  return *this;
}

NdArray TargetTransformer_logit::transform(const NdArray& y) const {
  // An unfitted transform fails in the scaler, after the margin is set.
  // Concurrent transforms all store the same value.
  std::atomic_ref<double> margin(eps);
  // In float, 1 - 1e-15 rounds to 1 and the division below would be by zero. Half the float
  // epsilon gives the largest float under 1, which caps the result near 16.6.
  if (kinds_global_is_f32()) margin.store(static_cast<double>(std::numeric_limits<float>::epsilon()) / 2);
  const double e = margin.load();
  const NdArray n = scaler.transform(target_math::as_global(y).reshape({-1, 1}));
  return map_global(n, [&](auto x) {
    using T = T_of<decltype(x)>;
    const T c = clip<T>(x, T(0), static_cast<T>(1.0 - e));
    // Equals -ln(1 - c): a scaled value of 0.75 gives log1p(3), about 1.386.
    return static_cast<T>(std::log1p(c / (T(1) - c)));
  });
}

NdArray TargetTransformer_logit::inverse_transform(const NdArray& y) const {
  const double lo = fitted_min(), hi = fitted_max();
  return map_global(y, [&](auto x) {
    using T = T_of<decltype(x)>;
    const T e = static_cast<T>(std::exp(-static_cast<double>(lower_clip0<T>(x))));
    return static_cast<T>(static_cast<T>(hi) - static_cast<T>(hi - lo) * e);
  });
}

// --- sigmoid --------------------------------------------------------------

TargetTransformer_sigmoid::TargetTransformer_sigmoid()
    : scale(kinds_global_is_f32() ? 6.0 : 10.0),
      scaler({-(kinds_global_is_f32() ? 6.0 : 10.0), kinds_global_is_f32() ? 6.0 : 10.0}) {}

// The base fit supplies the bounds for the inverse's last clip, the scaler the linear map; both
// are needed before an inverse.
TargetTransformer& TargetTransformer_sigmoid::fit(const NdArray& y) {
  TargetTransformer::fit(y);
  scaler.fit(target_math::as_global(y).reshape({-1, 1}));
  return *this;
}

NdArray TargetTransformer_sigmoid::transform(const NdArray& y) const {
  // Reshaping to one column lets a target of another shape pass the scaler's one-column check.
  const NdArray s = scaler.transform(target_math::as_global(y).reshape({-1, 1}));
  return map_global(s, [](auto x) {
    using T = T_of<decltype(x)>;
    return static_cast<T>(1.0 / (1.0 + std::exp(-static_cast<double>(x))));
  });
}

NdArray TargetTransformer_sigmoid::inverse_transform(const NdArray& y) const {
  const NdArray z = map_global(y.reshape({-1}), [](auto x) {
    using T = T_of<decltype(x)>;
    // From the smallest normal number to the largest number below 1, so the logarithm stays finite.
    const T c = clip<T>(x, std::numeric_limits<T>::min(), T(1) - std::numeric_limits<T>::epsilon() / T(2));
    // The inverse logistic is -ln(1 / c - 1), so 0.5 gives 0, the middle of the scaler's output
    // range. A c of exactly 1 would make the ratio 0 and its logarithm infinite.
    const T ratio = T(1) / c - T(1);
    return static_cast<T>(-std::log(static_cast<double>(ratio)));
  });
  // An unfitted transform fails in the scaler's inverse, before the bounds are read.
  const NdArray t = scaler.inverse_transform(z);
  const double lo = fitted_min(), hi = fitted_max();
  // Inputs nearer 0 or 1 than the logistic of -scale or scale come back outside the fitted range,
  // so they are cut to it here.
  return map_global(t, [&](auto x) {
    using T = T_of<decltype(x)>;
    return clip<T>(x, static_cast<T>(lo), static_cast<T>(hi));
  });
}

}  // namespace vennelcore::experiment

// These strings equal the kName constants of the same types, so renaming a kind means changing
// both.
VZ_REGISTER_TYPE(vennelcore::experiment::TargetTransformer_identity, "TargetTransformer_identity")
VZ_REGISTER_TYPE(vennelcore::experiment::TargetTransformer_unit_box, "TargetTransformer_unit_box")
VZ_REGISTER_TYPE(vennelcore::experiment::TargetTransformer_log, "TargetTransformer_log")
VZ_REGISTER_TYPE(vennelcore::experiment::TargetTransformer_square, "TargetTransformer_square")
VZ_REGISTER_TYPE(vennelcore::experiment::TargetTransformer_sqrt, "TargetTransformer_sqrt")
VZ_REGISTER_TYPE(vennelcore::experiment::TargetTransformer_double_sqrt, "TargetTransformer_double_sqrt")
VZ_REGISTER_TYPE(vennelcore::experiment::TargetTransformer_inverse, "TargetTransformer_inverse")
VZ_REGISTER_TYPE(vennelcore::experiment::TargetTransformer_Anscombe, "TargetTransformer_Anscombe")
VZ_REGISTER_TYPE(vennelcore::experiment::TargetTransformer_logit, "TargetTransformer_logit")
VZ_REGISTER_TYPE(vennelcore::experiment::TargetTransformer_sigmoid, "TargetTransformer_sigmoid")
