#pragma once
// The two lookups the fold bounds make on an ascending axis: NumPy's linear
// percentile (interpolating from the nearer end, a percentage outside
// [0, 100] a ValueError) and the element at a count used as a position (a
// count that is not a whole number in range is a ValueError).
#include <string>
#include <vector>

namespace vennelcore::experiment {

double sorted_percentile(const std::vector<double>& sorted, double pct);
double axis_at(const std::vector<double>& sorted, double k);

}  // namespace vennelcore::experiment
