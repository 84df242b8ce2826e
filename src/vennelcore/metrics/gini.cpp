/*
 * Scores predictions by ranking the rows twice, once by prediction and once by the actual values
 * themselves, and dividing the first Gini value by the second. Class columns go to the AUC
 * instead, and inputs for which the ratio has no meaning return before any ranking.
 */
#include "vennelcore/metrics/gini.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "vennelcore/metrics/auc.h"
#include "vennelcore/metrics/checks.h"
#include "vennelcore/metrics/messages.h"
#include "vennelcore/metrics/score_order.h"
#include "vennelcore/metrics/working.h"

namespace vennelcore::metrics {

namespace {

// Added to denominators so that a zero total does not divide by zero; also the smallest weight sum
// that is scored.
constexpr double kEps = 1e-15;

// The Gini value of the rows taken in decreasing `key` order, each tie block
// replaced by its weighted mean actual value.
double lorenz_gini(const std::vector<double>& a, const std::vector<double>& key, const std::vector<double>& w,
                   bool weighted, double ws) {
  const size_t n = a.size();
  // NaN keys after every number; stable for equal keys.
  const std::vector<size_t> order = stable_score_order(key, ScoreDirection::highest_first);
  std::vector<double> as(n), wsorted(n);
  for (size_t s = 0; s < n;) {
    // Rows s to e - 1 share one key. Actual values 1 and 0 with weight 1 each both become 0.5; a
    // block whose weights sum to 0 keeps its own values, as it has no mean.
    size_t e = s + 1;
    while (e < n && key[order[e]] == key[order[s]]) ++e;
    double sw = 0, saw = 0;
    for (size_t r = s; r < e; ++r) {
      sw += w[order[r]];
      saw += a[order[r]] * w[order[r]];
    }
    for (size_t r = s; r < e; ++r) {
      wsorted[r] = w[order[r]];
      // Spread the block's actual total over its rows by weight.
      as[r] = (e - s == 1 || sw == 0) ? a[order[r]] : saw / sw;
    }
    s = e;
  }
  if (!weighted) {
    double total = 0, run = 0, sum_run = 0;
    for (double x : as) total += x;
    for (double x : as) {
      run += x;
      sum_run += run;
    }
    // Actual values in the order 1, 0 run to 1, 1, giving (2 / 1 - 1.5) / 2 = 0.25; the order 0, 1
    // gives -0.25 and a tie 0.
    const double dn = static_cast<double>(n);
    return (sum_run / (total + kEps) - (dn + 1.0) / 2.0) / dn;
  }
  double total = 0;
  for (size_t i = 0; i < n; ++i) total += as[i] * wsorted[i];
  std::vector<double> wcs(n), lor(n);
  double cw = 0, cl = 0;
  for (size_t i = 0; i < n; ++i) {
    cw += wsorted[i] / ws;
    cl += as[i] * wsorted[i];
    wcs[i] = cw;
    lor[i] = cl / (total + kEps);
  }
  // Sums lor[i + 1] * wcs[i] - lor[i] * wcs[i + 1] over neighbouring points. With equal weights
  // the order 1, 0 gives 0.5 - 1 = -0.5, so sign and scale differ from the unweighted branch; they
  // cancel in the caller's ratio because both rankings use the same branch.
  double g = 0;
  for (size_t i = 1; i < n; ++i) g += lor[i] * wcs[i - 1];
  for (size_t i = 0; i + 1 < n; ++i) g -= lor[i] * wcs[i + 1];
  return g;
}

}  // namespace

double def_gini(const framekit::NdArray& actual, const framekit::NdArray& predicted,
                const framekit::NdArray* sample_weight, const framekit::NdArray* labels) {
  const size_t n = actual.rows();
  if (n <= 1) return static_cast<double>(n);
  if (predicted.ndim() == 2 && predicted.cols() > 1)
    return 2.0 * def_auc(actual, predicted, sample_weight, labels) - 1.0;
  const bool weighted = sample_weight != nullptr;
  std::vector<double> w = weighted ? sample_weight->to_doubles() : std::vector<double>(n, 1.0);
  check_assert(predicted.rows() == n && w.size() == n && actual.size() == n && predicted.size() == n,
               kSameSize);
  double ws = 0;
  for (double x : w) ws += x;
  if (ws < kEps) return 0.0;
  const WorkingColumn ac(actual), pc(predicted);
  std::vector<double> a(n), p(n), wf(n);
  for (size_t i = 0; i < n; ++i) {
    a[i] = ac[i];
    p[i] = pc[i];
    wf[i] = to_working(w[i], dtype_global());
  }
  // Equal actual values leave nothing to rank and would make the divisor about zero. NaN never
  // equals itself, so a NaN actual value fails this test and reaches the next one.
  if (std::all_of(a.begin(), a.end(), [&](double x) { return x == a[0]; })) return 0.0;
  // NaN anywhere scores NaN (ranked worst by the caller), as every scorer does.
  for (size_t i = 0; i < n; ++i)
    if (std::isnan(a[i]) || std::isnan(p[i])) return std::numeric_limits<double>::quiet_NaN();
  const double g_model = lorenz_gini(a, p, wf, weighted, ws);
  const double g_best = lorenz_gini(a, a, wf, weighted, ws);
  return std::clamp(g_model / (g_best + kEps), -1.0, 1.0);
}

}  // namespace vennelcore::metrics
