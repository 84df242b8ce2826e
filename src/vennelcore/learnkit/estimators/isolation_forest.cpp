/*
 * Isolates rows by random cuts and scores them by how few cuts that took. fit draws a fresh set of
 * row numbers for each tree and passes it to grow, which splits ranges of that index array in
 * place and appends nodes to a flat vector whose entry 0 is the root. decision_function walks each
 * tree from the root and scales the mean depth by average_path_length of psi_. The trees, psi_ and
 * the column count therefore belong to the same fit and are replaced together.
 */
#include "vennelcore/learnkit/estimators/isolation_forest.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {
namespace {

constexpr double kEulerGamma = 0.5772156649015329;

// Grows one tree on the rows idx[0, n) of X; idx is reordered.
IsolationForest::Tree grow(const RowMatrix& X, std::vector<std::int64_t>& idx, int max_depth,
                           core::RandomState& rnd) {
  IsolationForest::Tree tree;
  // A node still to be split, with the half-open range of idx that holds its rows; children take
  // sub-ranges, so no row numbers are copied.
  struct Pending {
    std::int32_t node;
    std::size_t begin, end;
    int depth;
  };
  // A new node has feature -1 and so counts as a leaf; one that is skipped below simply stays a
  // leaf with its size already set.
  tree.push_back({.size = static_cast<std::int64_t>(idx.size())});
  std::vector<Pending> stack = {{0, 0, idx.size(), 0}};
  const auto k = static_cast<std::size_t>(X.cols());
  std::vector<double> lo(k), hi(k);
  std::vector<std::int32_t> candidates;
  while (!stack.empty()) {
    const Pending p = stack.back();
    stack.pop_back();
    if (p.depth >= max_depth || p.end - p.begin <= 1) continue;
    candidates.clear();
    for (std::size_t f = 0; f < k; ++f) {
      double a = X(idx[p.begin], static_cast<Eigen::Index>(f)), b = a;
      for (std::size_t r = p.begin + 1; r < p.end; ++r) {
        const double v = X(idx[r], static_cast<Eigen::Index>(f));
        a = std::min(a, v);
        b = std::max(b, v);
      }
      lo[f] = a;
      hi[f] = b;
      if (b > a) candidates.push_back(static_cast<std::int32_t>(f));
    }
    if (candidates.empty()) continue;  // every row of the node is the same point
    const std::int32_t f =
        candidates[static_cast<std::size_t>(rnd.randint(0, static_cast<std::int64_t>(candidates.size())))];
    const auto fi = static_cast<std::size_t>(f);
    double thr = rnd.uniform(lo[fi], hi[fi]);
    // Rows equal to the threshold go left, so a draw equal to the maximum would send every row
    // left. The minimum still leaves the largest value on the right, because only features with b
    // > a are candidates.
    if (thr >= hi[fi]) thr = lo[fi];  // keep both sides non-empty
    const auto mid = std::partition(idx.begin() + static_cast<std::ptrdiff_t>(p.begin),
                                    idx.begin() + static_cast<std::ptrdiff_t>(p.end),
                                    [&](std::int64_t r) { return X(r, f) <= thr; });
    const auto m = static_cast<std::size_t>(mid - idx.begin());
    const auto left = static_cast<std::int32_t>(tree.size());
    tree.push_back({.size = static_cast<std::int64_t>(m - p.begin)});
    tree.push_back({.size = static_cast<std::int64_t>(p.end - m)});
    // The reference is taken after both push_back calls, since growing the vector may move its
    // nodes and leave an earlier reference dangling.
    IsolationForest::Node& node = tree[static_cast<std::size_t>(p.node)];
    node.feature = f;
    node.threshold = thr;
    node.left = left;
    node.right = left + 1;
    // The right child is popped first; the random draws follow this order, so swapping the pushes
    // changes the trees a seed gives.
    stack.push_back({left, p.begin, m, p.depth + 1});
    stack.push_back({left + 1, m, p.end, p.depth + 1});
  }
  return tree;
}

}  // namespace

double average_path_length(std::int64_t n) {
  if (n <= 1) return 0.0;
  if (n == 2) return 1.0;
  // The logarithm plus Euler's constant approximates the harmonic number of n - 1. For n = 256
  // this gives 2 * (5.541 + 0.577) - 1.992, about 10.245.
  const double m = static_cast<double>(n - 1);
  return 2.0 * (std::log(m) + kEulerGamma) - 2.0 * m / static_cast<double>(n);
}

