/*
 * Learns the extremes of one column and turns them into a factor and an offset, then applies x *
 * scale_ + min_ or its reverse. fit has to run first, since the other two methods throw until it
 * has set fitted_. Input passes through flat_float, which flattens it and picks float or double as
 * the working type.
 */
#include "vennelcore/experiment/target/min_max_scaler.h"

#include <cmath>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/messages.h"

namespace vennelcore::experiment {
namespace {

// The scaler serves one column: a two-dimensional input of several columns
// is refused rather than pooled into one.
framekit::NdArray flat_float(const framekit::NdArray& y) {
  if (y.dtype() == framekit::DType::str) throw TypeError(std::string(kTargetNotNumeric));
  if (y.ndim() == 2 && y.shape()[1] != 1)
    throw ValueError(core::pyformat(kScalerOneColumn, std::vector<Value>{Value(static_cast<std::int64_t>(y.shape()[1]))}));
  // Integers and other numeric types are computed in double.
  const framekit::DType d =
      y.dtype() == framekit::DType::float32 ? framekit::DType::float32 : framekit::DType::float64;
  return y.astype(d).reshape({-1});
}

template <class F>
framekit::NdArray map_flat(const framekit::NdArray& y, F&& f) {
  framekit::NdArray out = flat_float(y);
  if (out.dtype() == framekit::DType::float32) {
    for (float& x : out.mutable_values<float>()) x = static_cast<float>(f(x));
  } else {
    for (double& x : out.mutable_values<double>()) x = f(x);
  }
  return out;
}

}  // namespace

MinMaxScaler::MinMaxScaler(std::pair<double, double> range) : feature_range(range) {}

MinMaxScaler& MinMaxScaler::fit(const framekit::NdArray& y) {
  // Checked at fit, not construction, because feature_range is a public field that can change in
  // between. Equal ends are refused too.
  if (feature_range.first >= feature_range.second)
    throw ValueError(core::pyformat(
        kScalerRange,
        std::vector<Value>{Value::tuple({Value(feature_range.first), Value(feature_range.second)})}));
  const framekit::NdArray a = flat_float(y);
  // NaN marks "nothing seen yet", so an empty or all-NaN column leaves both extremes NaN.
  double lo = std::numeric_limits<double>::quiet_NaN(), hi = lo;
  for (size_t i = 0; i < a.size(); ++i) {
    const double v = a.get(i);
    if (std::isnan(v)) continue;
    if (std::isnan(lo) || v < lo) lo = v;
    if (std::isnan(hi) || v > hi) hi = v;
  }
  data_min_ = lo;
  data_max_ = hi;
  // The fitted values are of the input's floating type, and so is their arithmetic.
  if (a.dtype() == framekit::DType::float32) {
    const float flo = static_cast<float>(lo), frange = static_cast<float>(hi) - flo;
    const float fscale =
        static_cast<float>(feature_range.second - feature_range.first) / (frange == 0.0f ? 1.0f : frange);
    data_range_ = frange;
    scale_ = fscale;
    min_ = static_cast<float>(static_cast<float>(feature_range.first) - flo * fscale);
  } else {
    data_range_ = hi - lo;
    // A constant column would divide by zero. With a range of 1, a column of 7s on [0, 1] gets
    // scale_ 1 and min_ -7, so 7 maps to 0.
    const double range = data_range_ == 0.0 ? 1.0 : data_range_;
    scale_ = (feature_range.second - feature_range.first) / range;
    // For data from 10 to 30 on [-6, 6], scale_ is 0.6 and min_ is -6 - 10 * 0.6 = -12, so 20 maps
    // to 0.
    min_ = feature_range.first - data_min_ * scale_;
  }
  // Set last, so a first fit that throws leaves the scaler unfitted.
  fitted_ = true;
  return *this;
}

framekit::NdArray MinMaxScaler::transform(const framekit::NdArray& y) const {
  if (!fitted_) throw AttributeError(std::string(kScalerNotFitted));
  // The type of this input decides the arithmetic, not the type seen by fit.
  if (y.dtype() == framekit::DType::float32) {
    const float s = static_cast<float>(scale_), m = static_cast<float>(min_);
    return map_flat(y, [&](auto x) { return static_cast<decltype(x)>(x * s + m); });
  }
  return map_flat(y, [&](auto x) { return x * scale_ + min_; });
}

framekit::NdArray MinMaxScaler::inverse_transform(const framekit::NdArray& y) const {
  if (!fitted_) throw AttributeError(std::string(kScalerNotFitted));
  if (y.dtype() == framekit::DType::float32) {
    const float s = static_cast<float>(scale_), m = static_cast<float>(min_);
    return map_flat(y, [&](auto x) { return static_cast<decltype(x)>((x - m) / s); });
  }
  return map_flat(y, [&](auto x) { return (x - min_) / scale_; });
}

}  // namespace vennelcore::experiment
