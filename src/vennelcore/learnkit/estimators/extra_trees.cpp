/*
 * Computes feature importances from a forest of randomised trees; the trees themselves are not
 * kept. fit checks the input, copies it into a column-major TreeData, draws one seed per tree and
 * shares the trees out among threads. Each grow_tree splits nodes at random thresholds, using
 * stats_of for the node and evaluate_cut for each candidate, and credits the impurity removed to
 * the feature chosen. fit then sums the per-thread totals and scales them to add up to 1.
 */
#include "vennelcore/learnkit/estimators/extra_trees.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {
namespace {

// Below this spread a feature counts as constant in a node.
constexpr double kFeatureThreshold = 1e-7;
constexpr double kImpurityEpsilon = 1e-12;

// The worker threads read one instance together without a lock, so it must not change once fit has
// filled it.
struct TreeData {
  std::vector<double> cols;  // column-major copy: one column is one contiguous run
  std::size_t n = 0, p = 0;
  std::vector<int> cls;   // class codes (classification)
  std::vector<double> y;  // targets (regression)
  std::vector<double> w;  // row weights
  int k = 0;              // classes; 0 for regression
  const double* col(std::size_t j) const { return cols.data() + j * n; }
};

struct NodeStats {
  double weight = 0;
  double impurity = 0;
};

// Gini impurity from weighted class counts, or the variance for regression, where the row weights
// are not read. Counts of 3 and 1 give 1 - 10 / 16 = 0.375. For classes the node's totals are left
// in `counts`, which evaluate_cut needs next.
NodeStats stats_of(const TreeData& d, std::span<const std::int64_t> rows, std::vector<double>& counts) {
  NodeStats s;
  if (d.k > 0) {
    std::fill(counts.begin(), counts.end(), 0.0);
    for (auto r : rows) counts[static_cast<std::size_t>(d.cls[r])] += d.w[r];
    for (double c : counts) s.weight += c;
    double sq = 0;
    for (double c : counts) sq += c * c;
    s.impurity = s.weight > 0 ? 1.0 - sq / (s.weight * s.weight) : 0.0;
  } else {
    double sum = 0, sumsq = 0;
    for (auto r : rows) {
      sum += d.y[r];
      sumsq += d.y[r] * d.y[r];
    }
    s.weight = static_cast<double>(rows.size());
    if (s.weight > 0) {
      const double mean = sum / s.weight;
      s.impurity = std::max(0.0, sumsq / s.weight - mean * mean);
    }
  }
  return s;
}

// Weighted impurity of the two sides of a cut (weight times impurity each).
struct CutEval {
  // The impurities are held without their weights; grow_tree multiplies the two.
  double left_weight = 0, left_imp = 0, right_weight = 0, right_imp = 0;
};

// `buf` holds the feature's values by position in `rows`, not by row number. `left` is scratch
// space with one entry per class, overwritten on each call.
CutEval evaluate_cut(const TreeData& d, std::span<const std::int64_t> rows, const std::vector<double>& buf,
                     double threshold, const std::vector<double>& node_counts, std::vector<double>& left) {
  CutEval e;
  if (d.k > 0) {
    std::fill(left.begin(), left.end(), 0.0);
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (buf[i] <= threshold) left[static_cast<std::size_t>(d.cls[rows[i]])] += d.w[rows[i]];
    double sql = 0, sqr = 0;
    for (std::size_t c = 0; c < left.size(); ++c) {
      // The right side is the node less the left, so node_counts must come from stats_of on the
      // same rows.
      const double r = node_counts[c] - left[c];
      e.left_weight += left[c];
      e.right_weight += r;
      sql += left[c] * left[c];
      sqr += r * r;
    }
    e.left_imp = e.left_weight > 0 ? 1.0 - sql / (e.left_weight * e.left_weight) : 0.0;
    e.right_imp = e.right_weight > 0 ? 1.0 - sqr / (e.right_weight * e.right_weight) : 0.0;
  } else {
    double sl = 0, ql = 0, nl = 0, sr = 0, qr = 0, nr = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const double v = d.y[rows[i]];
      if (buf[i] <= threshold) {
        sl += v, ql += v * v, nl += 1;
      } else {
        sr += v, qr += v * v, nr += 1;
      }
    }
    e.left_weight = nl;
    e.right_weight = nr;
    e.left_imp = nl > 0 ? std::max(0.0, ql / nl - (sl / nl) * (sl / nl)) : 0.0;
    e.right_imp = nr > 0 ? std::max(0.0, qr / nr - (sr / nr) * (sr / nr)) : 0.0;
  }
  return e;
}

