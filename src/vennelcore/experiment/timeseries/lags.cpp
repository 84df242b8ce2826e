// The target's lag ranking and the lag-aggregate windows of the
// time-series properties.
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numeric>

#include <unsupported/Eigen/FFT>

#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/timeseries/group_codes.h"
#include "vennelcore/experiment/timeseries/messages.h"
#include "vennelcore/experiment/timeseries/properties.h"

namespace vennelcore::experiment {

namespace m = ts_messages;

namespace {

// Marks a time at which a group has no known target value.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Lag multiples by period unit; units without an entry use 1.
const std::vector<std::int64_t>& lags_factors(const std::optional<std::string>& unit) {
  // Static storage keeps the returned reference valid after the call.
  static const std::vector<std::pair<std::string, std::vector<std::int64_t>>> table = {
      {"ns", {1}},  {"\u00b5s", {1}},          {"ms", {1}},           {"s", {1, 60}},
      {"min", {1, 60}}, {"h", {1, 24}},        {"d", {1, 7, 14, 28}}, {"wk", {1, 2, 4, 26, 52}},
      {"mo", {1, 3, 6, 12}}, {"qr", {1, 2}},   {"y", {1}},
  };
  static const std::vector<std::int64_t> one = {1};
  if (unit)
    for (const auto& [k, v] : table)
      if (k == *unit) return v;
  return one;
}

// |acf| at lags 0 .. m-1 with the divisor m for every lag, by FFT; all NaN
// when a value is missing.
std::vector<double> abs_acf(const std::vector<double>& x) {
  // Multiplying the spectrum by its conjugate and transforming back gives the autocovariances of
  // all lags at once. Taking absolute values lets a strong negative correlation rank as high as a
  // positive one. The input must not be constant, because everything is divided by the value at
  // lag 0.
  const std::size_t n = x.size();
  double mean = 0;
  for (const double v : x) mean += v;
  mean /= static_cast<double>(n);
  if (std::isnan(mean)) return std::vector<double>(n, kNaN);
  // At least twice the length, so the zero padding keeps the circular transform from mixing the
  // end of the series with its start: 12 values are padded to 32.
  std::size_t size = 1;
  while (size < 2 * n) size <<= 1;
  std::vector<double> padded(size, 0.0);
  for (std::size_t i = 0; i < n; ++i) padded[i] = x[i] - mean;
  Eigen::FFT<double> fft;
  std::vector<std::complex<double>> freq;
  fft.fwd(freq, padded);
  for (auto& f : freq) f = f * std::conj(f);
  std::vector<double> acov;
  fft.inv(acov, freq);
  std::vector<double> r(n);
  for (std::size_t k = 0; k < n; ++k) r[k] = std::abs(acov[k] / acov[0]);
  return r;
}

bool is_numeric_target(const framekit::Column& y) {
  return y.ltype() == framekit::LType::int_ || y.ltype() == framekit::LType::real;
}

}  // namespace

// Builds one or more equally long series, averages their absolute autocorrelations lag by lag and
// sorts the lags by that average. The result is stored in the object and returned by reference, so
// the next successful call overwrites what an earlier caller still refers to.
const LagsRanking& TimeSeriesProperties::calc_target_lags_ranking(const framekit::Frame& Xtr,
                                                                  const framekit::Column& ytr,
                                                                  std::int64_t max_tgc_series, std::int64_t max_nlags) {
  if (!is_numeric_target(ytr)) throw ValueError(std::string(m::kTargetNotNumeric));
  for (const std::string& c : tgc_) Xtr.column(c);
  const std::vector<std::int64_t> labels = encoded_times(Xtr, false);
  target_column_ = "__TARGET__";
  // Target values and time labels are read with the same row index below, so the lengths must
  // agree.
  if (ytr.nrows() != Xtr.nrows()) {
    throw ValueError("Length of values (" + std::to_string(ytr.nrows()) + ") does not match length of index (" +
                     std::to_string(Xtr.nrows()) + ")");
  }
  // The span points into this cast column, which therefore has to live as long as y is used.
  const framekit::Column yf = ytr.cast(framekit::SType::float64);
  const std::span<const double> y = yf.span<double>();
  const std::size_t n_rows = Xtr.nrows();

  std::vector<std::vector<double>> series;
  if (tgc_.size() > 1) {
    // One value per (group, time): the mean target over its rows. Times are
    // period labels here, so a missing time takes part as label 0.
    const GroupCodes g = group_codes(Xtr, group_columns_of(tgc_, time_column_));
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < n_rows; ++i)
      if (g.code[i] >= 0) rows.push_back(i);
    // Guarantees that at least one series exists, which the later use of series.front() relies on.
    if (rows.empty() || max_tgc_series < 1) throw ValueError("No series to rank the target's lags on");
    // The row number as last criterion makes the order total, so the plain sort gives a repeatable
    // result.
    std::sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
      return g.code[a] != g.code[b] ? g.code[a] < g.code[b] : labels[a] != labels[b] ? labels[a] < labels[b] : a < b;
    });
    // Groups in code order, each one value per time: the mean target.
    struct Group {
      std::vector<double> values;
    };
    std::vector<Group> groups;
    for (std::size_t s = 0; s < rows.size();) {
      Group grp;
      std::size_t e = s;
      // The outer loop takes one group at a time, this one a single time label within it. Missing
      // targets are left out of the mean: 4, missing and 6 at one time give 5, and a time with
      // nothing but missing values gives NaN.
      while (e < rows.size() && g.code[rows[e]] == g.code[rows[s]]) {
        std::size_t t = e;
        double sum = 0;
        std::size_t cnt = 0;
        for (; t < rows.size() && g.code[rows[t]] == g.code[rows[s]] && labels[rows[t]] == labels[rows[e]]; ++t) {
          if (!std::isnan(y[rows[t]])) {
            sum += y[rows[t]];
            ++cnt;
          }
        }
        grp.values.push_back(cnt ? sum / static_cast<double>(cnt) : kNaN);
        e = t;
      }
      groups.push_back(std::move(grp));
      s = e;
    }
    std::size_t longest = 0;
    for (const Group& g : groups) longest = std::max(longest, g.values.size());
    // Only groups of the greatest length take part, so the correlations can be averaged position
    // by position. Lengths 30, 30 and 28 leave two series, and max_tgc_series keeps the first ones
    // in code order.
    for (const Group& g : groups) {
      if (g.values.size() != longest) continue;
      if (static_cast<std::int64_t>(series.size()) >= max_tgc_series) break;
      series.push_back(g.values);
    }
  } else {
    if (n_rows == 0) throw ValueError("No series to rank the target's lags on");
    std::vector<std::size_t> order(n_rows);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return labels[a] < labels[b]; });
    std::vector<double> s;
    // For a repeated time only the row that comes first in the frame counts, which the stable sort
    // ensures; unlike the grouped case there is no averaging.
    for (std::size_t k = 0; k < order.size(); ++k)
      if (k == 0 || labels[order[k]] != labels[order[k - 1]]) s.push_back(y[order[k]]);
    series.push_back(std::move(s));
  }

  std::vector<std::vector<double>> kept;
  // One value more than the number of lags, because lag 0 uses up a place: max_nlags of 10 reads
  // the last 11 values and ranks lags 1 to 10.
  const std::size_t cut = static_cast<std::size_t>(std::max<std::int64_t>(max_nlags, 0)) + 1;
  for (const std::vector<double>& s : series) {
    const std::size_t m = std::min(s.size(), cut);
    const std::vector<double> x(s.end() - static_cast<std::ptrdiff_t>(m), s.end());
    double mean = 0;
    for (const double v : x) mean += v;
    mean /= static_cast<double>(m);
    double var = 0;
    for (const double v : x) var += (v - mean) * (v - mean);
    var /= static_cast<double>(m);
    // A practically constant series would lead to a division by zero in abs_acf. A series with a
    // missing value passes and makes the average NaN at every lag, after which choose_lag_sizes
    // finds no strong lag.
    if (std::abs(var) <= 1e-8) continue;  // NaN is not skipped
    kept.push_back(abs_acf(x));
  }
  // If all series are constant, every lag gets correlation 0 and the stable sort leaves the lags
  // in ascending order.
  if (kept.empty()) kept.push_back(std::vector<double>(series.front().size(), 0.0));
  const std::size_t L = kept.front().size();
  std::vector<double> mean(L, 0.0);
  for (const auto& v : kept)
    for (std::size_t k = 0; k < L; ++k) mean[k] += v[k];
  for (double& v : mean) v /= static_cast<double>(kept.size());

  std::vector<std::int64_t> lags;
  for (std::size_t k = 1; k < L; ++k) lags.push_back(static_cast<std::int64_t>(k));
  // NaN needs its own rule, since a plain comparison would not give std::stable_sort a consistent
  // order; such lags go last. Equal correlations keep the shorter lag first.
  std::stable_sort(lags.begin(), lags.end(), [&](std::int64_t a, std::int64_t b) {
    const double va = mean[static_cast<std::size_t>(a)], vb = mean[static_cast<std::size_t>(b)];
    if (std::isnan(va) || std::isnan(vb)) return !std::isnan(va) && std::isnan(vb);
    return va > vb;
  });
  LagsRanking r;
  for (const std::int64_t k : lags) {
    r.lag_size.push_back(k);
    r.autocorr.push_back(mean[static_cast<std::size_t>(k)]);
  }
  lags_ranking_ = std::move(r);
  return *lags_ranking_;
}

