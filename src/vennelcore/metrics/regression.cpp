#include "vennelcore/metrics/regression.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include <fmt/format.h>

#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/metrics/checks.h"
#include "vennelcore/metrics/messages.h"
#include "vennelcore/metrics/working.h"

namespace vennelcore::metrics {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPctEps = 1e-15;
constexpr double kRmspeOffset = 1e-300;

// 100 * |(a - p) / (a + 1e-15)| in the working type; 0 where a is exactly 0.
// The offset goes to the signed actual value. A NaN prediction stays NaN even
// there: a model that failed to predict a row must not score it as exact.
double ape(double a, double p) {
  if (std::isnan(p)) return p;
  if (a == 0.0) return 0.0;
  if (dtype_global() == framekit::DType::float32) {
    const float q = (static_cast<float>(a) - static_cast<float>(p)) / (static_cast<float>(a) + 1e-15f);
    return static_cast<double>(std::fabs(q) * 100.0f);
  }
  return std::fabs((a - p) / (a + kPctEps)) * 100.0;
}

// 100 |a - p| / (|a| + |p|) / 2 in the working type; 0 where both are 0. In
// float32 the offset rounds away, so exactly one zero scores 200.
double sape(double a, double p) {
  if (a == 0.0 && p == 0.0) return 0.0;
  if (dtype_global() == framekit::DType::float32) {
    const float fa = static_cast<float>(a), fp = static_cast<float>(p);
    const float q = std::fabs(fa - fp) / (0.5f * (std::fabs(fa) + std::fabs(fp)) + 1e-15f);
    return static_cast<double>(q * 100.0f);
  }
  return std::fabs(a - p) / (0.5 * (std::fabs(a) + std::fabs(p)) + kPctEps) * 100.0;
}

// The last column of a two-dimensional prediction, else the prediction.
NdArray last_column(const NdArray& predicted) {
  if (predicted.ndim() == 2 && predicted.cols() > 1) return predicted.column(predicted.cols() - 1);
  return predicted;
}

// No rows to score, as the error facility reports a shaped input of none.
void check_has_samples(const NdArray& shaped) {
  if (shaped.rows() == 0) throw ValueError(fmt::format(kNoSamples, shaped.ndim() >= 2 ? shaped.cols() : 1));
}

// Actual and predicted of one output each, of the same length, with weights
// of that length when given.
struct Pair {
  WorkingColumn a;
  WorkingColumn p;
  Weights w;
  size_t n;
  Pair(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight)
      : a(actual), p(predicted), w(sample_weight), n(a.size()) {
    if (actual.cols() != predicted.cols())
      throw ValueError("y_true and y_pred have different number of output (" + std::to_string(actual.cols()) +
                       "!=" + std::to_string(predicted.cols()) + ")");
    check_same_length(a.size(), p.size());
    if (w.given()) check_same_length(a.size(), w.size());
  }
};

// Weighted mean of f(a, p) over the rows; NaN once any term is not finite.
template <class F>
double weighted_mean(const Pair& x, F&& f) {
  double num = 0.0, den = 0.0;
  // Plain doubles without weights: one tight pass.
  if (const double* a = x.a.direct(), *p = x.p.direct(); a && p && !x.w.given()) {
    for (size_t i = 0; i < x.n; ++i) num += f(a[i], p[i]);
    return num / static_cast<double>(x.n);
  }
  for (size_t i = 0; i < x.n; ++i) {
    const double wi = x.w[i];
    num += wi * f(x.a[i], x.p[i]);
    den += wi;
  }
  check_weight_sum(den);
  return num / den;
}

bool all_finite(const Pair& x) {
  for (size_t i = 0; i < x.n; ++i)
    if (!std::isfinite(x.a[i]) || !std::isfinite(x.p[i])) return false;
  return true;
}

// A mean of errors as scored: NaN once an input value is not finite, but
// finite values whose errors overflow the sum keep their infinite score
// (the worst value, not a missing one).
double finite_input_mean(const Pair& x, double m) {
  if (std::isfinite(m)) return m;
  return std::isinf(m) && all_finite(x) ? m : kNaN;
}

// The (weighted) median of `v`, as `weighted_median` defines it. Values held
// in float32 (`f32`) take the mean of two middle values in float32 too.
double median_of(std::vector<double> v, const std::vector<double>* weights, bool f32) {
  const auto mean2 = [f32](double lo, double hi) {
    const double m = (lo + hi) / 2.0;
    return f32 ? static_cast<double>(static_cast<float>(m)) : m;
  };
  if (!weights) {
    if (v.empty()) return kNaN;
    for (double x : v)
      if (std::isnan(x)) return kNaN;
    const size_t n = v.size(), mid = n / 2;
    std::nth_element(v.begin(), v.begin() + mid, v.end());
    const double hi = v[mid];
    if (n % 2) return hi;
    const double lo = *std::max_element(v.begin(), v.begin() + mid);
    return mean2(lo, hi);
  }
  check_same_length(v.size(), weights->size());
  for (double x : *weights)
    if (!std::isfinite(x)) throw ValueError(std::string(kWeightsNotFinite));
  if (!std::any_of(weights->begin(), weights->end(), [](double x) { return x > 0; })) return 0.0;
  std::vector<size_t> order(v.size());
  std::iota(order.begin(), order.end(), 0);
  // Ascending value, equal values by ascending weight; NaN values last, so
  // the order stays a strict weak one.
  std::stable_sort(order.begin(), order.end(), [&](size_t i, size_t j) {
    const bool ni = std::isnan(v[i]), nj = std::isnan(v[j]);
    if (ni != nj) return nj;
    if (!ni && v[i] != v[j]) return v[i] < v[j];
    return (*weights)[i] < (*weights)[j];
  });
  const auto sum_in_order = [&](const std::vector<double>& x) {
    double t = 0;
    for (size_t i : order) t += x[i];
    return t;
  };
  // Finite weights can still overflow their sum, and an infinite total
  // leaves no position past half of it. Scaling every weight by one power of
  // two keeps the order, each sum and each comparison below exact.
  std::vector<double> scaled;
  const std::vector<double>* wp = weights;
  double total = sum_in_order(*weights);
  if (!std::isfinite(total)) {
    double big = 0;
    for (double x : *weights) big = std::max(big, std::fabs(x));
    const int e = std::ilogb(big);
    for (double x : *weights) scaled.push_back(std::ldexp(x, -e));
    wp = &scaled;
    total = sum_in_order(scaled);
  }
  const std::vector<double>& w = *wp;
  const double midpoint = 0.5 * total;
  // A single weight above half the total decides alone (first of the largest).
  if (std::any_of(w.begin(), w.end(), [&](double x) { return x > midpoint; }))
    return v[static_cast<size_t>(std::max_element(w.begin(), w.end()) - w.begin())];
  // Now the total is positive and no weight exceeds half of it, so the first
  // position lies at or below the midpoint and the last one above it.
  double cum = 0, cum_k = 0;
  size_t k = 0;
  for (size_t r = 0; r < order.size(); ++r) {
    cum += w[order[r]];
    if (cum <= midpoint) {
      k = r;
      cum_k = cum;
    }
  }
  check_assert(k + 1 < order.size());
  const double eps = std::numeric_limits<double>::epsilon();
  if (midpoint - cum_k < eps) return mean2(v[order[k]], v[order[k + 1]]);
  return v[order[k + 1]];
}

}  // namespace