// Grows one tree; adds its normalised importances to `out`.
void grow_tree(const TreeData& d, const ExtraTreesParams& prm, int max_features, std::int64_t seed,
               std::vector<double>& out) {
  core::RandomState rng(seed);
  std::vector<std::int64_t> rows(d.n);
  // This index is reordered in place: a node is the half-open range start to end of it, and the
  // ranges waiting on the stack do not overlap.
  for (std::size_t i = 0; i < d.n; ++i) rows[i] = static_cast<std::int64_t>(i);
  std::vector<double> imp(d.p, 0.0);
  std::vector<std::size_t> features(d.p);
  std::vector<double> buf(d.n), counts(static_cast<std::size_t>(std::max(d.k, 1))),
      left(static_cast<std::size_t>(std::max(d.k, 1)));
  struct Item {
    std::size_t start, end;
    int depth;
  };
  std::vector<Item> stack{{0, d.n, 0}};
  while (!stack.empty()) {
    const Item it = stack.back();
    stack.pop_back();
    std::span<const std::int64_t> node(rows.data() + it.start, it.end - it.start);
    const NodeStats s = stats_of(d, node, counts);
    // The root has depth 0, so a max_depth of 0 allows no split at all.
    if ((prm.max_depth && it.depth >= *prm.max_depth) ||
        node.size() < static_cast<std::size_t>(std::max(prm.min_samples_split, 2)) ||
        s.impurity <= kImpurityEpsilon)
      continue;
    for (std::size_t j = 0; j < d.p; ++j) features[j] = j;
    double best_gain = -1;
    std::size_t best_feature = 0;
    double best_threshold = 0;
    int tried = 0;
    for (std::size_t f = 0; f < d.p && tried < max_features; ++f) {
      // Draws features without repeats by swapping one of the entries f to p - 1 into place f.
      const auto pick =
          static_cast<std::size_t>(rng.randint(static_cast<std::int64_t>(f), static_cast<std::int64_t>(d.p)));
      std::swap(features[f], features[pick]);
      const double* col = d.col(features[f]);
      double lo = INFINITY, hi = -INFINITY;
      for (std::size_t i = 0; i < node.size(); ++i) {
        const double v = col[node[i]];
        buf[i] = v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      // A constant feature does not use up max_features, so the search goes on until enough
      // varying ones are tried or the features run out.
      if (!(hi - lo > kFeatureThreshold)) continue;
      ++tried;
      double threshold = rng.uniform(lo, hi);
      // Rows at or below the threshold go left, so a threshold equal to hi would leave the right
      // side empty. Falling back to lo keeps a row on both sides.
      if (threshold >= hi) threshold = lo;
      const CutEval e = evaluate_cut(d, node, buf, threshold, counts, left);
      if (e.left_weight <= 0 || e.right_weight <= 0) continue;
      // With two rows of each class at weight 1 the node holds 4 * 0.5 = 2. A perfect cut gains 2;
      // a cut of one row against three gains 2 - 3 * 0.444 = 0.667.
      const double gain = s.weight * s.impurity - e.left_weight * e.left_imp - e.right_weight * e.right_imp;
      if (gain > best_gain) {
        best_gain = gain;
        best_feature = features[f];
        best_threshold = threshold;
      }
    }
    // No usable cut, or a gain just below 0 from rounding, leaves a leaf. A gain of exactly 0
    // still splits, since cuts further down may gain.
    if (best_gain < 0) continue;
    imp[best_feature] += std::max(0.0, best_gain);
    const double* col = d.col(best_feature);
    // The predicate must match the `<=` of evaluate_cut, so that the children are the sides that
    // were scored. The column is read again because `buf` may hold a later feature by now.
    const auto mid = std::partition(rows.begin() + static_cast<std::ptrdiff_t>(it.start),
                                    rows.begin() + static_cast<std::ptrdiff_t>(it.end),
                                    [&](std::int64_t r) { return col[r] <= best_threshold; });
    const auto m = static_cast<std::size_t>(mid - rows.begin());
    // The left child is pushed last and so grown first; this order decides which random draws each
    // node gets.
    stack.push_back({m, it.end, it.depth + 1});
    stack.push_back({it.start, m, it.depth + 1});
  }
  double total = 0;
  for (double v : imp) total += v;
  // Each tree's importances are scaled to sum to 1, so trees count equally; a tree without any
  // gain adds nothing.
  if (total > 0)
    for (std::size_t j = 0; j < d.p; ++j) out[j] += imp[j] / total;
}

}  // namespace

