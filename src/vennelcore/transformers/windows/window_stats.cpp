/*
 * Turns a window measure's keyword into its enumerator and computes that measure's number over one
 * window. window_measure looks the text up, and window_statistic dispatches on the enumerator to
 * the helpers here or to the learnkit statistics. The weighted measures share one path:
 * weights_for picks the weights, exponential smoothing turns them into powers, and weighted
 * divides the weighted sum by their total. Nothing is kept between calls.
 */
#include "vennelcore/transformers/windows/window_stats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

#include "vennelcore/learnkit/stats/moments.h"
#include "vennelcore/learnkit/stats/pearson.h"
#include "vennelcore/learnkit/stats/serial_corr.h"

namespace vennelcore::transformers {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct NamedMeasure {
  std::string_view name;
  WindowMeasure measure;
};
// A text reaches a measure only through its row here, so a new enumerator needs a row, a larger
// array size and a case in window_statistic.
constexpr std::array<NamedMeasure, 16> kMeasures = {{
    {.name = "freq", .measure = WindowMeasure::freq},
    {.name = "sum", .measure = WindowMeasure::sum},
    {.name = "mean", .measure = WindowMeasure::mean},
    {.name = "median", .measure = WindowMeasure::median},
    {.name = "range", .measure = WindowMeasure::range},
    {.name = "std", .measure = WindowMeasure::std},
    {.name = "max", .measure = WindowMeasure::max},
    {.name = "min", .measure = WindowMeasure::min},
    {.name = "kurt", .measure = WindowMeasure::kurt},
    {.name = "skew", .measure = WindowMeasure::skew},
    {.name = "exact", .measure = WindowMeasure::exact},
    {.name = "weighted_mean", .measure = WindowMeasure::weighted_mean},
    {.name = "first", .measure = WindowMeasure::first},
    {.name = "serial_corr", .measure = WindowMeasure::serial_corr},
    {.name = "corr", .measure = WindowMeasure::corr},
    {.name = "exp_smoothing", .measure = WindowMeasure::exp_smoothing},
}};

bool any_nan(std::span<const double> x) {
  return std::any_of(x.begin(), x.end(), [](double v) { return std::isnan(v); });
}

double sum_of(std::span<const double> x) {
  double s = 0;
  for (double v : x) s += v;
  return s;
}

// A NaN compares false with everything, so without the check the result would depend on its place:
// kept at the front, passed over later on.
double extreme(std::span<const double> x, bool largest) {
  if (any_nan(x)) return kNaN;
  return largest ? *std::max_element(x.begin(), x.end()) : *std::min_element(x.begin(), x.end());
}

// Works on a copy because nth_element reorders its range; a NaN would break the ordering it relies
// on.
double median_of(std::span<const double> x) {
  if (any_nan(x)) return kNaN;
  std::vector<double> v(x.begin(), x.end());
  const std::size_t h = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(h), v.end());
  const double hi = v[h];
  if (v.size() % 2 == 1) return hi;
  // nth_element leaves the front part unsorted but no greater than hi, so its largest value is the
  // lower middle: 4, 1, 3, 2 gives h = 2, hi = 3, lo = 2 and the median 2.5.
  const double lo = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(h));
  return (lo + hi) / 2;
}

// Weights of the weighted kernels: the given ones, or the positions.
std::vector<double> weights_for(std::size_t n, std::optional<std::span<const double>> w) {
  // The length test keeps weighted within bounds, as it reads one weight per value.
  if (w && w->size() == n) return {w->begin(), w->end()};
  std::vector<double> out(n);
  for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<double>(k);
  return out;
}

double weighted(std::span<const double> y, const std::vector<double>& w) {
  double counts = 0;
  for (double v : w) counts += v;
  // Comes before the division; a NaN total fails this test and ends in a NaN result. Values 10,
  // 20, 30 under the positions 0, 1, 2 give 80 / 3.
  if (counts <= 0.0) return 0.0;
  double s = 0;
  for (std::size_t k = 0; k < y.size(); ++k) s += y[k] * w[k];
  return s / counts;
}

}  // namespace

std::optional<WindowMeasure> window_measure(std::string_view name) {
  for (const auto& m : kMeasures)
    if (m.name == name) return m.measure;
  return std::nullopt;
}

double mean_weighted(std::span<const double> y, std::optional<std::span<const double>> w) {
  return weighted(y, weights_for(y.size(), w));
}

// Values 10 and 40 with weights 3 and 5, alpha 0.5 and unit 2 have origin 3 and powers 1 and 0.5,
// so the result is (10 + 20) / 1.5 = 20.
double exponential_smoothing(std::span<const double> y, std::optional<std::span<const double>> w,
                             double alpha, double unit) {
  std::vector<double> p = weights_for(y.size(), w);
  // The smallest weight; a NaN weight is passed over here and makes the sum
  // NaN below.
  double origin = kNaN;
  for (const double v : p) {
    if (std::isnan(v)) continue;
    // Nothing compares less than a NaN, so the isnan test is what admits the first usable weight.
    if (std::isnan(origin) || v < origin) origin = v;
  }
  for (double& v : p) v = std::pow(alpha, (v - origin) / unit);
  return weighted(y, p);
}

double window_statistic(WindowMeasure m, const WindowInput& in) {
  const std::span<const double> x = in.x;
  const auto n = static_cast<double>(x.size());
  switch (m) {
    case WindowMeasure::freq:
      return n;
    case WindowMeasure::sum:
      return sum_of(x);
    case WindowMeasure::mean:
      return sum_of(x) / n;
    case WindowMeasure::median:
      return median_of(x);
    case WindowMeasure::range:
      return extreme(x, true) - extreme(x, false);
    case WindowMeasure::std:
      return std::sqrt(learnkit::central_moments(x).m2);
    case WindowMeasure::max:
      return extreme(x, true);
    case WindowMeasure::min:
      return extreme(x, false);
    case WindowMeasure::kurt:
      return learnkit::kurtosis(x);
    case WindowMeasure::skew:
      return learnkit::skew(x);
    case WindowMeasure::exact:
      return x.front();
    case WindowMeasure::first:
      return x.front();
    case WindowMeasure::weighted_mean:
      // in.w goes over as a present optional even when empty; the length mismatch then selects the
      // positions.
      return mean_weighted(x, in.w);
    case WindowMeasure::exp_smoothing:
      return exponential_smoothing(x, in.w, in.alpha, in.unit);
    case WindowMeasure::corr:
      // A pairing of another length gives NaN too, since the values could not be matched one to
      // one.
      if (x.size() < 2 || in.paired.size() != x.size()) return kNaN;
      return learnkit::pearsonr(x, in.paired).r;
    case WindowMeasure::serial_corr:
      try {
        return learnkit::check_serial_corr(x, std::vector<std::vector<double>>{{in.w.begin(), in.w.end()}});
      } catch (const std::exception&) {
        return -1.0;
      }
  }
  // Reached only by a value that is no enumerator.
  return 0.0;
}

}  // namespace vennelcore::transformers
