/*
 * Reduces each row of a lag matrix to one number per statistic, or to the slope and intercept of a
 * fitted line. The aggregates and the weighted average go through `per_row`, which hands a
 * callback a pointer into the matrix storage. Sums, means and moments share `numpy_sum`, so a
 * change to its order of addition shifts their last bits. `kLagAggregates` then pairs each
 * reduction with the key it is looked up by.
 */
#include "vennelcore/transformers/lags/lag_rows.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vennelcore/vexo/ops/row_chains.h"

namespace vennelcore::transformers {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// NumPy's float64 resolution, below which SciPy reads a second moment as 0.
constexpr double kResolution = 1e-15;

// NumPy's pairwise summation of a contiguous run (eight partial sums in
// blocks of up to 128 values), so that sums and means agree with it to the
// last bits.
double pairwise_sum(const double* a, std::size_t n) {
  if (n < 8) {
    double res = 0.0;
    for (std::size_t i = 0; i < n; ++i) res += a[i];
    return res;
  }
  if (n <= 128) {
    double r[8];
    for (int j = 0; j < 8; ++j) r[j] = a[j];
    std::size_t i = 8;
    // Whole blocks of eight only: for n = 20 this stops at i = 16, and the last four values are
    // added one by one after the partial sums are joined.
    for (; i < n - (n % 8); i += 8)
      for (int j = 0; j < 8; ++j) r[j] += a[i + j];
    double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
    for (; i < n; ++i) res += a[i];
    return res;
  }
  // The split is rounded down to a multiple of eight: n = 200 gives 96 and 104. Another split
  // point would add in another order and change the last bits.
  std::size_t n2 = n / 2;
  n2 -= n2 % 8;
  return pairwise_sum(a, n2) + pairwise_sum(a + n2, n - n2);
}

// A reduction of a row starts from its first value and adds the rest.
double numpy_sum(const double* a, std::size_t n) {
  return n == 0 ? 0.0 : a[0] + pairwise_sum(a + 1, n - 1);
}

template <class F>
std::vector<double> per_row(const LagRows& rows, F&& f) {
  // Stepping by k values per row relies on LagRows being row-major.
  const std::size_t n = static_cast<std::size_t>(rows.rows()), k = static_cast<std::size_t>(rows.cols());
  std::vector<double> out(n);
  const double* base = rows.data();
  for (std::size_t i = 0; i < n; ++i) out[i] = f(base + i * k, k);
  return out;
}

// min_element and nth_element need this check first, since comparisons with NaN are false: the
// minimum of {1, NaN} would come out as 1, that of {NaN, 1} as NaN.
bool has_nan(const double* a, std::size_t k) {
  for (std::size_t j = 0; j < k; ++j)
    if (std::isnan(a[j])) return true;
  return false;
}

// Central moments 2 and `order` of a row, with its mean.
struct Moments {
  double mean, m2, mk;
};

// For {1, 2, 6} and order 3 the mean is 3, the squares are 4, 1, 9 (m2 = 14/3) and the cubes -8,
// -1, 27 (mk = 6). The scratch vectors are per thread, so their storage is reused from row to row.
Moments moments(const double* a, std::size_t k, int order) {
  thread_local std::vector<double> sq, pw;
  sq.resize(k);
  pw.resize(k);
  const double nd = static_cast<double>(k);
  const double mean = numpy_sum(a, k) / nd;
  for (std::size_t j = 0; j < k; ++j) {
    const double d = a[j] - mean;
    sq[j] = d * d;
    if (order > 2) pw[j] = order == 3 ? sq[j] * d : sq[j] * sq[j];
  }
  return {mean, numpy_sum(sq.data(), k) / nd, order > 2 ? numpy_sum(pw.data(), k) / nd : 0.0};
}

// The bound scales with the mean because rounding can leave a constant row with a tiny nonzero
// moment. With mean 0 only an exact 0 vanishes, and a NaN moment compares false, so it still
// reaches the result.
bool vanishing(double m2, double mean) {
  const double floor = kResolution * mean;
  return m2 <= floor * floor;
}

}  // namespace

LagRows fill_missing_lags(LagRows rows, double nan_value) {
  const Eigen::Index k = rows.cols();
  for (Eigen::Index i = 0; i < rows.rows(); ++i) {
    double* r = rows.data() + i * k;
    double sum = 0;
    Eigen::Index known = 0;
    for (Eigen::Index j = 0; j < k; ++j)
      if (r[j] != nan_value) sum += r[j], ++known;
    // A complete row is left untouched. Otherwise, with marker 0, {0, 4, 6} has two known values
    // summing to 10 and becomes {5, 4, 6}.
    if (known == k) continue;
    const double fill = known == 0 ? 0.0 : sum / static_cast<double>(known);
    for (Eigen::Index j = 0; j < k; ++j)
      if (r[j] == nan_value) r[j] = fill;
  }
  return rows;
}

std::vector<double> row_min(const LagRows& rows) {
  return per_row(rows, [](const double* a, std::size_t k) {
    return k == 0 || has_nan(a, k) ? kNaN : *std::min_element(a, a + k);
  });
}

std::vector<double> row_max(const LagRows& rows) {
  return per_row(rows, [](const double* a, std::size_t k) {
    return k == 0 || has_nan(a, k) ? kNaN : *std::max_element(a, a + k);
  });
}

std::vector<double> row_sum(const LagRows& rows) {
  return per_row(rows, [](const double* a, std::size_t k) { return numpy_sum(a, k); });
}

std::vector<double> row_mean(const LagRows& rows) {
  return per_row(rows,
                 [](const double* a, std::size_t k) { return numpy_sum(a, k) / static_cast<double>(k); });
}

