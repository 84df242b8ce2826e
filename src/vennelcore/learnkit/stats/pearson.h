#pragma once
// Pearson's correlation of two flat samples with its two-sided p-value, as
// SciPy's pearsonr gives it: r from the centred samples, clipped to [-1, 1];
// the p-value from the beta distribution of r under no correlation
// (a = b = n / 2 - 1 on [-1, 1]). Two points give r = +-1 (NaN when a value
// is NaN) and p = 1. A constant sample gives NaN for both; NaN values
// propagate.
#include <span>

namespace vennelcore::learnkit {

struct PearsonResult {
  double r = 0;
  double p_value = 1;
};

// ValueError when the lengths differ or fewer than two pairs are given.
PearsonResult pearsonr(std::span<const double> x, std::span<const double> y);

}  // namespace vennelcore::learnkit
