#pragma once
// The biased shape statistics of a flat sample, in the forms SciPy's `skew`
// and `kurtosis` give with their defaults (no bias correction; Fisher's
// excess kurtosis), computed from the central moments with divisor n. A
// sample whose second moment is zero to the precision of its mean
// (m2 <= (1e-15 * mean)^2, as SciPy tests it) has skewness 0 and excess
// kurtosis -3, the older SciPy forms the window statistics keep. NaN values
// propagate; an empty sample gives NaN.
#include <span>

namespace vennelcore::learnkit {

struct CentralMoments {
  double mean = 0, m2 = 0, m3 = 0, m4 = 0;
};
CentralMoments central_moments(std::span<const double> x);

double skew(std::span<const double> x);
double kurtosis(std::span<const double> x);

}  // namespace vennelcore::learnkit