// For each multiple f of the period unit, builds windows f, 2f, .. nf with n a power of two, from
// the longest down. Lags below min_lag are left out, and a window needs at least two lags to
// count.
std::vector<std::vector<std::int64_t>> TimeSeriesProperties::lags_agg_candidates(std::int64_t pred_gap,
                                                                                 std::int64_t pred_periods,
                                                                                 double min_len_cutoff) const {
  std::vector<std::vector<std::int64_t>> out;
  const std::vector<std::int64_t> allowed = valid_lag_sizes(pred_gap, pred_periods);
  if (allowed.size() < 2) return out;
  const double min_lag = static_cast<double>(pred_gap + pred_periods) * min_len_cutoff;
  const std::int64_t M = allowed.back();
  for (const std::int64_t f : lags_factors(period_si_)) {
    const std::int64_t count = M / f;
    std::int64_t n = 0;
    if (count > 0) {
      // The largest power of two that fits, at most 32. In days, with a last allowed lag of 60 and
      // f of 7, count is 8 and n is 8. A min_lag of 10 then gives 14 .. 56 for n = 8 and 14, 21,
      // 28 for n = 4; n = 2 leaves only 14 and is dropped.
      n = 1;
      while (n * 2 <= count && n < 32) n *= 2;
    }
    for (; n > 1; n /= 2) {
      std::vector<std::int64_t> window;
      for (std::int64_t i = 1; i <= n; ++i)
        if (static_cast<double>(i * f) >= min_lag) window.push_back(i * f);
      if (window.size() > 1) out.push_back(std::move(window));
    }
  }
  return out;
}

}  // namespace vennelcore::experiment
