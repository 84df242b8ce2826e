/*
 * Polishes an L1-penalised logistic fit by alternating two steps. The inner loop runs damped
 * Newton on the coefficients with a held sign plus the intercept, and leaves early when one of
 * them reaches zero. The outer loop then rebuilds the active set, and once the inner solve ends
 * without such a drop it scans all columns for zeros that should enter. The margins m must match w
 * and b throughout, since gradients, curvature and line search all read them. Work happens on
 * copies, so the caller's result changes only at the two exits that write it back.
 */
#include "vennelcore/learnkit/solvers/l1_newton.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vennelcore::learnkit {
namespace {

// The dense Hessian has (k + 1) squared doubles, about 32 MB at this limit, and its factorisation
// grows with the cube of k.
constexpr std::size_t kMaxNewtonSize = 2000;

// Each branch takes exp of a non-positive number, so it cannot overflow for large margins of
// either sign.
double stable_sigmoid(double x) {
  if (x >= 0) return 1.0 / (1.0 + std::exp(-x));
  const double e = std::exp(x);
  return e / (1.0 + e);
}

// For positive x the linear part is taken out first: at 800 this yields 800, where exp(800) would
// be infinite.
double softplus(double x) { return x > 0 ? x + std::log1p(std::exp(-x)) : std::log1p(std::exp(x)); }

}  // namespace

