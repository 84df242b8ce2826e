#include "vennelcore/learnkit/stats/pearson.h"

#include <algorithm>
#include <boost/math/special_functions/beta.hpp>
#include <cmath>
#include <limits>
#include <string>

#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {

namespace {

bool constant(std::span<const double> v) {
  return std::all_of(v.begin(), v.end(), [&](double a) { return a == v[0]; });
}

double mean(std::span<const double> v) {
  double s = 0;
  for (double a : v) s += a;
  return s / static_cast<double>(v.size());
}

}  // namespace

PearsonResult pearsonr(std::span<const double> x, std::span<const double> y) {
  if (x.size() != y.size()) throw ValueError(std::string(messages::kPearsonLengths));
  if (x.size() < 2) throw ValueError(std::string(messages::kPearsonTooShort));
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  if (constant(x) || constant(y)) return {nan, nan};
  const std::size_t n = x.size();
  if (n == 2) {
    // The product of the two signs of change, which a NaN makes NaN; the
    // p-value of two points is 1 all the same.
    if (std::isnan(x[0] + x[1] + y[0] + y[1])) return {nan, 1.0};
    return {x[1] > x[0] ? (y[1] > y[0] ? 1.0 : -1.0) : (y[1] > y[0] ? -1.0 : 1.0), 1.0};
  }
  const double mx = mean(x), my = mean(y);
  double sxx = 0, syy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
  }
  const double nx = std::sqrt(sxx), ny = std::sqrt(syy);
  double r = 0;
  for (std::size_t i = 0; i < n; ++i) r += ((x[i] - mx) / nx) * ((y[i] - my) / ny);
  if (std::isnan(r)) return {nan, nan};
  r = std::max(std::min(r, 1.0), -1.0);
  const double ab = static_cast<double>(n) / 2.0 - 1.0;
  // Two-sided: 2 * sf(|r|) of Beta(ab, ab) on [-1, 1], by symmetry the lower tail at (1 - |r|) / 2.
  const double z = (1.0 - std::abs(r)) / 2.0;
  const double p = z <= 0 ? 0.0 : 2.0 * boost::math::ibeta(ab, ab, z);
  return {r, std::min(p, 1.0)};
}

}  // namespace vennelcore::learnkit
