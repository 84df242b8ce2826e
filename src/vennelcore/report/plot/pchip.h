#pragma once
// Monotone piecewise cubic Hermite interpolation with SciPy's slopes
// (Fritsch-Butland weighted harmonic means inside, the three-point rule at
// the ends) and its evaluation order, so the curves match scipy's
// `pchip_interpolate` to rounding. Two knots give a straight line.
#include <vector>

namespace vennelcore::report {

// The values at `x_new` of the interpolant through (`x`, `y`); `x` strictly
// increasing with at least two entries. Points outside the knots extrapolate
// the end pieces.
std::vector<double> pchip_interpolate(const std::vector<double>& x, const std::vector<double>& y,
                                      const std::vector<double>& x_new);

// `n` evenly spaced values from `start` to `stop`, both included (numpy's linspace).
std::vector<double> linspace(double start, double stop, int n);

}  // namespace vennelcore::report