bool l1_newton(const BoolCsr& Z, const std::vector<double>& y, double alpha, CdResult& r) {
  if (Z.rows == 0 || y.size() != Z.rows || r.coef.size() != Z.cols) return false;
  // The loss of one row, and its first and second derivatives in m.
  const auto value = [](double m, double t) { return softplus(m) - t * m; };
  const auto d1 = [](double m, double t) { return stable_sigmoid(m) - t; };
  const auto d2 = [](double m) {
    const double p = stable_sigmoid(m);
    return p * (1.0 - p);
  };
  const std::size_t n = Z.rows, p = Z.cols;
  const double inv_n = 1.0 / static_cast<double>(n);
  std::vector<double> w = r.coef;
  double b = r.intercept;
  std::vector<double> m(n);
  const auto margins = [&] {
    for (std::size_t i = 0; i < n; ++i) {
      double s = b;
      for (std::int64_t q = Z.indptr[i]; q < Z.indptr[i + 1]; ++q)
        s += w[static_cast<std::size_t>(Z.indices[q])] * Z.value(static_cast<std::size_t>(q));
      m[i] = s;
    }
  };
  margins();
  std::vector<double> sign(p, 0.0), e(n), g_all(p);
  // Membership of the active set is read from sign, not from w, because a coefficient that has
  // just joined still has the value 0.
  for (std::size_t j = 0; j < p; ++j) sign[j] = w[j] > 0 ? 1.0 : w[j] < 0 ? -1.0 : 0.0;
  std::vector<std::int64_t> pos(p, -1);
  for (int outer = 0; outer < 50; ++outer) {
    std::vector<std::size_t> active;
    for (std::size_t j = 0; j < p; ++j) {
      pos[j] = -1;
      if (sign[j] != 0) {
        pos[j] = static_cast<std::int64_t>(active.size());
        active.push_back(j);
      }
    }
    const std::size_t k = active.size();
    if (k > kMaxNewtonSize) return false;
    // The penalty is written as alpha * sign * v, which equals alpha * |v| only while no
    // coefficient crosses zero; the step limit below ensures that. The intercept enters through
    // the margins and carries no penalty.
    const auto objective = [&](const std::vector<double>& mm, const Eigen::VectorXd& v) {
      double f = 0;
      for (std::size_t i = 0; i < n; ++i) f += value(mm[i], y[i]);
      f *= inv_n;
      for (std::size_t a = 0; a < k; ++a) f += alpha * sign[active[a]] * v[static_cast<Eigen::Index>(a)];
      return f;
    };
    bool hit_zero = false;
    for (int it = 0; it < 100; ++it) {
      const auto K = static_cast<Eigen::Index>(k);
      Eigen::VectorXd g = Eigen::VectorXd::Zero(K + 1);
      Eigen::MatrixXd H = Eigen::MatrixXd::Zero(K + 1, K + 1);
      std::vector<Eigen::Index> row_act;
      std::vector<double> row_val;
      for (std::size_t i = 0; i < n; ++i) {
        const double ei = d1(m[i], y[i]) * inv_n, di = d2(m[i]) * inv_n;
        row_act.clear();
        row_val.clear();
        for (std::int64_t q = Z.indptr[i]; q < Z.indptr[i + 1]; ++q)
          if (const std::int64_t a = pos[static_cast<std::size_t>(Z.indices[q])]; a >= 0) {
            row_act.push_back(a);
            row_val.push_back(Z.value(static_cast<std::size_t>(q)));
          }
        // The intercept acts as a last column that is 1 in every row. Having the largest position,
        // it also keeps the entries in ascending order, provided the row's indices ascend, so the
        // loops below fill just the lower triangle.
        row_act.push_back(K);
        row_val.push_back(1.0);
        if (!Z.weighted()) {
          for (std::size_t u = 0; u < row_act.size(); ++u) {
            g[row_act[u]] += ei;
            for (std::size_t v = 0; v <= u; ++v) H(row_act[u], row_act[v]) += di;
          }
          continue;
        }
        for (std::size_t u = 0; u < row_act.size(); ++u) {
          g[row_act[u]] += ei * row_val[u];
          for (std::size_t v = 0; v <= u; ++v) H(row_act[u], row_act[v]) += di * row_val[u] * row_val[v];
        }
      }
      for (std::size_t a = 0; a < k; ++a) g[static_cast<Eigen::Index>(a)] += alpha * sign[active[a]];
      if (g.cwiseAbs().maxCoeff() <= 1e-12) break;
      H = H.selfadjointView<Eigen::Lower>();
      // A tiny ridge keeps the system solvable when active columns coincide or the fitted
      // probabilities saturate and the curvature vanishes.
      H.diagonal().array() += 1e-12;
      const Eigen::VectorXd dir = -H.ldlt().solve(g);
      if (!dir.allFinite()) return false;
      Eigen::VectorXd v(K);
      for (std::size_t a = 0; a < k; ++a) v[static_cast<Eigen::Index>(a)] = w[active[a]];
      // The longest step that keeps every sign.
      double t_max = 1.0;
      Eigen::Index stopper = -1;
      for (Eigen::Index a = 0; a < K; ++a) {
        const double s = sign[active[static_cast<std::size_t>(a)]];
        // Only a coefficient moving towards zero limits the step. At 0.3 with direction -0.5 it
        // reaches zero at t = 0.6, and the smallest such t wins.
        if (s * dir[a] < 0) {
          const double t = -v[a] / dir[a];
          if (t < t_max) t_max = t, stopper = a;
        }
      }
      // The change of every margin for a full step. With it each trial of the line search costs
      // one pass over the rows instead of one over the matrix.
      std::vector<double> dm(n);
      for (std::size_t i = 0; i < n; ++i) {
        double s = dir[K];
        for (std::int64_t q = Z.indptr[i]; q < Z.indptr[i + 1]; ++q)
          if (const std::int64_t a = pos[static_cast<std::size_t>(Z.indices[q])]; a >= 0)
            s += dir[a] * Z.value(static_cast<std::size_t>(q));
        dm[i] = s;
      }
      const double f0 = objective(m, v);
      const double slope = g.dot(dir);
      double t = t_max;
      std::vector<double> mt(n);
      bool accepted = false;
      for (int h = 0; h < 50 && !accepted; ++h, t *= 0.5) {
        for (std::size_t i = 0; i < n; ++i) mt[i] = m[i] + t * dm[i];
        accepted = objective(mt, v + t * dir.head(K)) <= f0 + 1e-4 * t * slope;
        // Leaving here skips the halving in the loop header; otherwise t would no longer be the
        // step that produced mt.
        if (accepted) break;
      }
      if (!accepted) break;  // no descent left at machine precision
      m.swap(mt);
      for (std::size_t a = 0; a < k; ++a) w[active[a]] += t * dir[static_cast<Eigen::Index>(a)];
      b += t * dir[K];
      // Equality holds only if the first trial was accepted, since any halving stops short of
      // zero. The coefficient is set to exactly 0 to remove rounding residue, and the margins are
      // recomputed to match.
      if (t == t_max && stopper >= 0) {
        const std::size_t j = active[static_cast<std::size_t>(stopper)];
        w[j] = 0;
        sign[j] = 0;
        hit_zero = true;
        margins();
        break;
      }
      if (std::fabs(t) * dir.cwiseAbs().maxCoeff() <= 1e-13 * std::max(1.0, v.cwiseAbs().maxCoeff())) break;
    }
    // The smaller set is solved again before any zero coefficient is tested, as the test assumes a
    // settled inner problem.
    if (hit_zero) continue;
    // Optimality at zero: |gradient| <= alpha; violators join with the
    // sign that descends.
    for (std::size_t i = 0; i < n; ++i) e[i] = d1(m[i], y[i]) * inv_n;
    std::fill(g_all.begin(), g_all.end(), 0.0);
    for (std::size_t i = 0; i < n; ++i)
      for (std::int64_t q = Z.indptr[i]; q < Z.indptr[i + 1]; ++q)
        g_all[static_cast<std::size_t>(Z.indices[q])] += e[i] * Z.value(static_cast<std::size_t>(q));
    bool joined = false;
    for (std::size_t j = 0; j < p; ++j)
      if (sign[j] == 0 && std::fabs(g_all[j]) > alpha * (1 + 1e-9) + 1e-15) {
        // A positive gradient means the loss falls as the coefficient decreases. With alpha 0.1
        // and gradient 0.15 it joins as negative, gaining 0.05 per unit moved.
        sign[j] = g_all[j] > 0 ? -1.0 : 1.0;
        joined = true;
      }
    if (!joined) {
      r.coef = std::move(w);
      r.intercept = b;
      return true;
    }
  }
  // Out of rounds: every accepted step lowered the objective, so the point
  // reached is kept.
  r.coef = std::move(w);
  r.intercept = b;
  return false;
}

}  // namespace vennelcore::learnkit
