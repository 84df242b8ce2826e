/*
 * Fits penalised linear models on a design whose set cells count as 1, and predicts from them. The
 * two coordinate-descent solvers share an active-set schedule and keep a per-row state, residuals
 * or margins, in step with the coefficients so that one update touches only the rows of its
 * column. The model class sends regression to the squared-loss solver and classification to
 * liblinear_logistic, storing one coefficient vector and intercept per output. Prediction is
 * layered: margins feed probabilities, and probabilities feed class choice, so fit must come
 * first.
 */
#include "vennelcore/learnkit/sparse_linear.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/bool_liblinear.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {

namespace {

// Shrinks v towards zero by t and stops there: with t = 0.5, 0.8 becomes 0.3 and -0.2 becomes 0.
// This is what gives L1 fits exact zeros.
double soft_threshold(double v, double t) {
  if (v > t) return v - t;
  if (v < -t) return v + t;
  return 0.0;
}

// log(1 + e^x) without overflow.
double softplus(double x) {
  return x > 0 ? x + std::log1p(std::exp(-x)) : std::log1p(std::exp(x));
}

double sigmoid(double x) {
  if (x >= 0) return 1.0 / (1.0 + std::exp(-x));
  const double e = std::exp(x);
  return e / (1.0 + e);
}

// Runs `sweep(full)` (which returns its largest step) under the active-set
// schedule and returns the number of sweeps.
template <class Sweep>
int active_set_loop(const CdOptions& o, const std::vector<double>& coef, Sweep&& sweep) {
  // The first sweep visits every column; later ones visit the non-zero coefficients until they
  // settle, and then a full sweep checks the rest. Only a small step in a full sweep ends the
  // loop, because a restricted one says nothing about coefficients at zero.
  bool full = true;
  int iter = 0;
  while (iter < o.max_iter) {
    const double step = sweep(full);
    ++iter;
    // The tolerance is relative to the largest coefficient but never tighter than tol itself: with
    // coefficients up to 5 a step of 5 * tol passes.
    double scale = 1.0;
    for (const double w : coef) scale = std::max(scale, std::fabs(w));
    if (step <= o.tol * scale) {
      if (full) break;
      full = true;
    } else {
      full = false;
    }
  }
  return iter;
}

}  // namespace

CdResult cd_squared(const BoolCsc& Z, const std::vector<double>& y, const CdOptions& o) {
  const std::size_t n = Z.rows;
  CdResult res;
  res.coef.assign(Z.cols, 0.0);
  if (n == 0) return res;
  const double inv_n = 1.0 / static_cast<double>(n);
  // r holds y minus the current prediction throughout. It starts as y because all coefficients and
  // the intercept start at 0.
  std::vector<double> r(y);
  const bool l1 = o.penalty == Penalty::l1;
  const auto sweep = [&](bool full) {
    double biggest = 0;
    // The intercept is unpenalised, so its exact update is the mean residual.
    const double db = std::accumulate(r.begin(), r.end(), 0.0) * inv_n;
    if (db != 0) {
      res.intercept += db;
      for (double& v : r) v -= db;
      biggest = std::fabs(db);
    }
    for (std::size_t j = 0; j < Z.cols; ++j) {
      double& w = res.coef[j];
      if (!full && w == 0) continue;
      const std::size_t c = Z.count(j);
      if (c == 0) continue;
      // With cells of 1 the mean square of a column is just its fraction of set rows. Empty
      // columns are skipped above, as the L1 update divides by this.
      const double share = static_cast<double>(c) * inv_n;
      double s = 0;
      for (std::int64_t k = Z.colptr[j]; k < Z.colptr[j + 1]; ++k)
        s += r[static_cast<std::size_t>(Z.row_index[k])];
      // Adding share * w restores the column's own contribution to the residual. For n = 4, two
      // set rows, s = 1 and w = 0.5, rho is 0.25 + 0.25 = 0.5; with alpha 0.1 the L1 update gives
      // 0.4 / 0.5 = 0.8 and the L2 update 0.5 / 0.6, about 0.83.
      const double rho = s * inv_n + share * w;
      const double next = l1 ? soft_threshold(rho, o.alpha) / share : rho / (share + o.alpha);
      const double d = next - w;
      if (d == 0) continue;
      for (std::int64_t k = Z.colptr[j]; k < Z.colptr[j + 1]; ++k)
        r[static_cast<std::size_t>(Z.row_index[k])] -= d;
      w = next;
      biggest = std::max(biggest, std::fabs(d));
    }
    return biggest;
  };
  res.n_iter = active_set_loop(o, res.coef, sweep);
  return res;
}

