#pragma once
// Logarithmic loss of class probabilities, lower is better. Probabilities
// are clipped just inside (0, 1) by twice the machine epsilon of the working
// type and by the log-loss facility's own default margin 1e-15, whichever is
// wider, so a confidently wrong row costs a finite amount (at most -ln(1e-15),
// 34.54); each row's probabilities are then normalised to sum to 1. A NaN
// probability scores NaN.
#include <utility>

#include "framekit/matrix/ndarray.h"

namespace vennelcore::metrics {

// (eps, dtype): twice the machine epsilon of a float array's type; float64's
// for other element types.
std::pair<double, framekit::DType> get_eps(const framekit::NdArray& array);

double def_logloss(const framekit::NdArray& actual, const framekit::NdArray& predicted,
                   const framekit::NdArray* sample_weight = nullptr,
                   const framekit::NdArray* labels = nullptr);

}  // namespace vennelcore::metrics