double def_r2(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight,
              const NdArray* labels) {
  refuse_labels(labels, "def_r2");
  WorkingColumn a(actual), p(predicted);
  Weights w(sample_weight);
  check_same_length(a.size(), p.size());
  if (w.given()) check_same_length(a.size(), w.size());
  const size_t n = a.size();
  // No rows and no weights: the means of nothing are NaN, and so is the score.
  if (n == 0 && !w.given()) return kNaN;
  double sw = 0, sa = 0, sp = 0;
  for (size_t i = 0; i < n; ++i) {
    sw += w[i];
    sa += w[i] * a[i];
    sp += w[i] * p[i];
  }
  check_weight_sum(sw);
  const double ma = sa / sw, mp = sp / sw;
  double va = 0, vp = 0, c = 0;
  for (size_t i = 0; i < n; ++i) {
    const double da = a[i] - ma, dp = p[i] - mp;
    va += w[i] * da * da;
    vp += w[i] * dp * dp;
    c += w[i] * da * dp;
  }
  va /= sw;
  vp /= sw;
  c /= sw;
  const double r = c / (std::sqrt(va * vp) + 1e-15);
  return r * r;
}

double def_r2_legacy(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight,
                     const NdArray* labels) {
  refuse_labels(labels, "def_r2_legacy");
  // The shaped copies must outlive the views of `x`.
  const NdArray a2 = helper_reshape(actual), p2 = helper_reshape(predicted);
  Pair x(a2, p2, sample_weight);
  check_has_samples(a2);
  if (!all_finite(x))
    throw ValueError("Input contains NaN, infinity or a value too large for dtype('float64').");
  if (x.n < 2) return kNaN;
  double sw = 0, sa = 0;
  for (size_t i = 0; i < x.n; ++i) {
    sw += x.w[i];
    sa += x.w[i] * x.a[i];
  }
  check_weight_sum(sw);
  const double ma = sa / sw;
  double num = 0, den = 0;
  for (size_t i = 0; i < x.n; ++i) {
    num += x.w[i] * (x.a[i] - x.p[i]) * (x.a[i] - x.p[i]);
    den += x.w[i] * (x.a[i] - ma) * (x.a[i] - ma);
  }
  if (den == 0.0) return num == 0.0 ? 1.0 : 0.0;
  return 1.0 - num / den;
}

double def_mse(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight,
               const NdArray* labels) {
  refuse_labels(labels, "def_mse");
  // helper_reshape's copy is only needed for its shape rule; view in place.
  const NdArray a2 = as_column(actual);
  const NdArray p2 = as_column(predicted);
  Pair x(a2, p2, sample_weight);
  check_has_samples(a2);
  const double m = weighted_mean(x, [](double a, double p) { return (a - p) * (a - p); });
  return finite_input_mean(x, m);
}

