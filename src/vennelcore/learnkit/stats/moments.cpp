/*
 * Takes the mean and the second to fourth central moments of a sample in two passes; skew and
 * kurtosis turn them into ratios once NaN and zero spread are ruled out.
 */
#include "vennelcore/learnkit/stats/moments.h"

#include <cmath>
#include <limits>

namespace vennelcore::learnkit {
namespace {

constexpr double kResolution = 1e-15;  // NumPy's float64 `finfo.resolution`

// The limit grows with the mean: at mean 1e6, r is 1e-9 and an m2 up to 1e-18 counts as flat.
bool flat(const CentralMoments& m) {
  const double r = kResolution * m.mean;
  return m.m2 <= r * r;
}

}  // namespace

CentralMoments central_moments(std::span<const double> x) {
  CentralMoments m;
  if (x.empty()) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan, nan, nan};
  }
  const auto n = static_cast<double>(x.size());
  double s = 0;
  for (double v : x) s += v;
  m.mean = s / n;
  for (double v : x) {
    const double d = v - m.mean, d2 = d * d;
    m.m2 += d2;
    m.m3 += d2 * d;
    m.m4 += d2 * d2;
  }
  m.m2 /= n;
  m.m3 /= n;
  m.m4 /= n;
  return m;
}

double skew(std::span<const double> x) {
  const CentralMoments m = central_moments(x);
  // One test covers both an empty sample and a NaN value, since either makes m2 NaN.
  if (std::isnan(m.m2)) return std::numeric_limits<double>::quiet_NaN();
  if (flat(m)) return 0.0;
  return m.m3 / std::pow(m.m2, 1.5);
}

double kurtosis(std::span<const double> x) {
  const CentralMoments m = central_moments(x);
  if (std::isnan(m.m2)) return std::numeric_limits<double>::quiet_NaN();
  if (flat(m)) return -3.0;
  return m.m4 / (m.m2 * m.m2) - 3.0;
}

}  // namespace vennelcore::learnkit