IsolationForest& IsolationForest::fit(const RowMatrix& X) {
  if (X.rows() == 0 || X.cols() == 0)
    throw ValueError(pyformat(messages::kForestNoRows, int64_t{X.rows()}, int64_t{X.cols()}));
  if (params_.n_estimators <= 0 || params_.max_samples <= 0)
    throw ValueError(pyformat(messages::kForestParams, int64_t{params_.n_estimators}, params_.max_samples));
  const std::int64_t n = X.rows();
  const std::int64_t psi = std::min(params_.max_samples, n);
  // A sub-sample of 256 rows gives depth 8 and one of 300 gives 9; the floor of 2 keeps the limit
  // at 1 for a single row.
  const int max_depth = static_cast<int>(std::ceil(std::log2(static_cast<double>(std::max<std::int64_t>(psi, 2)))));
  core::RandomState rnd(params_.random_state ? *params_.random_state
                                             : static_cast<std::int64_t>(std::random_device{}() >> 1));
  std::vector<std::int64_t> all(static_cast<std::size_t>(n));
  std::iota(all.begin(), all.end(), 0);
  std::vector<Tree> trees;
  trees.reserve(static_cast<std::size_t>(params_.n_estimators));
  std::vector<std::int64_t> picked(static_cast<std::size_t>(psi));
  for (int t = 0; t < params_.n_estimators; ++t) {
    // Each tree gets its own generator, so the number of draws one tree uses does not shift the
    // seeds of the later trees.
    core::RandomState tree_rnd(rnd.randint(0, std::int64_t{2147483647}));
    // The first psi places of a partial Fisher-Yates shuffle, undone afterwards.
    std::vector<std::pair<std::size_t, std::size_t>> swaps;
    swaps.reserve(static_cast<std::size_t>(psi));
    for (std::int64_t i = 0; i < psi; ++i) {
      // j runs from i to n - 1, so places already filled are not touched again and no row is
      // picked twice.
      const auto j = static_cast<std::size_t>(i + tree_rnd.randint(0, n - i));
      std::swap(all[static_cast<std::size_t>(i)], all[j]);
      swaps.emplace_back(static_cast<std::size_t>(i), j);
      picked[static_cast<std::size_t>(i)] = all[static_cast<std::size_t>(i)];
    }
    // Undoing the swaps last to first restores the ascending order at a cost of psi steps instead
    // of refilling all n places.
    for (auto it = swaps.rbegin(); it != swaps.rend(); ++it) std::swap(all[it->first], all[it->second]);
    // grow reorders picked, which does no harm because the next round overwrites all psi places.
    trees.push_back(grow(X, picked, max_depth, tree_rnd));
  }
  // The members change only once all trees are grown, so an exception before this point leaves the
  // previous fit in place.
  trees_ = std::move(trees);
  psi_ = psi;
  n_features_ = X.cols();
  return *this;
}

std::vector<double> IsolationForest::decision_function(const RowMatrix& X) const {
  if (!fitted()) throw ValueError(std::string(messages::kForestNotFitted));
  if (X.cols() != n_features_) throw ValueError(pyformat(messages::kForestShape, int64_t{X.cols()}, n_features_));
  const double norm = average_path_length(psi_);
  std::vector<double> out(static_cast<std::size_t>(X.rows()));
  for (Eigen::Index i = 0; i < X.rows(); ++i) {
    double depth_sum = 0.0;
    for (const Tree& tree : trees_) {
      std::size_t at = 0;
      int depth = 0;
      // Children are stored behind their parent, so the walk moves forward until it meets a leaf.
      // A NaN fails the comparison and goes right.
      while (tree[at].feature >= 0) {
        const Node& node = tree[at];
        at = static_cast<std::size_t>(X(i, node.feature) <= node.threshold ? node.left : node.right);
        ++depth;
      }
      // A leaf that still holds several rows adds the depth expected for separating them: 0 for
      // one row, 1 for two.
      depth_sum += depth + average_path_length(tree[at].size);
    }
    // A mean depth equal to norm scores 0.5 - 2^-1 = 0; shallower rows score below 0 and deeper
    // ones above.
    const double mean_depth = depth_sum / static_cast<double>(trees_.size());
    // One training row: every tree is a single leaf and every row scores -0.5.
    out[static_cast<std::size_t>(i)] = 0.5 - std::exp2(norm > 0 ? -mean_depth / norm : 0.0);
  }
  return out;
}

}  // namespace vennelcore::learnkit
