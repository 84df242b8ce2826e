#include "vennelcore/learnkit/linear/sparse_linear.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/learnkit/linear/bool_liblinear.h"
#include "vennelcore/learnkit/linear/sgd.h"
#include "vennelcore/learnkit/messages.h"
#include "vennelcore/learnkit/solvers/active_gram.h"

namespace vennelcore::learnkit {

namespace {

double sparse_soft_threshold(double v, double t) {
  if (v > t) return v - t;
  if (v < -t) return v + t;
  return 0.0;
}

// log(1 + e^x) without overflow.
double sparse_softplus(double x) {
  return x > 0 ? x + std::log1p(std::exp(-x)) : std::log1p(std::exp(x));
}

double sparse_sigmoid(double x) {
  if (x >= 0) return 1.0 / (1.0 + std::exp(-x));
  const double e = std::exp(x);
  return e / (1.0 + e);
}

// Runs `sweep(full)` (which returns its largest step) under the active-set
// schedule and returns the number of sweeps.
template <class Sweep>
int active_set_loop(const CdOptions& o, const std::vector<double>& coef, Sweep&& sweep) {
  bool full = true;
  int iter = 0;
  while (iter < o.max_iter) {
    const double step = sweep(full);
    ++iter;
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

namespace {

// The largest active set whose centred Gram matrix the squared-loss descent
// keeps (2,000 columns: 32 MB); above it the active sweeps run on the rows.
constexpr std::size_t kMaxGramColumns = 2000;
// Active sweeps per round before the next full sweep checks every column.
constexpr int kMaxActiveSweeps = 20000;

double coef_scale(const std::vector<double>& coef) {
  double scale = 1.0;
  for (const double w : coef) scale = std::max(scale, std::fabs(w));
  return scale;
}

}  // namespace

CdResult cd_squared(const BoolCsc& Z, const std::vector<double>& y, const CdOptions& o) {
  // Descent on the centred columns, as if every column had its mean taken
  // off: the intercept then stays at its optimum after every step, instead
  // of being one more coordinate coupled to every column (which, on dense
  // overlapping rule columns, slows the descent by orders of magnitude).
  // The residual of the centred problem is s_i + off with s = y - Zw held
  // per row and off = -mean(s) one number, so a step on column j touches
  // only the rows where it holds.
  //
  // Rounds: a full sweep over every column (which also checks the
  // optimality conditions: a round whose full sweep moves nothing ends the
  // fit), then sweeps over the non-zero coefficients until they settle. The
  // active sweeps run on the active columns' centred Gram matrix, updating
  // their gradients in O(active) per step instead of O(rows of the column).
  const std::size_t n = Z.rows;
  CdResult res;
  res.coef.assign(Z.cols, 0.0);
  if (n == 0) return res;
  const double inv_n = 1.0 / static_cast<double>(n);
  std::vector<double> s(y);
  double s_sum = std::accumulate(s.begin(), s.end(), 0.0);
  const bool l1 = o.penalty == Penalty::l1;
  // Per column: the sum of its cells and the centred column's squared norm / n.
  std::vector<double> col_sum(Z.cols, 0.0), norm(Z.cols, 0.0);
  for (std::size_t j = 0; j < Z.cols; ++j) {
    double a = 0, q = 0;
    for (std::int64_t k = Z.colptr[j]; k < Z.colptr[j + 1]; ++k) {
      const double v = Z.value(k);
      a += v;
      q += v * v;
    }
    col_sum[j] = a;
    norm[j] = std::max(q * inv_n - (a * inv_n) * (a * inv_n), 0.0);
  }
  // A column constant over the rows (empty, or everywhere the same) is the
  // intercept's: its coefficient stays 0.
  const auto usable = [&](std::size_t j) { return norm[j] > 1e-12 * std::max(1.0, col_sum[j] * inv_n); };
  const auto gradient = [&](std::size_t j) {
    double g = 0;
    for (std::int64_t k = Z.colptr[j]; k < Z.colptr[j + 1]; ++k)
      g += Z.value(k) * s[static_cast<std::size_t>(Z.row_index[k])];
    return (g - col_sum[j] * s_sum * inv_n) * inv_n;
  };
  const auto next_of = [&](double rho, double nj) {
    return l1 ? sparse_soft_threshold(rho, o.alpha) / nj : rho / (nj + o.alpha);
  };
  const auto move = [&](std::size_t j, double d) {
    for (std::int64_t k = Z.colptr[j]; k < Z.colptr[j + 1]; ++k)
      s[static_cast<std::size_t>(Z.row_index[k])] -= d * Z.value(k);
    s_sum -= d * col_sum[j];
  };
  // One sweep on the rows over every column (full) or the non-zero ones.
  const auto row_sweep = [&](bool full) {
    double biggest = 0;
    for (std::size_t j = 0; j < Z.cols; ++j) {
      double& w = res.coef[j];
      if ((!full && w == 0) || !usable(j)) continue;
      const double next = next_of(gradient(j) + norm[j] * w, norm[j]);
      const double d = next - w;
      if (d == 0) continue;
      move(j, d);
      w = next;
      biggest = std::max(biggest, std::fabs(d));
    }
    return biggest;
  };
  // Active sweeps on the Gram matrix of the active columns A: G_ab is the
  // centred columns' inner product / n, q_a the centred gradient.
  const auto gram_sweeps = [&](const std::vector<std::size_t>& A, int max_sweeps) {
    const std::size_t k = A.size();
    std::vector<double> G = active_gram(active_rows(Z, A), k, nullptr, inv_n);
    for (std::size_t a = 0; a < k; ++a)
      for (std::size_t b = 0; b < k; ++b) G[a * k + b] -= col_sum[A[a]] * col_sum[A[b]] * inv_n * inv_n;
    std::vector<double> q(k), w(k), w0(k);
    for (std::size_t a = 0; a < k; ++a) {
      q[a] = gradient(A[a]);
      w[a] = w0[a] = res.coef[A[a]];
    }
    int sweeps = 0;
    while (sweeps < max_sweeps) {
      ++sweeps;
      double biggest = 0, scale = 1.0;
      for (std::size_t a = 0; a < k; ++a) {
        const double ga = G[a * k + a];
        if (!usable(A[a])) continue;
        const double next = next_of(q[a] + ga * w[a], ga);
        const double d = next - w[a];
        if (d == 0) continue;
        const double* col = G.data() + a * k;
        for (std::size_t b = 0; b < k; ++b) q[b] -= col[b] * d;
        w[a] = next;
        biggest = std::max(biggest, std::fabs(d));
        scale = std::max(scale, std::fabs(next));
      }
      if (biggest <= o.tol * scale) break;
    }
    for (std::size_t a = 0; a < k; ++a) {
      if (w[a] != w0[a]) move(A[a], w[a] - w0[a]);
      res.coef[A[a]] = w[a];
    }
    return sweeps;
  };

  // The work is bounded as max_iter full sweeps would bound it: a full
  // sweep costs 1, an active sweep its share of the design's cells (on the
  // Gram matrix: its k x k cells). Each round runs its active sweeps on the
  // Gram matrix when that has fewer cells than the active columns.
  const double total_cells = std::max<double>(1.0, static_cast<double>(Z.row_index.size()));
  double budget = o.max_iter;
  while (budget > 0) {
    ++res.n_iter;
    budget -= 1.0;
    if (row_sweep(true) <= o.tol * coef_scale(res.coef)) break;
    std::vector<std::size_t> A;
    double active_cells = 0;
    for (std::size_t j = 0; j < Z.cols; ++j)
      if (res.coef[j] != 0) {
        A.push_back(j);
        active_cells += static_cast<double>(Z.count(j));
      }
    const double k2 = static_cast<double>(A.size()) * static_cast<double>(A.size());
    if (A.size() <= kMaxGramColumns && k2 <= active_cells) {
      const int cap = static_cast<int>(
          std::min<double>(kMaxActiveSweeps, std::ceil(budget * total_cells / std::max(k2, 1.0))));
      const int done = gram_sweeps(A, cap);
      res.n_iter += done;
      budget -= (static_cast<double>(done) * k2 + active_cells) / total_cells;
      continue;
    }
    const double share = std::max(active_cells / total_cells, 1e-6);
    for (int it = 0; it < kMaxActiveSweeps && budget > 0; ++it) {
      ++res.n_iter;
      budget -= share;
      if (row_sweep(false) <= o.tol * coef_scale(res.coef)) break;
    }
  }
  // The intercept that goes with the final coefficients: the mean of y - Zw,
  // summed afresh so the steps' rounding does not reach it.
  std::fill(s.begin(), s.end(), 0.0);
  for (std::size_t j = 0; j < Z.cols; ++j)
    if (res.coef[j] != 0)
      for (std::int64_t k = Z.colptr[j]; k < Z.colptr[j + 1]; ++k)
        s[static_cast<std::size_t>(Z.row_index[k])] += res.coef[j] * Z.value(k);
  double total = 0;
  for (std::size_t i = 0; i < n; ++i) total += y[i] - s[i];
  res.intercept = total * inv_n;
  return res;
}

CdResult cd_logistic(const BoolCsc& Z, const std::vector<double>& y, const CdOptions& o) {
  const std::size_t n = Z.rows;
  CdResult res;
  res.coef.assign(Z.cols, 0.0);
  if (n == 0) return res;
  const double inv_n = 1.0 / static_cast<double>(n);
  const bool l1 = o.penalty == Penalty::l1;
  std::vector<double> m(n, 0.0), p(n, 0.5);
  const auto refresh = [&](std::size_t i) { p[i] = sparse_sigmoid(m[i]); };
  constexpr double kSigma = 0.01;
  constexpr int kMaxHalvings = 40;
  const auto penalty_of = [&](double w) { return l1 ? o.alpha * std::fabs(w) : 0.5 * o.alpha * w * w; };

  // One coordinate: rows [begin, end) of `rows` (all rows when null), with
  // their cells `vals` (all 1 when null).
  const auto newton_step = [&](const std::int32_t* rows, const float* vals, std::size_t count, double& w,
                               bool penalised) {
    double g = 0, h = 0;
    const auto row_at = [&](std::size_t k) { return rows ? static_cast<std::size_t>(rows[k]) : k; };
    const auto val_at = [&](std::size_t k) { return vals ? static_cast<double>(vals[k]) : 1.0; };
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i = row_at(k);
      const double v = val_at(k);
      g += (p[i] - y[i]) * v;
      h += p[i] * (1.0 - p[i]) * v * v;
    }
    g *= inv_n;
    h *= inv_n;
    double d;
    if (!penalised) {
      d = -g / std::max(h, 1e-12);
    } else if (l1) {
      h = std::max(h, 1e-12);
      if (g + o.alpha <= h * w)
        d = -(g + o.alpha) / h;
      else if (g - o.alpha >= h * w)
        d = -(g - o.alpha) / h;
      else
        d = -w;
    } else {
      g += o.alpha * w;
      h += o.alpha;
      d = -g / h;
    }
    if (d == 0) return 0.0;
    const double pen_now = penalised ? penalty_of(w) : 0.0;
    const double lin = l1 || !penalised ? g * d + (penalised ? penalty_of(w + d) - pen_now : 0.0) : g * d;
    double loss_now = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i = row_at(k);
      loss_now += sparse_softplus(m[i]) - y[i] * m[i];
    }
    loss_now *= inv_n;
    double beta = 1.0;
    for (int t = 0; t < kMaxHalvings; ++t) {
      const double step = beta * d;
      double loss = 0;
      for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = row_at(k);
        const double mi = m[i] + step * val_at(k);
        loss += sparse_softplus(mi) - y[i] * mi;
      }
      loss *= inv_n;
      const double pen = penalised ? penalty_of(w + step) : 0.0;
      if (loss + pen - loss_now - pen_now <= kSigma * beta * lin) break;
      beta *= 0.5;
    }
    const double step = beta * d;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i = row_at(k);
      m[i] += step * val_at(k);
      refresh(i);
    }
    w += step;
    return std::fabs(step);
  };

