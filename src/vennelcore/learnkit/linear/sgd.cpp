/*
 * Trains a linear model one row at a time. `plain_sgd` checks the options, then for each row
 * predicts, sets the step size and updates weights and intercept; after each epoch it checks for
 * overflow and compares the summed loss with the best so far. `ScaledWeights` holds the weights as
 * a vector times one factor, which `reset` must fold back in before they leave. The L1 path leaves
 * that factor at 1 and keeps its penalty totals in `u` and `q`.
 */
#include "vennelcore/learnkit/linear/sgd.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {

namespace {

constexpr double kMaxDloss = 1e12;

// The weights as w * wscale, so that an L2 shrink of every weight is one
// multiplication.
struct ScaledWeights {
  std::vector<double> w;
  double wscale = 1.0;
  double sq_norm = 0.0;

  double dot(const BoolCsr& Z, std::size_t row) const {
    double s = 0;
    for (std::int64_t q = Z.indptr[row]; q < Z.indptr[row + 1]; ++q)
      s += w[static_cast<std::size_t>(Z.indices[static_cast<std::size_t>(q)])] *
           Z.value(static_cast<std::size_t>(q));
    return s * wscale;
  }
  // Adds c times the row to the real weights, dividing by `wscale` because the stored ones are
  // multiplied by it later: with wscale 0.5, c 0.1 and a cell of 1, the stored weight gains 0.2
  // and the real one 0.1. `sq_norm` follows from |w + cx|^2, so `inner` must read each weight
  // before it changes.
  void add(const BoolCsr& Z, std::size_t row, double c) {
    double inner = 0, xsq = 0;
    for (std::int64_t q = Z.indptr[row]; q < Z.indptr[row + 1]; ++q) {
      const auto j = static_cast<std::size_t>(Z.indices[static_cast<std::size_t>(q)]);
      const double v = Z.value(static_cast<std::size_t>(q));
      inner += w[j] * v;
      xsq += v * v;
      w[j] += v * (c / wscale);
    }
    sq_norm += xsq * c * c + 2.0 * inner * wscale * c;
  }
  void scale(double c) {
    wscale *= c;
    sq_norm *= c * c;
    // Folding in a tiny factor keeps the division in `add` well scaled. It also covers c = 0: the
    // weights become zero and `wscale` returns to 1.
    if (wscale < 1e-9) reset();
  }
  void reset() {
    for (double& x : w) x *= wscale;
    wscale = 1.0;
  }
};

// Cumulative L1 truncation of the row's weights: `u` is the penalty every
// weight could have received so far, `q` what each has received.
void l1_truncate(ScaledWeights& sw, std::vector<double>& q, const BoolCsr& Z, std::size_t row, double u) {
  for (std::int64_t k = Z.indptr[row]; k < Z.indptr[row + 1]; ++k) {
    const auto j = static_cast<std::size_t>(Z.indices[static_cast<std::size_t>(k)]);
    const double z = sw.w[j];
    if (sw.wscale * z > 0.0)
      sw.w[j] = std::max(0.0, sw.w[j] - (u + q[j]) / sw.wscale);
    else if (sw.wscale * z < 0.0)
      sw.w[j] = std::min(0.0, sw.w[j] + (u - q[j]) / sw.wscale);
    // `q` is signed, negative for cuts to positive weights. From w = 0.5, q = 0, u = 0.2 the
    // weight drops to 0.3 and q becomes -0.2; at u = 0.3 only the outstanding 0.1 comes off. A
    // column missing from some rows catches up the same way when next seen.
    q[j] += sw.wscale * (sw.w[j] - z);
  }
}

double loss_of(SgdLoss l, double p, double y) {
  if (l == SgdLoss::squared) return 0.5 * (p - y) * (p - y);
  const double z = p * y;
  // Beyond 18 either way the limiting forms replace the full formula, so `exp` is never taken of a
  // large positive number.
  if (z > 18) return std::exp(-z);
  if (z < -18) return -z;
  return std::log1p(std::exp(-z));
}

// Derivative of `loss_of` with respect to the prediction p.
double dloss_of(SgdLoss l, double p, double y) {
  if (l == SgdLoss::squared) return p - y;
  const double z = p * y;
  if (z > 18) return std::exp(-z) * -y;
  if (z < -18) return -y;
  return -y / (std::exp(z) + 1.0);
}

// The row order's generator: xorshift on 32 bits, reduced to 31.
std::uint32_t next_rand(std::uint32_t& seed) {
  // Zero is a fixed point of xorshift and would repeat forever.
  if (seed == 0) seed = 1;
  seed ^= seed << 13;
  seed ^= seed >> 17;
  seed ^= seed << 5;
  return seed % (static_cast<std::uint32_t>(0x7FFFFFFF) + 1u);
}

// `seed` is a copy, so each epoch draws the same swaps; the row order still changes because they
// apply to the order the last epoch left.
void shuffle_rows(std::vector<std::size_t>& order, std::uint32_t seed) {
  const std::size_t n = order.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const std::size_t j = i + next_rand(seed) % static_cast<std::uint32_t>(n - i);
    std::swap(order[i], order[j]);
  }
}

}  // namespace

SgdSchedule sgd_schedule(const std::string& name) {
  if (name == "constant") return SgdSchedule::constant_rate;
  if (name == "optimal") return SgdSchedule::optimal_rate;
  if (name == "invscaling") return SgdSchedule::invscaling_rate;
  if (name == "adaptive") return SgdSchedule::adaptive_rate;
  throw ValueError(fmt::format(fmt::runtime(messages::kSgdSchedule), name));
}

