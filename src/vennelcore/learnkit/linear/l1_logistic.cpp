/*
 * Minimises the mean logistic loss plus an L1 penalty by repeated quadratic models on a small set
 * of columns. The margins m, the coefficients w and the intercept b describe one point and must
 * move together; residuals, curvatures and gradient are derived from m at the top of each round.
 * An inner coordinate descent finds a direction d, and a line search then decides how much of it
 * to take. The fit ends on optimality, on a direction without predicted descent, on a failed line
 * search or at the round limit, returning the last accepted point.
 */
#include "vennelcore/learnkit/linear/l1_logistic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "vennelcore/learnkit/solvers/active_gram.h"

namespace vennelcore::learnkit {
namespace {

// The largest active set (its Gram matrix: 32 MB).
constexpr std::size_t kMaxActive = 2000;
// Floor on the columns let in per round, so that a start with no active column can grow.
constexpr std::size_t kMinEntrants = 32;
constexpr int kMaxRounds = 200;
constexpr int kMaxInnerSweeps = 1000;
// Optimality reached: no condition off by more than this.
constexpr double kKktTol = 1e-10;

// Each branch takes the exponential of a number that is not positive, so it cannot overflow to
// infinity over infinity.
double l1_sigmoid(double x) {
  if (x >= 0) return 1.0 / (1.0 + std::exp(-x));
  const double e = std::exp(x);
  return e / (1.0 + e);
}

// log(1 + e^x) without overflow: at x = 1000 the first branch gives 1000, where e^x alone would be
// infinite.
double softplus(double x) {
  return x > 0 ? x + std::log1p(std::exp(-x)) : std::log1p(std::exp(x));
}

// Returns an exact 0 inside [-t, t]; the active set relies on this, as it tests w[j] != 0. With t
// = 1, 3 becomes 2 and -0.5 becomes 0.
double soft_threshold(double v, double t) {
  if (v > t) return v - t;
  if (v < -t) return v + t;
  return 0.0;
}

}  // namespace

CdResult l1_logistic(const BoolCsc& Z, const std::vector<double>& y, double alpha) {
  const std::size_t n = Z.rows, p = Z.cols;
  const double inv_n = 1.0 / static_cast<double>(n);
  CdResult res;
  res.coef.assign(p, 0.0);
  std::vector<double>& w = res.coef;
  const double ybar = std::accumulate(y.begin(), y.end(), 0.0) * inv_n;
  double& b = res.intercept;
  // The log-odds of the mean target is the best intercept while all coefficients are 0; a mean of
  // 0.25 gives about -1.0986. A mean of 0 or 1 would make it infinite, hence the need for both
  // classes. `b` and `w` are references into the result.
  b = std::log(ybar / (1.0 - ybar));
  std::vector<double> m(n, b), e(n), h(n), g(p), dm(n), mt(n);
  const auto loss_of = [&](const std::vector<double>& mm) {
    double f = 0;
    for (std::size_t i = 0; i < n; ++i) f += softplus(mm[i]) - y[i] * mm[i];
    return f * inv_n;
  };
  const auto l1_of = [&](const std::vector<double>& ww) {
    double s = 0;
    for (const double v : ww) s += std::fabs(v);
    return alpha * s;
  };
  double loss = loss_of(m);
  for (int round = 0; round < kMaxRounds; ++round) {
    ++res.n_iter;
    double e_sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double pi = l1_sigmoid(m[i]);
      // The residual already carries the 1/n, while h does not: active_gram receives inv_n
      // separately.
      e[i] = (pi - y[i]) * inv_n;
      h[i] = pi * (1.0 - pi);
      e_sum += e[i];
    }
    // The full gradient and the worst optimality violation.
    double worst = std::fabs(e_sum);
    std::vector<std::pair<double, std::size_t>> violators;
    std::vector<std::size_t> A;
    for (std::size_t j = 0; j < p; ++j) {
      double s = 0;
      for (std::int64_t q = Z.colptr[j]; q < Z.colptr[j + 1]; ++q)
        s += e[static_cast<std::size_t>(Z.row_index[q])] * Z.value(q);
      g[j] = s;
      // A non-zero coefficient needs its gradient to cancel alpha times its sign; one at zero only
      // needs a gradient within alpha. With alpha = 0.1, a gradient of 0.13 at zero is off by
      // 0.03.
      if (w[j] != 0) {
        worst = std::max(worst, std::fabs(s + alpha * (w[j] > 0 ? 1.0 : -1.0)));
        A.push_back(j);
      } else if (std::fabs(s) > alpha) {
        worst = std::max(worst, std::fabs(s) - alpha);
        violators.emplace_back(std::fabs(s) - alpha, j);
      }
    }
    if (worst <= kKktTol) break;
    // The worst violators join, a few more each round than are active, so
    // that early rounds (far from the optimum, where most columns violate)
    // stay small.
    const std::size_t entrants = std::max<std::size_t>(kMinEntrants, 2 * A.size());
    if (violators.size() > entrants || A.size() + violators.size() > kMaxActive) {
      // No room is left once the non-zero columns alone reach kMaxActive; those are never cut,
      // only newcomers are.
      const std::size_t room = std::min(entrants, kMaxActive > A.size() ? kMaxActive - A.size() : 0);
      std::partial_sort(violators.begin(),
                        violators.begin() + static_cast<std::ptrdiff_t>(std::min(room, violators.size())),
                        violators.end(), std::greater<>());
      violators.resize(std::min(room, violators.size()));
    }
    for (const auto& [v, j] : violators) A.push_back(j);
    std::sort(A.begin(), A.end());
    const std::size_t k = A.size(), K = k + 1;  // the intercept last

    // The quadratic model of the loss at (w, b) over A and the intercept.
    const ActiveRows R = active_rows(Z, A, true);
    const std::vector<double> H = active_gram(R, K, h.data(), inv_n);
    // `r` is the gradient of the quadratic model at the current d, so it starts as the loss
    // gradient at d = 0.
    std::vector<double> d(K, 0.0), r(K);
    for (std::size_t a = 0; a < k; ++a) r[a] = g[A[a]];
    r[k] = e_sum;
    double scale = 1.0;
    for (const std::size_t j : A) scale = std::max(scale, std::fabs(w[j]));
    for (int sweep = 0; sweep < kMaxInnerSweeps; ++sweep) {
      double biggest = 0;
      for (std::size_t a = 0; a < K; ++a) {
        const double haa = H[a * K + a];
        // A coordinate with no curvature, as when every row it touches is saturated, is left alone
        // to avoid dividing by zero.
        if (!(haa > 1e-300)) continue;
        double step;
        if (a == k) {
          step = -r[a] / haa;
        } else {
          const double now = w[A[a]] + d[a];
          // The exact minimiser along one coordinate, less the present value. With curvature 0.5,
          // value 0, gradient -0.3 and alpha 0.1, the step is 0.2 / 0.5 = 0.4. The intercept above
          // has no penalty and so no threshold.
          step = soft_threshold(haa * now - r[a], alpha) / haa - now;
        }
        if (step == 0) continue;
        d[a] += step;
        const double* col = H.data() + a * K;
        // Brings the model gradient up to date for the next coordinate; H is symmetric, so row a
        // serves as column a.
        for (std::size_t c = 0; c < K; ++c) r[c] += col[c] * step;
        biggest = std::max(biggest, std::fabs(step));
      }
      if (biggest <= 1e-12 * scale) break;
    }
    // The direction in margins, and its predicted decrease.
    std::fill(dm.begin(), dm.end(), d[k]);
    double slope = e_sum * d[k];
    std::vector<double> w_new_l1(w);
    for (std::size_t a = 0; a < k; ++a) {
      if (d[a] == 0) continue;
      const std::size_t j = A[a];
      slope += g[j] * d[a];
      w_new_l1[j] = w[j] + d[a];
      for (std::int64_t q = Z.colptr[j]; q < Z.colptr[j + 1]; ++q)
        dm[static_cast<std::size_t>(Z.row_index[q])] += d[a] * Z.value(q);
    }
    const double pen_now = l1_of(w);
    // Linear change of the loss plus the change of the penalty for a full step; negative for a
    // usable direction.
    const double delta = slope + l1_of(w_new_l1) - pen_now;
    if (!(delta < 0)) break;  // no descent left at machine precision
    double t = 1.0;
    bool accepted = false;
    std::vector<double> wt(w);
    for (int half = 0; half < 60; ++half, t *= 0.5) {
      // Margins are linear in the step, so each trial needs no product with the design.
      for (std::size_t i = 0; i < n; ++i) mt[i] = m[i] + t * dm[i];
      for (std::size_t a = 0; a < k; ++a) wt[A[a]] = w[A[a]] + t * d[a];
      const double lt = loss_of(mt);
      // Accepts once the real decrease is at least 1% of the predicted one for this step length.
      if (lt + l1_of(wt) - loss - pen_now <= 0.01 * t * delta) {
        loss = lt;
        accepted = true;
        break;
      }
    }
    // The trials live in mt and wt, so w, b and m still hold the last accepted point here.
    if (!accepted) break;
    m.swap(mt);
    w.swap(wt);
    b += t * d[k];
  }
  return res;
}

}  // namespace vennelcore::learnkit
