#pragma once
// Element-wise helpers of the target transforms, written once for both
// floating types: `T` is the engine's floating type, and a step the
// transforms state in double precision converts explicitly.

#include <cmath>
#include <limits>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/metrics/working.h"

namespace vennelcore::experiment::target_math {

// A new array of the floating type holding `y`, shape kept.
framekit::NdArray as_global(const framekit::NdArray& y);

// `y` as a new array of the floating type with `f` applied to each element;
// `f` is called with a float or a double, the array's element type.
template <class F>
framekit::NdArray map_global(const framekit::NdArray& y, F&& f) {
  framekit::NdArray out = as_global(y);
  if (out.dtype() == framekit::DType::float32) {
    for (float& x : out.mutable_values<float>()) x = f(x);
  } else {
    for (double& x : out.mutable_values<double>()) x = f(x);
  }
  return out;
}

// max(x, 0) that keeps NaN.
template <class T>
T lower_clip0(T x) {
  return x < T(0) ? T(0) : x;
}
// Limits x to [lo, hi]; NaN stays NaN.
template <class T>
T clip(T x, T lo, T hi) {
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}

}  // namespace vennelcore::experiment::target_math
