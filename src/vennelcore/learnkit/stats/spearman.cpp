/*
 * Ranks both samples, then correlates the ranks as Pearson would, so only the order of the values
 * counts.
 */
#include "vennelcore/learnkit/stats/spearman.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace vennelcore::learnkit {

std::vector<double> average_ranks(std::span<const double> x) {
  std::vector<size_t> order(x.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Sorts positions so that each rank can be written back to the place its value came from.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return x[a] < x[b]; });
  std::vector<double> ranks(x.size());
  for (size_t i = 0; i < order.size();) {
    size_t j = i;
    while (j + 1 < order.size() && x[order[j + 1]] == x[order[i]]) ++j;
    // For 10, 20, 20, 30 the tie covers sorted positions 1 and 2, so both get (1 + 2) / 2 + 1 =
    // 2.5, and the ranks are 1, 2.5, 2.5, 4.
    const double rank = (static_cast<double>(i) + static_cast<double>(j)) / 2.0 + 1.0;
    for (size_t k = i; k <= j; ++k) ranks[order[k]] = rank;
    i = j + 1;
  }
  return ranks;
}

double spearman(std::span<const double> x, std::span<const double> y) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const size_t n = std::min(x.size(), y.size());
  if (n < 2 || x.size() != y.size()) return kNaN;
  // Must come before ranking: NaN breaks the strict ordering that the sort's comparison has to
  // provide.
  for (size_t i = 0; i < n; ++i)
    if (std::isnan(x[i]) || std::isnan(y[i])) return kNaN;
  const std::vector<double> rx = average_ranks(x);
  const std::vector<double> ry = average_ranks(y);
  const double mx = std::accumulate(rx.begin(), rx.end(), 0.0) / static_cast<double>(n);
  const double my = std::accumulate(ry.begin(), ry.end(), 0.0) / static_cast<double>(n);
  double sxy = 0, sxx = 0, syy = 0;
  for (size_t i = 0; i < n; ++i) {
    sxy += (rx[i] - mx) * (ry[i] - my);
    sxx += (rx[i] - mx) * (rx[i] - mx);
    syy += (ry[i] - my) * (ry[i] - my);
  }
  if (sxx == 0 || syy == 0) return kNaN;
  const double r = sxy / std::sqrt(sxx * syy);
  // Rounding can push r just past 1 in size.
  return std::clamp(r, -1.0, 1.0);
}

}  // namespace vennelcore::learnkit