SgdResult plain_sgd(const BoolCsr& Z, const std::vector<double>& y, const SgdOptions& o, std::uint32_t seed) {
  if (y.size() != Z.rows)
    throw ValueError(fmt::format(fmt::runtime(messages::kInconsistentSamples), Z.rows, y.size()));
  if (o.learning_rate == SgdSchedule::optimal_rate && o.alpha == 0.0)
    throw ValueError(std::string(messages::kSgdOptimalAlpha));
  if (o.learning_rate != SgdSchedule::optimal_rate && o.eta0 <= 0.0)
    throw ValueError(std::string(messages::kSgdEta0));
  const std::size_t n = Z.rows;
  SgdResult res;
  ScaledWeights sw;
  sw.w.assign(Z.cols, 0.0);
  const bool l1 = o.penalty == Penalty::l1;
  std::vector<double> q(l1 ? Z.cols : 0, 0.0);
  double u = 0.0;
  double eta = o.eta0;
  double optimal_init = 0.0;
  if (o.learning_rate == SgdSchedule::optimal_rate) {
    // For alpha = 0.0001, typw is 10 and the slope is negative, so the divisor is 1, initial_eta0
    // is 10 and optimal_init is 1000. The first row then gets eta = 1 / (0.0001 * 1000) = 10.
    const double typw = std::sqrt(1.0 / std::sqrt(o.alpha));
    const double initial_eta0 = typw / std::max(1.0, dloss_of(o.loss, -typw, 1.0));
    optimal_init = 1.0 / (initial_eta0 * o.alpha);
  }
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto start = std::chrono::steady_clock::now();
  const auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // Counts steps across all epochs, so the decaying schedules do not restart with each one.
  double t = 1.0;
  double best_loss = std::numeric_limits<double>::infinity();
  int no_improvement = 0;
  std::int64_t count = 0;
  int epoch = 0;
  for (; epoch < o.max_iter; ++epoch) {
    double sumloss = 0;
    if (o.verbose) std::printf("-- Epoch %d\n", epoch + 1);
    if (o.shuffle) shuffle_rows(order, seed);
    for (const std::size_t i : order) {
      const double p = sw.dot(Z, i) + res.intercept;
      if (o.learning_rate == SgdSchedule::optimal_rate)
        eta = 1.0 / (o.alpha * (optimal_init + t - 1));
      else if (o.learning_rate == SgdSchedule::invscaling_rate)
        eta = o.eta0 / std::pow(t, o.power_t);
      sumloss += loss_of(o.loss, p, y[i]);
      const double dloss = std::clamp(dloss_of(o.loss, p, y[i]), -kMaxDloss, kMaxDloss);
      const double update = -eta * dloss;
      // The shrink comes before the row's own step and also runs when the update is zero. The
      // floor of 0 keeps a large eta * alpha from flipping the signs of the weights.
      if (!l1) sw.scale(std::max(0.0, 1.0 - eta * o.alpha));
      if (update != 0.0) {
        sw.add(Z, i, update);
        if (o.fit_intercept) res.intercept += update * o.intercept_decay;
      }
      if (l1) {
        u += eta * o.alpha;
        l1_truncate(sw, q, Z, i, u);
      }
      t += 1;
      ++count;
    }
    if (o.verbose) {
      std::size_t nnz = 0;
      for (const double w : sw.w) nnz += w != 0.0;
      std::printf("Norm: %.2f, NNZs: %zu, Bias: %.6f, T: %lld, Avg. loss: %f\n", std::sqrt(sw.sq_norm), nnz,
                  res.intercept, static_cast<long long>(count), n ? sumloss / static_cast<double>(n) : 0.0);
      std::printf("Total training time: %.2f seconds.\n", seconds());
    }
    bool finite = std::isfinite(res.intercept);
    for (const double w : sw.w) finite = finite && std::isfinite(w);
    if (!finite) throw ValueError(fmt::format(fmt::runtime(messages::kSgdOverflow), epoch + 1));
    // The bar is the best loss less tol per row: with 1000 rows, tol 0.001 and a best of 50, a sum
    // of 49.5 counts as no improvement yet still becomes the new best. The first epoch always
    // passes, as the best starts at infinity.
    if (sumloss > best_loss - o.tol * static_cast<double>(n))
      ++no_improvement;
    else
      no_improvement = 0;
    if (sumloss < best_loss) best_loss = sumloss;
    if (no_improvement >= o.n_iter_no_change) {
      // A plateau cuts the adaptive rate instead of ending the fit: from 0.01, six cuts reach
      // 6.4e-7, and the next plateau stops.
      if (o.learning_rate == SgdSchedule::adaptive_rate && eta > 1e-6) {
        eta /= 5;
        no_improvement = 0;
      } else {
        if (o.verbose) std::printf("Convergence after %d epochs took %.2f seconds\n", epoch + 1, seconds());
        // `break` skips the loop's own increment, so this keeps `n_iter` equal to the epochs
        // completed.
        ++epoch;
        break;
      }
    }
  }
  if (o.verbose) std::fflush(stdout);
  sw.reset();
  res.coef = std::move(sw.w);
  res.n_iter = epoch;
  return res;
}

}  // namespace vennelcore::learnkit