CdResult cd_logistic(const BoolCsc& Z, const std::vector<double>& y, const CdOptions& o) {
  const std::size_t n = Z.rows;
  CdResult res;
  res.coef.assign(Z.cols, 0.0);
  if (n == 0) return res;
  const double inv_n = 1.0 / static_cast<double>(n);
  const bool l1 = o.penalty == Penalty::l1;
  // Zero margins correspond to probability 0.5. From here on p[i] must equal sigmoid(m[i]), since
  // the gradient reads p and the line search reads m.
  std::vector<double> m(n, 0.0), p(n, 0.5);
  const auto refresh = [&](std::size_t i) { p[i] = sigmoid(m[i]); };
  constexpr double kSigma = 0.01;
  constexpr int kMaxHalvings = 40;
  const auto penalty_of = [&](double w) { return l1 ? o.alpha * std::fabs(w) : 0.5 * o.alpha * w * w; };

  // One coordinate: rows [begin, end) of `rows` (all rows when null).
  const auto newton_step = [&](const std::int32_t* rows, std::size_t count, double& w, bool penalised) {
    double g = 0, h = 0;
    const auto row_at = [&](std::size_t k) { return rows ? static_cast<std::size_t>(rows[k]) : k; };
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i = row_at(k);
      g += p[i] - y[i];
      h += p[i] * (1.0 - p[i]);
    }
    g *= inv_n;
    h *= inv_n;
    double d;
    if (!penalised) {
      d = -g / std::max(h, 1e-12);
    } else if (l1) {
      // The floor avoids dividing by zero when the probabilities saturate. The three cases
      // minimise the quadratic model plus alpha * |w + d|: ending positive, ending negative, or
      // landing on zero. With h = 0.25, w = 0 and alpha = 0.1, g = -0.3 gives d = 0.8, while g =
      // 0.05 gives d = 0.
      h = std::max(h, 1e-12);
      if (g + o.alpha <= h * w)
        d = -(g + o.alpha) / h;
      else if (g - o.alpha >= h * w)
        d = -(g - o.alpha) / h;
      else
        d = -w;
    } else {
      // The L2 penalty is smooth, so it goes straight into gradient and curvature.
      g += o.alpha * w;
      h += o.alpha;
      d = -g / h;
    }
    if (d == 0) return 0.0;
    const double pen_now = penalised ? penalty_of(w) : 0.0;
    // The predicted change that the line search compares against. For L2, g already contains the
    // penalty's slope; for L1 the penalty difference has to be added.
    const double lin = l1 || !penalised ? g * d + (penalised ? penalty_of(w + d) - pen_now : 0.0) : g * d;
    // Rows outside the column keep their margins, so their loss cancels in the comparison and need
    // not be summed.
    double loss_now = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i = row_at(k);
      loss_now += softplus(m[i]) - y[i] * m[i];
    }
    loss_now *= inv_n;
    double beta = 1.0;
    // Halves the step until the objective falls by at least a small share of the prediction. If no
    // trial passes, the step left after 40 halvings is applied.
    for (int t = 0; t < kMaxHalvings; ++t) {
      const double step = beta * d;
      double loss = 0;
      for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = row_at(k);
        loss += softplus(m[i] + step) - y[i] * (m[i] + step);
      }
      loss *= inv_n;
      const double pen = penalised ? penalty_of(w + step) : 0.0;
      if (loss + pen - loss_now - pen_now <= kSigma * beta * lin) break;
      beta *= 0.5;
    }
    const double step = beta * d;
    // Margins and probabilities are updated before the next coordinate is visited, which therefore
    // sees this step.
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i = row_at(k);
      m[i] += step;
      refresh(i);
    }
    w += step;
    return std::fabs(step);
  };

  const auto sweep = [&](bool full) {
    // A null row list means all rows, as the intercept touches each of them.
    double biggest = newton_step(nullptr, n, res.intercept, false);
    for (std::size_t j = 0; j < Z.cols; ++j) {
      double& w = res.coef[j];
      if (!full && w == 0) continue;
      const std::size_t c = Z.count(j);
      if (c == 0) continue;
      biggest = std::max(biggest, newton_step(Z.row_index.data() + Z.colptr[j], c, w, true));
    }
    return biggest;
  };
  res.n_iter = active_set_loop(o, res.coef, sweep);
  return res;
}

void SparseLinearModel::set_penalty(const std::string& p) {
  if (p != "l1" && p != "l2") throw ValueError(fmt::format(fmt::runtime(messages::kPenaltyChoice), p));
  penalty_ = p;
}