std::vector<double> row_std(const LagRows& rows) {
  return per_row(rows, [](const double* a, std::size_t k) { return std::sqrt(moments(a, k, 2).m2); });
}

std::vector<double> row_skew(const LagRows& rows) {
  return per_row(rows, [](const double* a, std::size_t k) {
    const Moments m = moments(a, k, 3);
    return vanishing(m.m2, m.mean) ? 0.0 : m.mk / std::pow(m.m2, 1.5);
  });
}

std::vector<double> row_kurtosis(const LagRows& rows) {
  return per_row(rows, [](const double* a, std::size_t k) {
    const Moments m = moments(a, k, 4);
    // The 3 is subtracted outside the choice, so a vanishing row gives -3 and not 0. {1, 1, 3, 3}
    // has m2 = 1 and mk = 1, hence -2.
    return (vanishing(m.m2, m.mean) ? 0.0 : m.mk / (m.m2 * m.m2)) - 3.0;
  });
}

std::vector<double> row_median(const LagRows& rows) {
  return per_row(rows, [](const double* a, std::size_t k) {
    if (k == 0 || has_nan(a, k)) return kNaN;
    thread_local std::vector<double> buf;
    // nth_element reorders its range, so it works on a copy. For {4, 1, 3, 2} it puts 3 at index 2
    // with 1 and 2 before it; the larger of those is the lower middle value, and the median is
    // 2.5.
    buf.assign(a, a + k);
    const auto mid = buf.begin() + static_cast<std::ptrdiff_t>(k / 2);
    std::nth_element(buf.begin(), mid, buf.end());
    if (k % 2) return *mid;
    const double lower = *std::max_element(buf.begin(), mid);
    return (lower + *mid) / 2.0;
  });
}

const std::array<LagAggregate, 8> kLagAggregates = {{
    {.key = "min", .token = "Min", .reduce = row_min, .write = vexo::vexo_min},
    {.key = "max", .token = "Max", .reduce = row_max, .write = vexo::vexo_max},
    {.key = "mean", .token = "Mean", .reduce = row_mean, .write = vexo::vexo_mean},
    {.key = "std", .token = "Std", .reduce = row_std, .write = vexo::vexo_std},
    {.key = "skew", .token = "Skew", .reduce = row_skew, .write = vexo::vexo_skew},
    {.key = "kurtosis", .token = "Kurtosis", .reduce = row_kurtosis, .write = vexo::vexo_kurtosis},
    {.key = "median", .token = "Median", .reduce = row_median, .write = vexo::vexo_median},
    {.key = "sum", .token = "Sum", .reduce = row_sum, .write = vexo::vexo_sum},
}};

// The match is exact and case-sensitive. The pointer refers to the static table, so callers don't
// own it.
const LagAggregate* find_lag_aggregate(std::string_view key) {
  for (const LagAggregate& a : kLagAggregates)
    if (a.key == key) return &a;
  return nullptr;
}

// Sizes {2, 3, 5} with alpha 0.5 weigh 1, 0.5 and 0.125: a gap between sizes counts in full. Sizes
// must ascend, or an exponent turns negative.
std::vector<double> ewma_weights(std::span<const std::int64_t> lag_sizes, double alpha) {
  std::vector<double> w;
  w.reserve(lag_sizes.size());
  for (std::int64_t s : lag_sizes)
    w.push_back(std::pow(1.0 - alpha, static_cast<double>(s - lag_sizes.front())));
  return w;
}

std::vector<double> ewma_of_differences(const LagRows& rows, std::span<const double> weights, int order) {
  const std::size_t k = static_cast<std::size_t>(rows.cols());
  const std::size_t m = k - static_cast<std::size_t>(order);
  double wsum = 0;
  // Only the first m weights are used, here and below, so `weights` may have one entry per lag
  // whatever the order. For {1, 4, 9}, order 1 and weights {1, 0.5, ...} the result is (3 + 2.5) /
  // 1.5.
  for (std::size_t j = 0; j < m; ++j) wsum += weights[j];
  return per_row(rows, [&](const double* a, std::size_t) {
    double acc = 0;
    for (std::size_t j = 0; j < m; ++j) {
      double d = a[j];
      if (order == 1) d = a[j + 1] - a[j];
      if (order == 2) d = (a[j + 2] - a[j + 1]) - (a[j + 1] - a[j]);
      acc += d * weights[j];
    }
    return acc / wsum;
  });
}

LagLines lag_lines(const LagRows& rows, std::span<const std::int64_t> lag_sizes) {
  const Eigen::Index k = static_cast<Eigen::Index>(lag_sizes.size());
  Eigen::MatrixXd design(k, 2);
  for (Eigen::Index j = 0; j < k; ++j) {
    // Negated sizes make x run forward in time, with the row's own time at 0. Sizes {1, 2} with
    // values {5, 3} give slope 2 and intercept 7.
    design(j, 0) = -static_cast<double>(lag_sizes[static_cast<std::size_t>(j)]);
    design(j, 1) = 1.0;
  }
  const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(design);
  const Eigen::MatrixXd coef = qr.solve(rows.transpose());  // 2 x n: slope, intercept
  LagLines out;
  out.slope.resize(static_cast<std::size_t>(rows.rows()));
  out.intercept.resize(out.slope.size());
  for (Eigen::Index i = 0; i < rows.rows(); ++i) {
    out.slope[static_cast<std::size_t>(i)] = coef(0, i);
    out.intercept[static_cast<std::size_t>(i)] = coef(1, i);
  }
  return out;
}

}  // namespace vennelcore::transformers
