/*
 * Selects features by repeated contests between real columns and shuffled copies of them.
 * boruta_fit carries three per-column records through its rounds: the decision (0 undecided, 1
 * confirmed, -1 rejected), the hit count, and a history of importances. Each round's hits pass
 * through binomial tails and, in two-step mode, fdr_correction, which settle the decisions. After
 * the last round, median_of and nan_ranks turn the history into the weak selection and the
 * ranking.
 */
#include "vennelcore/learnkit/estimators/boruta.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/learnkit/messages.h"
#include "vennelcore/learnkit/stats/spearman.h"

namespace vennelcore::learnkit {
namespace {

// P(X <= k) for X ~ Binomial(n, 1/2).
double binom_cdf_half(std::int64_t k, std::int64_t n) {
  // Zero hits ask for k = -1; returning 0 makes the acceptance p-value exactly 1.
  if (k < 0) return 0.0;
  if (k >= n) return 1.0;
  double total = 0;
  // Each term is C(n, i) / 2^n, built in logs so that large factorials do not overflow. For k = 1,
  // n = 3 the terms 1/8 and 3/8 give 0.5.
  for (std::int64_t i = 0; i <= k; ++i)
    total += std::exp(std::lgamma(static_cast<double>(n + 1)) - std::lgamma(static_cast<double>(i + 1)) -
                      std::lgamma(static_cast<double>(n - i + 1)) - static_cast<double>(n) * std::log(2.0));
  return std::min(1.0, total);
}

double median_of(std::vector<double> v) {
  // NaN must go before the sort, since it breaks the strict ordering std::sort requires.
  std::erase_if(v, [](double x) { return std::isnan(x); });
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// Average ranks of the non-NaN entries; NaN stays NaN.
std::vector<double> nan_ranks(const std::vector<double>& x) {
  std::vector<double> vals;
  for (double v : x)
    if (!std::isnan(v)) vals.push_back(v);
  const std::vector<double> r = average_ranks(vals);
  std::vector<double> out(x.size(), NAN);
  std::size_t k = 0;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!std::isnan(x[i])) out[i] = r[k++];
  return out;
}

}  // namespace

int boruta_tree_count(std::size_t n_features, int max_depth) {
  const double depth = max_depth > 0 ? max_depth : 10;
  const double f_repr = 100;
  const double two_n = 2.0 * static_cast<double>(n_features);
  // Equals sqrt(2n) / depth: 50 columns at depth 10 give 10 / 10, so 100 trees. n_features must be
  // at least 1, or this is 0 / 0.
  const double multi = two_n / (std::sqrt(two_n) * depth);
  return static_cast<int>(multi * f_repr);
}

std::vector<bool> fdr_correction(std::span<const double> pvals, double alpha) {
  const std::size_t n = pvals.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return pvals[a] < pvals[b]; });
  std::vector<bool> sorted_reject(n, false);
  std::optional<std::size_t> last;
  // Keeps the largest rank that passes, even past a failure. With p-values 0.04 and 0.045 at alpha
  // 0.05 the limits are 0.025 and 0.05: the first misses its own limit but is rejected along with
  // the second.
  for (std::size_t i = 0; i < n; ++i)
    if (pvals[order[i]] <= static_cast<double>(i + 1) / static_cast<double>(n) * alpha) last = i;
  if (last)
    for (std::size_t i = 0; i <= *last; ++i) sorted_reject[i] = true;
  std::vector<bool> out(n, false);
  for (std::size_t i = 0; i < n; ++i) out[order[i]] = sorted_reject[i];
  return out;
}