void SparseLinearModel::fit(const BoolCsr& Z, const std::vector<double>& y) {
  if (y.size() != Z.rows)
    throw ValueError(fmt::format(fmt::runtime(messages::kInconsistentSamples), Z.rows, y.size()));
  CdOptions o{.alpha = alpha_, .penalty = penalty_ == "l1" ? Penalty::l1 : Penalty::l2};
  // Clearing comes after the size check, so a mismatch leaves an earlier fit in place.
  coef_.clear();
  intercept_.clear();
  if (num_classes_ < 2) {
    CdResult r = cd_squared(to_csc(Z), y, o);
    coef_.push_back(std::move(r.coef));
    intercept_.push_back(r.intercept);
    return;
  }
  const std::int64_t k = outputs();
  std::vector<std::vector<double>> targets(static_cast<std::size_t>(k), std::vector<double>(y.size()));
  for (std::int64_t c = 0; c < k; ++c) {
    // Two classes: the positive class is class 1.
    const double positive = num_classes_ == 2 ? 1.0 : static_cast<double>(c);
    // One 0/1 target per output, each class against the rest: labels 0, 2, 1 become 0, 1, 0 for
    // class 2. Labels are compared exactly, so they must be whole class numbers.
    std::vector<double>& yc = targets[static_cast<std::size_t>(c)];
    for (std::size_t i = 0; i < y.size(); ++i) yc[i] = y[i] == positive ? 1.0 : 0.0;
  }
  // The position in coef_ is the class number for prediction, so results are stored in the order
  // of the targets.
  for (CdResult& r : liblinear_logistic(Z, targets, o)) {
    coef_.push_back(std::move(r.coef));
    intercept_.push_back(r.intercept);
  }
}

std::vector<double> SparseLinearModel::margins(const BoolCsr& Z) const {
  const std::size_t k = coef_.size();
  std::vector<double> out(Z.rows * k);
  for (std::size_t c = 0; c < k; ++c) {
    // Checked for every output before any row is read, since a column index beyond the
    // coefficients would read out of bounds.
    if (coef_[c].size() != Z.cols)
      throw ValueError(fmt::format(fmt::runtime(messages::kFeatureCount), Z.cols, coef_[c].size()));
  }
  for (std::size_t r = 0; r < Z.rows; ++r)
    for (std::size_t c = 0; c < k; ++c) {
      double s = intercept_[c];
      for (std::int64_t q = Z.indptr[r]; q < Z.indptr[r + 1]; ++q)
        s += coef_[c][static_cast<std::size_t>(Z.indices[q])];
      // Row-major: the outputs of one row lie side by side, which predict_proba() relies on.
      out[r * k + c] = s;
    }
  return out;
}

std::vector<double> SparseLinearModel::predict_proba(const BoolCsr& Z) const {
  if (num_classes_ < 2) throw ValueError(std::string(messages::kNoProbaForRegression));
  const std::vector<double> m = margins(Z);
  const std::size_t k = static_cast<std::size_t>(num_classes_);
  std::vector<double> out(Z.rows * k);
  for (std::size_t r = 0; r < Z.rows; ++r) {
    if (k == 2) {
      // Two classes share a single margin per row, that of class 1, hence the plain index r.
      const double p = sigmoid(m[r]);
      out[r * 2] = 1.0 - p;
      out[r * 2 + 1] = p;
      continue;
    }
    // The one-against-rest sigmoids need not sum to 1, so they are divided by their total: 0.9,
    // 0.6 and 0.3 become 0.5, 0.33 and 0.17.
    double total = 0;
    for (std::size_t c = 0; c < k; ++c) total += out[r * k + c] = sigmoid(m[r * k + c]);
    for (std::size_t c = 0; c < k; ++c) out[r * k + c] /= total;
  }
  return out;
}

std::vector<double> SparseLinearModel::predict(const BoolCsr& Z) const {
  if (num_classes_ < 2) return margins(Z);
  const std::vector<double> p = predict_proba(Z);
  const std::size_t k = static_cast<std::size_t>(num_classes_);
  std::vector<double> out(Z.rows);
  for (std::size_t r = 0; r < Z.rows; ++r) {
    const auto b = p.begin() + static_cast<std::ptrdiff_t>(r * k);
    // The first maximum wins, so ties go to the lower class; a two-class margin of exactly 0
    // predicts class 0.
    out[r] = static_cast<double>(std::max_element(b, b + static_cast<std::ptrdiff_t>(k)) - b);
  }
  return out;
}

}  // namespace vennelcore::learnkit