ExtraTrees& ExtraTrees::fit(std::span<const double> X, std::size_t n, std::size_t p,
                            std::span<const double> y, int n_classes) {
  if (n == 0 || p == 0) throw ValueError(std::string(messages::kExtraTreesEmpty));
  if (X.size() != n * p || y.size() != n) throw ValueError(std::string(messages::kExtraTreesShape));
  if (params_.n_estimators < 1) throw ValueError(std::string(messages::kExtraTreesEstimators));
  TreeData d;
  d.n = n;
  d.p = p;
  d.k = n_classes;
  d.cols.resize(n * p);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < p; ++j) {
      double v = X[i * p + j];
      if (std::isnan(v)) v = 0.0;  // callers fill first; keep the tree well defined regardless
      d.cols[j * n + i] = v;
    }
  d.w.assign(n, 1.0);
  if (n_classes > 0) {
    d.cls.resize(n);
    std::vector<double> count(static_cast<std::size_t>(n_classes), 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      const double c = y[i];
      // Written as a negated range so that NaN fails it too; fractional codes are caught by the
      // floor test.
      if (!(c >= 0 && c < n_classes) || c != std::floor(c))
        throw ValueError(std::string(messages::kExtraTreesClass));
      d.cls[i] = static_cast<int>(c);
      count[static_cast<std::size_t>(c)] += 1;
    }
    if (params_.balanced) {
      int present = 0;
      for (double c : count) present += c > 0;
      // With 10 rows split 8 to 2 the weights are 10 / 16 = 0.625 and 10 / 4 = 2.5, so each class
      // totals 5. The row's own class has a count of at least 1, so the divisor is not 0.
      for (std::size_t i = 0; i < n; ++i)
        d.w[i] = static_cast<double>(n) /
                 (static_cast<double>(n_classes) * count[static_cast<std::size_t>(d.cls[i])]);
      (void)present;
    }
  } else {
    d.y.assign(y.begin(), y.end());
  }
  // Unset, this is the whole part of sqrt(p) for classes, 5 for 30 columns, and all columns for
  // regression. The clamp then holds any given value within 1 to p.
  int max_features = params_.max_features.value_or(
      n_classes > 0 ? std::max(1, static_cast<int>(std::sqrt(static_cast<double>(p)))) : static_cast<int>(p));
  max_features = std::clamp(max_features, 1, static_cast<int>(p));

  core::RandomState master(params_.random_state);
  std::vector<std::int64_t> seeds(static_cast<std::size_t>(params_.n_estimators));
  // Drawn before any thread starts, so tree k gets the same seed whatever the number of jobs.
  for (auto& s : seeds) s = master.randint(0, 2147483647);

  int jobs = params_.n_jobs < 1 ? static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))
                                : params_.n_jobs;
  jobs = std::min(jobs, params_.n_estimators);
  // Each job adds into its own vector, which is why no lock is needed.
  std::vector<std::vector<double>> part(static_cast<std::size_t>(jobs), std::vector<double>(p, 0.0));
  auto work = [&](int t) {
    // Job t takes every jobs-th tree: with 10 trees and 4 jobs, job 1 grows trees 1, 5 and 9.
    for (std::size_t k = static_cast<std::size_t>(t); k < seeds.size(); k += static_cast<std::size_t>(jobs))
      grow_tree(d, params_, max_features, seeds[k], part[static_cast<std::size_t>(t)]);
  };
  if (jobs == 1) {
    work(0);
  } else {
    // The jthreads join when this vector goes out of scope, so all the parts are complete before
    // they are summed below.
    std::vector<std::jthread> threads;
    for (int t = 0; t < jobs; ++t) threads.emplace_back(work, t);
  }
  importances_.assign(p, 0.0);
  for (const auto& v : part)
    for (std::size_t j = 0; j < p; ++j) importances_[j] += v[j];
  double total = 0;
  for (double& v : importances_) {
    v /= static_cast<double>(params_.n_estimators);
    total += v;
  }
  // Trees that added nothing pull the sum below 1: 2 such trees in 10 leave 0.8, which this scales
  // back to 1. If no tree gained anything, the importances stay 0.
  if (total > 0)
    for (double& v : importances_) v /= total;
  return *this;
}

}  // namespace vennelcore::learnkit