BorutaResult boruta_fit(std::span<const double> X, std::size_t n, std::size_t p,
                        const BorutaEstimator& estimator, const BorutaParams& params) {
  if (p == 0) throw ValueError(std::string(messages::kBorutaNoColumns));
  core::RandomState rng(params.random_state);
  std::vector<int> dec(p, 0);
  std::vector<std::int64_t> hits(p, 0);
  std::vector<std::vector<double>> imp_history;
  std::vector<double> sha_max_history;
  BorutaResult res;
  int iter = 1;
  auto undecided = [&] { return std::any_of(dec.begin(), dec.end(), [](int d) { return d == 0; }); };
  // iter is the number of the round in progress, hence the count of binomial trials in the tests
  // below. The strict bound lets max_iter = 50 make at most 49 fits. An undecided column also
  // guarantees that cur is not empty.
  while (undecided() && iter < params.max_iter) {
    std::vector<std::size_t> cur;
    for (std::size_t j = 0; j < p; ++j)
      if (dec[j] >= 0) cur.push_back(j);
    std::vector<std::size_t> sha = cur;
    while (sha.size() < 5) sha.insert(sha.end(), sha.begin(), sha.end());
    const std::size_t q = cur.size() + sha.size();
    std::vector<double> M(n * q);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t c = 0; c < cur.size(); ++c) M[i * q + c] = X[i * p + cur[c]];
    std::vector<double> col(n);
    for (std::size_t s = 0; s < sha.size(); ++s) {
      for (std::size_t i = 0; i < n; ++i) col[i] = X[i * p + sha[s]];
      // Each shadow gets its own shuffle from one generator that runs on through the rounds, so
      // the order of these draws fixes the result for a seed.
      rng.shuffle(col);
      for (std::size_t i = 0; i < n; ++i) M[i * q + cur.size() + s] = col[i];
    }
    // The estimator must return q importances in column order, because the real ones are read from
    // the front and the shadows from the rest.
    const std::vector<double> imp =
        estimator(M, n, q, boruta_tree_count(cur.size(), params.max_depth), params.random_state);
    ++res.iterations;
    std::vector<double> imp_sha(imp.begin() + static_cast<std::ptrdiff_t>(cur.size()), imp.end());
    std::sort(imp_sha.begin(), imp_sha.end());
    // Linear percentile of the shadow importances.
    const double pos = params.perc / 100.0 * static_cast<double>(imp_sha.size() - 1);
    // perc must lie in 0 to 100 for lo to be a valid index. With 8 shadows, 100 gives pos 7, the
    // maximum; 90 gives 6.3, three tenths of the way between the two largest.
    const auto lo = static_cast<std::size_t>(std::floor(pos));
    const std::size_t hi = std::min(lo + 1, imp_sha.size() - 1);
    const double sha_max = imp_sha[lo] + (imp_sha[hi] - imp_sha[lo]) * (pos - static_cast<double>(lo));
    sha_max_history.push_back(sha_max);
    // Rejected columns stay NaN, which keeps them out of the hits and of later medians and ranks.
    std::vector<double> real(p, NAN);
    for (std::size_t c = 0; c < cur.size(); ++c) real[cur[c]] = imp[c];
    imp_history.push_back(real);
    for (std::size_t j = 0; j < p; ++j)
      if (!std::isnan(real[j]) && real[j] > sha_max) ++hits[j];

    // The two tests over the columns not yet rejected.
    std::vector<double> acc_p, rej_p;
    // Acceptance needs P(X >= hits), hence hits - 1; rejection needs P(X <= hits). Confirmed
    // columns are tested too and so still count in the size of the correction.
    for (std::size_t j : cur) {
      acc_p.push_back(1.0 - binom_cdf_half(hits[j] - 1, iter));
      rej_p.push_back(binom_cdf_half(hits[j], iter));
    }
    std::vector<bool> to_acc(cur.size()), to_rej(cur.size());
    if (params.two_step) {
      const auto a = fdr_correction(acc_p, params.alpha);
      const auto r = fdr_correction(rej_p, params.alpha);
      for (std::size_t c = 0; c < cur.size(); ++c) {
        // At alpha 0.05, 7 hits in 7 rounds give 1/128 = 0.0078, above 0.05 / 7 = 0.0071, while 8
        // in 8 give 0.0039, below 0.00625. No column can be settled before round 8.
        to_acc[c] = a[c] && acc_p[c] <= params.alpha / iter;
        to_rej[c] = r[c] && rej_p[c] <= params.alpha / iter;
      }
    } else {
      for (std::size_t c = 0; c < cur.size(); ++c) {
        to_acc[c] = acc_p[c] <= params.alpha / static_cast<double>(cur.size());
        to_rej[c] = rej_p[c] <= params.alpha / static_cast<double>(cur.size());
      }
    }
    for (std::size_t c = 0; c < cur.size(); ++c) {
      // A confirmation is final: the column is still fitted in later rounds, but its decision no
      // longer changes.
      if (dec[cur[c]] != 0) continue;
      if (to_acc[c]) dec[cur[c]] = 1;
      if (to_rej[c]) dec[cur[c]] = -1;
    }
    ++iter;
  }

  res.support.assign(p, false);
  res.support_weak.assign(p, false);
  res.ranking.assign(p, 1);
  // If no round ran, the medians are NaN and the comparison below is false, so each column goes to
  // not_selected.
  const double sha_median = median_of(sha_max_history);
  std::vector<std::size_t> not_selected;
  bool any_weak = false;
  for (std::size_t j = 0; j < p; ++j) {
    if (dec[j] == 1) {
      res.support[j] = true;
    } else if (dec[j] == 0) {
      std::vector<double> h;
      for (const auto& row : imp_history) h.push_back(row[j]);
      const double med = median_of(h);
      if (med > sha_median) {
        res.support_weak[j] = true;
        res.ranking[j] = 2;
        any_weak = true;
      } else {
        not_selected.push_back(j);
      }
    } else {
      not_selected.push_back(j);
    }
  }
  if (!not_selected.empty()) {
    // Per round, the rank of each unselected column among the others (the
    // most important first); then the rank of their median ranks.
    std::vector<std::vector<double>> per_col(not_selected.size());
    for (const auto& row : imp_history) {
      std::vector<double> neg;
      for (std::size_t j : not_selected) neg.push_back(-row[j]);
      const auto r = nan_ranks(neg);
      for (std::size_t c = 0; c < not_selected.size(); ++c) per_col[c].push_back(r[c]);
    }
    std::vector<double> medians;
    for (auto& v : per_col) {
      const double m = median_of(v);
      medians.push_back(std::isnan(m) ? static_cast<double>(not_selected.size()) : m);
    }
    std::vector<double> ranks = average_ranks(medians);
    const double mn = *std::min_element(ranks.begin(), ranks.end());
    const double base = any_weak ? 3.0 : 2.0;
    // The best unselected column gets 3 when there are weak ones, else 2. Tied ranks may end in .5
    // and are cut: 1, 2.5, 2.5 with base 2 become 2, 3, 3.
    for (std::size_t c = 0; c < not_selected.size(); ++c)
      res.ranking[not_selected[c]] = static_cast<std::int64_t>(ranks[c] - mn + base);
  }
  return res;
}

}  // namespace vennelcore::learnkit