  const auto sweep = [&](bool full) {
    double biggest = newton_step(nullptr, nullptr, n, res.intercept, false);
    for (std::size_t j = 0; j < Z.cols; ++j) {
      double& w = res.coef[j];
      if (!full && w == 0) continue;
      const std::size_t c = Z.count(j);
      if (c == 0) continue;
      const float* vals = Z.weighted() ? Z.values.data() + Z.colptr[j] : nullptr;
      biggest = std::max(biggest, newton_step(Z.row_index.data() + Z.colptr[j], vals, c, w, true));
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
  SgdOptions o{.loss = num_classes_ < 2 ? SgdLoss::squared : SgdLoss::log,
               .penalty = penalty_ == "l1" ? Penalty::l1 : Penalty::l2,
               .alpha = alpha_,
               .learning_rate = sgd_schedule(sgd_.learning_rate),
               .eta0 = sgd_.eta0,
               .verbose = sgd_.verbose};
  coef_.clear();
  intercept_.clear();
  // Each output's row order comes from a draw of its generator: the first
  // for a regressor, the second for a classifier (whose data set draws
  // first).
  constexpr std::int64_t kMaxInt = 2147483647;
  const auto fit_one = [&](core::RandomState& rs, const std::vector<double>& target) {
    if (num_classes_ >= 2) rs.randint(1, kMaxInt);
    const auto seed = static_cast<std::uint32_t>(rs.randint(0, kMaxInt));
    SgdResult r = plain_sgd(Z, target, o, seed);
    coef_.push_back(std::move(r.coef));
    intercept_.push_back(r.intercept);
  };
  core::RandomState own(sgd_.random_state.value_or(0));
  core::RandomState& rs = sgd_.random_state ? own : core::process_rng().numpy();
  if (num_classes_ < 2) {
    fit_one(rs, y);
    return;
  }
  const std::int64_t k = outputs();
  // Two classes: the positive class is class 1; more: one against the rest.
  const auto signs = [&](double positive) {
    std::vector<double> yc(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) yc[i] = y[i] == positive ? 1.0 : -1.0;
    return yc;
  };
  if (k == 1) {
    fit_one(rs, signs(1.0));
    return;
  }
  const std::vector<std::int64_t> seeds = rs.randint(0, kMaxInt, k);
  for (std::int64_t c = 0; c < k; ++c) {
    core::RandomState rc(seeds[static_cast<std::size_t>(c)]);
    fit_one(rc, signs(static_cast<double>(c)));
  }
}

std::vector<double> SparseLinearModel::margins(const BoolCsr& Z) const {
  const std::size_t k = coef_.size();
  std::vector<double> out(Z.rows * k);
  for (std::size_t c = 0; c < k; ++c) {
    if (coef_[c].size() != Z.cols)
      throw ValueError(fmt::format(fmt::runtime(messages::kFeatureCount), Z.cols, coef_[c].size()));
  }
  for (std::size_t r = 0; r < Z.rows; ++r)
    for (std::size_t c = 0; c < k; ++c) {
      double s = intercept_[c];
      for (std::int64_t q = Z.indptr[r]; q < Z.indptr[r + 1]; ++q)
        s += coef_[c][static_cast<std::size_t>(Z.indices[q])] * Z.value(static_cast<std::size_t>(q));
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
      const double p = sparse_sigmoid(m[r]);
      out[r * 2] = 1.0 - p;
      out[r * 2 + 1] = p;
      continue;
    }
    double total = 0;
    for (std::size_t c = 0; c < k; ++c) total += out[r * k + c] = sparse_sigmoid(m[r * k + c]);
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
    out[r] = static_cast<double>(std::max_element(b, b + static_cast<std::ptrdiff_t>(k)) - b);
  }
  return out;
}

}  // namespace vennelcore::learnkit