double def_rmse(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight,
                const NdArray* labels) {
  refuse_labels(labels, "def_rmse");
  return std::sqrt(def_mse(actual, last_column(predicted), sample_weight));
}

double def_mae(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight,
               const NdArray* labels) {
  refuse_labels(labels, "def_mae");
  const NdArray a2 = as_column(actual);
  const NdArray p2 = as_column(predicted);
  Pair x(a2, p2, sample_weight);
  check_has_samples(a2);
  const double m = weighted_mean(x, [](double a, double p) { return std::fabs(a - p); });
  return finite_input_mean(x, m);
}

double def_rmsle(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight,
                 const NdArray* labels) {
  refuse_labels(labels, "def_rmsle");
  const NdArray p1 = last_column(predicted);
  // A negative or missing value is outside the domain and scores the
  // engine's infinity (NaN fails the comparison), before the inputs are
  // shaped or compared. The sign is that of the value as passed: a tiny
  // negative rounds to -0.0 in float32.
  const WorkingColumn raw_a(actual, false), raw_p(p1, false);
  for (size_t i = 0; i < raw_a.size(); ++i)
    if (!(raw_a[i] >= 0)) return config::large_float;
  for (size_t i = 0; i < raw_p.size(); ++i)
    if (!(raw_p[i] >= 0)) return config::large_float;
  Pair x(as_column(actual), as_column(p1), sample_weight);
  check_not_empty(x.n);
  const double m = weighted_mean(x, [](double a, double p) {
    const double d = std::log1p(p) - std::log1p(a);
    return d * d;
  });
  return std::isfinite(m) ? std::sqrt(m) : kNaN;
}

double def_rmspe(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight,
                 const NdArray* labels) {
  refuse_labels(labels, "def_rmspe");
  Pair x(actual.ravel(), predicted.ravel(), sample_weight);
  if (x.n == 0) return kNaN;
  const framekit::DType working = dtype_global();
  const bool f32 = working == framekit::DType::float32;
  // Rows with actual 0 weigh 0 but count in n: the weights scale the score.
  double sum = 0;
  for (size_t i = 0; i < x.n; ++i) {
    const double a = x.a[i];
    double w = 0.0;
    if (a != 0.0) {
      // In float32 the offset rounds away and an underflowing square weighs inf.
      w = f32 ? static_cast<double>(1.0f / static_cast<float>(a * a)) : 1.0 / (a * a + kRmspeOffset);
      if (x.w.given()) w *= x.w[i];
    }
    const double d = to_working(a - x.p[i], working);
    sum += w * to_working(d * d, working);
  }
  return std::sqrt(sum / static_cast<double>(x.n));
}

double def_mape(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight,
                const NdArray* labels) {
  refuse_labels(labels, "def_mape");
  Pair x(actual.ravel(), predicted.ravel(), nullptr);
  Weights w(sample_weight);
  if (w.given()) check_same_length(x.n, w.size());
  if (x.n == 0 && !w.given()) return kNaN;
  double num = 0, den = 0;
  for (size_t i = 0; i < x.n; ++i) {
    num += w[i] * ape(x.a[i], x.p[i]);
    den += w[i];
  }
  check_weight_sum(den);
  return num / den;
}

double def_smape(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight,
                 const NdArray* labels) {
  refuse_labels(labels, "def_smape");
  Pair x(actual.ravel(), predicted.ravel(), nullptr);
  Weights w(sample_weight);
  if (w.given()) check_same_length(x.n, w.size());
  if (x.n == 0 && !w.given()) return kNaN;
  double num = 0, den = 0;
  for (size_t i = 0; i < x.n; ++i) {
    num += w[i] * sape(x.a[i], x.p[i]);
    den += w[i];
  }
  check_weight_sum(den);
  return num / den;
}

double def_mer(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight,
               const NdArray* labels) {
  refuse_labels(labels, "def_mer");
  // The row errors are taken value by value: counts that differ cannot be
  // paired (a single prediction is not spread over every row either).
  if (actual.size() != predicted.size())
    throw ValueError(fmt::format(kNotBroadcast, actual.size(), predicted.size()));
  Pair x(actual.ravel(), predicted.ravel(), nullptr);
  Weights w(sample_weight);
  if (w.given()) check_same_length(x.n, w.size());
  std::vector<double> er, kept_w;
  for (size_t i = 0; i < x.n; ++i) {
    er.push_back(ape(x.a[i], x.p[i]));
    if (w.given()) kept_w.push_back(w[i]);
  }
  return median_of(std::move(er), w.given() ? &kept_w : nullptr, dtype_global() == framekit::DType::float32);
}

double weighted_median(const NdArray& data, const NdArray* weights) {
  const bool f32 = data.dtype() == framekit::DType::float32;
  if (!weights) return median_of(data.to_doubles(), nullptr, f32);
  const std::vector<double> w = weights->to_doubles();
  return median_of(data.to_doubles(), &w, f32);
}

}  // namespace vennelcore::metrics
