/*
 * Turns each feature column's linear correlation with the target into a 1, -1 or 0 entry of a
 * comma-separated text. The target is converted once, then each column is copied out and
 * correlated on its own, so entries follow column order. A missing target value makes them all 0.
 */
#include "vennelcore/models/xgboost/monotonicity.h"

#include <chrono>
#include <cmath>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/models/xgboost/messages.h"

namespace vennelcore::models {

namespace {

// Pearson's r, or NaN when a column is constant or holds a missing value.
double pearson(const std::vector<double>& a, const std::vector<double>& b) {
  // Only a's length is read, so b must be at least as long; the caller's row check ensures it.
  const std::size_t n = a.size();
  if (n < 2) return NAN;
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(a[i]) || std::isnan(b[i])) return NAN;
    ma += a[i];
    mb += b[i];
  }
  ma /= static_cast<double>(n);
  mb /= static_cast<double>(n);
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double da = a[i] - ma, db = b[i] - mb;
    sab += da * db;
    saa += da * da;
    sbb += db * db;
  }
  if (saa == 0 || sbb == 0) return NAN;
  return sab / std::sqrt(saa * sbb);
}

}  // namespace

std::string calc_monotonicity_constraints(const framekit::NdArray& X, const framekit::NdArray& y,
                                          std::int64_t classes) {
  std::vector<double> target = y.to_doubles();
  // A shift and a positive scale leave r the same, up to rounding.
  if (classes == 2)
    for (double& v : target) v = 2 * v - 1;
  logging::print_debug(xgb_messages::kComputingMonotonicity);
  const auto t0 = std::chrono::steady_clock::now();
  // The shapes are checked where the target joins the columns, after the
  // first line.
  if (X.ndim() != 2) throw ValueError("monotonicity constraints need a two-dimensional X");
  const std::size_t rows = X.rows(), p = X.cols();
  if (y.size() != rows) throw ValueError("monotonicity constraints need one target value per row of X");
  std::string out;
  std::vector<double> col(rows);
  for (std::size_t j = 0; j < p; ++j) {
    for (std::size_t i = 0; i < rows; ++i) col[i] = X.get(i, j);
    // Column 1, 2, 3 against targets -1, -1, 1 gives sab 2, saa 2 and sbb 8/3, so r is about 0.87
    // and the entry is 1.
    const double r = pearson(col, target);
    if (std::isnan(r))
      out += "0,";
    else if (r > 0.1)
      out += "1,";
    else if (r < -0.1)
      out += "-1,";
    else
      out += "0,";
  }
  // Drops the last entry's comma; without columns there is none, and pop_back on an empty string
  // is undefined.
  if (!out.empty()) out.pop_back();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  logging::print_debug(pyformat(xgb_messages::kTimingMonotonicity, Value(secs)));
  return out;
}

}  // namespace vennelcore::models
