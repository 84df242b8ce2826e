/*
 * Clusters dense or sparse rows by running means over random batches. fit_any seeds candidate
 * centres with kmeans_plusplus, keeps the set with the lowest inertia on a shared sample, then
 * repeatedly labels a batch, moves the centres and re-seeds those with few rows until a stop rule
 * or the step limit ends the loop. Small overloads such as dense_row, add_row and rows_of hide the
 * storage kind, so the templates serve both matrices. Prediction uses the centres the last fit
 * left.
 */
#include "vennelcore/learnkit/estimators/mini_batch_kmeans.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/learnkit/messages.h"
#include "vennelcore/learnkit/splitters/split_rng.h"

namespace vennelcore::learnkit {
namespace {

using Index = Eigen::Index;

Eigen::VectorXd squared_row_norms(const RowMatrix& X) {
  return X.rowwise().squaredNorm();
}
Eigen::VectorXd squared_row_norms(const SparseRowMatrix& X) {
  Eigen::VectorXd out(X.rows());
  for (Index i = 0; i < X.outerSize(); ++i) {
    double s = 0;
    for (SparseRowMatrix::InnerIterator it(X, i); it; ++it) s += it.value() * it.value();
    out(i) = s;
  }
  return out;
}

Eigen::RowVectorXd dense_row(const RowMatrix& X, Index i) {
  return X.row(i);
}
Eigen::RowVectorXd dense_row(const SparseRowMatrix& X, Index i) {
  Eigen::RowVectorXd out = Eigen::RowVectorXd::Zero(X.cols());
  for (SparseRowMatrix::InnerIterator it(X, i); it; ++it) out(it.col()) = it.value();
  return out;
}

// Adds row i of X to `acc`.
void add_row(Eigen::RowVectorXd& acc, const RowMatrix& X, Index i) {
  acc += X.row(i);
}
void add_row(Eigen::RowVectorXd& acc, const SparseRowMatrix& X, Index i) {
  for (SparseRowMatrix::InnerIterator it(X, i); it; ++it) acc(it.col()) += it.value();
}

// Squared distance of row i of X to the point c.
double squared_distance(const RowMatrix& X, Index i, const Eigen::RowVectorXd& c) {
  return (X.row(i) - c).squaredNorm();
}
// Starts from |c|^2, as if the row were all zeros, and corrects only the stored columns. For c =
// (3, 4) and a row with a lone 1 in the second column: 25 + (9 - 16) = 18.
double squared_distance(const SparseRowMatrix& X, Index i, const Eigen::RowVectorXd& c) {
  double s = c.squaredNorm();
  for (SparseRowMatrix::InnerIterator it(X, i); it; ++it) {
    const double d = c(it.col()) - it.value();
    s += d * d - c(it.col()) * c(it.col());
  }
  // Rounding in the corrections can leave a tiny negative sum.
  return std::max(s, 0.0);
}

// Squared distances of every row of X to the one point `c` (with its squared
// norm), as the reference expands them: -2 x.c + |c|^2 + |x|^2, floored at 0.
template <class M>
Eigen::VectorXd distances_to(const M& X, const Eigen::VectorXd& x_norms, const Eigen::RowVectorXd& c) {
  const double cc = c.squaredNorm();
  Eigen::VectorXd d = -2.0 * (X * c.transpose());
  // Keep the grouping of these additions: another order can change the last bits, and with them
  // the rows drawn as seeds.
  for (Index i = 0; i < d.size(); ++i) d(i) = std::max((d(i) + cc) + x_norms(i), 0.0);
  return d;
}

// k-means++ seeding with 2 + ln(k) local trials per centre.
template <class M>
RowMatrix kmeans_plusplus(const M& X, const Eigen::VectorXd& x_norms, int k, core::RandomState& rng) {
  const Index n = X.rows();
  RowMatrix centres(k, X.cols());
  // The logarithm is cut to a whole number: k = 8 gives 2 + 2 = 4 trials.
  const auto trials = static_cast<std::int64_t>(2 + static_cast<int>(std::log(static_cast<double>(k))));
  const Index first = rng.randint(0, n);
  centres.row(0) = dense_row(X, first);
  // Holds each row's squared distance to its nearest centre so far, and pot is the sum of these.
  Eigen::VectorXd closest = distances_to(X, x_norms, dense_row(X, first));
  double pot = closest.sum();
  for (int c = 1; c < k; ++c) {
    std::vector<double> draws = rng.uniform(0.0, 1.0, trials);
    std::vector<double> cum(static_cast<std::size_t>(n));
    double run = 0;
    // Distances are floored at 0, so the running sums never fall, as the binary search below
    // requires.
    for (Index i = 0; i < n; ++i) cum[static_cast<std::size_t>(i)] = run += closest(i);
    double best_pot = 0;
    Index best_id = -1;
    Eigen::VectorXd best_dist;
    for (double& v : draws) {
      // Picks rows in proportion to their distance: for distances 1, 0, 3 the sums are 1, 1, 4,
      // and a draw of 0.5 becomes 2 and lands on row 2.
      v *= pot;
      auto at = static_cast<Index>(std::lower_bound(cum.begin(), cum.end(), v) - cum.begin());
      // pot is summed separately from cum, so rounding can put v past the last running sum.
      at = std::min(at, n - 1);
      // The distances as they would be if this row became a centre; the trial with the smallest
      // total wins, and a tie keeps the earlier draw.
      Eigen::VectorXd d = distances_to(X, x_norms, dense_row(X, at)).cwiseMin(closest);
      const double p = d.sum();
      if (best_id < 0 || p < best_pot) {
        best_pot = p;
        best_id = at;
        best_dist = std::move(d);
      }
    }
    pot = best_pot;
    closest = std::move(best_dist);
    centres.row(c) = dense_row(X, best_id);
  }
  return centres;
}

RowMatrix rows_of(const RowMatrix& X, const std::vector<std::int64_t>& idx) {
  RowMatrix out(static_cast<Index>(idx.size()), X.cols());
  for (std::size_t i = 0; i < idx.size(); ++i) out.row(static_cast<Index>(i)) = X.row(idx[i]);
  return out;
}
// Repeated numbers in idx give repeated rows. Each gets its own output row i, so setFromTriplets,
// which sums entries at the same place, does not merge them.
SparseRowMatrix rows_of(const SparseRowMatrix& X, const std::vector<std::int64_t>& idx) {
  std::vector<Eigen::Triplet<double>> entries;
  for (std::size_t i = 0; i < idx.size(); ++i)
    for (SparseRowMatrix::InnerIterator it(X, idx[i]); it; ++it)
      entries.emplace_back(static_cast<Index>(i), it.col(), it.value());
  SparseRowMatrix out(static_cast<Index>(idx.size()), X.cols());
  out.setFromTriplets(entries.begin(), entries.end());
  return out;
}

// Labels compare |c|^2 - 2 x.c, leaving out |x|^2 because it is the same for every centre of a
// row. A tie goes to the lower position. The inertia needs true distances, so it is computed
// separately and only when asked for. At least one centre is required.
template <class M>
std::vector<std::int32_t> nearest_any(const M& X, const RowMatrix& centres, double* inertia) {
  const Eigen::VectorXd cn = centres.rowwise().squaredNorm();
  const RowMatrix dots = X * centres.transpose();
  std::vector<std::int32_t> labels(static_cast<std::size_t>(X.rows()));
  double total = 0;
  for (Index i = 0; i < X.rows(); ++i) {
    Index best = 0;
    double best_d = cn(0) - 2.0 * dots(i, 0);
    for (Index j = 1; j < centres.rows(); ++j) {
      const double d = cn(j) - 2.0 * dots(i, j);
      if (d < best_d) {
        best_d = d;
        best = j;
      }
    }
    labels[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(best);
    if (inertia) total += squared_distance(X, i, centres.row(best));
  }
  if (inertia) *inertia = total;
  return labels;
}

}  // namespace

std::vector<std::int32_t> nearest_centres(const RowMatrix& X, const RowMatrix& centres, double* inertia) {
  return nearest_any(X, centres, inertia);
}
std::vector<std::int32_t> nearest_centres(const SparseRowMatrix& X, const RowMatrix& centres,
                                          double* inertia) {
  return nearest_any(X, centres, inertia);
}

MiniBatchKMeans& MiniBatchKMeans::fit(const RowMatrix& X) {
  return fit_any(X);
}
MiniBatchKMeans& MiniBatchKMeans::fit(const SparseRowMatrix& X) {
  return fit_any(X);
}

template <class M>
MiniBatchKMeans& MiniBatchKMeans::fit_any(const M& X) {
  const MiniBatchKMeansParams& p = params_;
  if (p.n_clusters < 1) raise<ValueError>(messages::kKMeansClusters, p.n_clusters);
  const Index n = X.rows();
  const int k = p.n_clusters;
  if (n < k) raise<ValueError>(messages::kKMeansFewRows, n, k);
  // All draws of the fit come from this one generator, so adding, dropping or reordering a draw
  // changes the centres a seed gives.
  SplitRng own(p.random_state);
  core::RandomState& rng = own.get();

  double tol = 0;
  if (p.tol != 0) {
    // Mean of the column variances, in two passes as the reference takes them.
    Eigen::RowVectorXd mean = Eigen::RowVectorXd::Zero(X.cols());
    for (Index i = 0; i < n; ++i) mean += dense_row(X, i);
    mean /= static_cast<double>(n);
    Eigen::RowVectorXd ss = Eigen::RowVectorXd::Zero(X.cols());
    for (Index i = 0; i < n; ++i) ss += (dense_row(X, i) - mean).array().square().matrix();
    const double var_sum = (ss / static_cast<double>(n)).sum();
    // Scales the tolerance to the data: column variances 1 and 3 with p.tol 0.01 give 0.02.
    tol = var_sum / static_cast<double>(X.cols()) * p.tol;
  }
  const Index batch = std::min<Index>(p.batch_size, n);
  // With batch 1000 and k = 4000, 3000 is too few to seed from, so it becomes 12000 and is then
  // capped at n. As n >= k, the result is never below k.
  Index init_size = 3 * batch;
  if (init_size < k) init_size = 3 * k;
  init_size = std::min(init_size, n);

  const Eigen::VectorXd x_norms = squared_row_norms(X);
  // One sample, drawn with replacement, judges all seedings, so their inertias can be compared.
  const M X_valid = rows_of(X, rng.randint(0, n, init_size));

  RowMatrix centres;
  double best_inertia = 0;
  for (int init = 0; init < p.n_init; ++init) {
    RowMatrix cand;
    if (init_size < n) {
      const std::vector<std::int64_t> idx = rng.randint(0, n, init_size);
      const M sub = rows_of(X, idx);
      cand = kmeans_plusplus(sub, squared_row_norms(sub), k, rng);
    } else {
      cand = kmeans_plusplus(X, x_norms, k, rng);
    }
    double inertia = 0;
    nearest_centres(X_valid, cand, &inertia);
    if (init == 0 || inertia < best_inertia) {
      centres = cand;
      best_inertia = inertia;
    }
  }

  RowMatrix centers_new = centres;
  Eigen::VectorXd counts = Eigen::VectorXd::Zero(k);
  std::optional<double> ewa, ewa_min;
  int no_improvement = 0;
  Index since_reassign = 0;
  // A step handles one batch, not all rows: max_iter 100 with n = 1000 and batch 100 allows 1000
  // steps.
  const Index n_steps = (static_cast<Index>(p.max_iter) * n) / batch;
  Index step = 0;
  for (; step < n_steps; ++step) {
    const M Xb = rows_of(X, rng.randint(0, n, batch));
    since_reassign += batch;
    bool reassign = false;
    // Re-seeding is considered while some centre has no rows, or once 10 * k rows have been drawn
    // since the last time.
    if ((counts.array() == 0).any() || since_reassign >= 10 * k) {
      since_reassign = 0;
      reassign = true;
    }
    double batch_inertia = 0;
    const std::vector<std::int32_t> lab = nearest_centres(Xb, centres, &batch_inertia);
    for (int c = 0; c < k; ++c) {
      double wsum = 0;
      // Centre times count restores the sum of the rows seen so far, which makes the update a
      // running mean. A centre at 2 with count 3 that gains a row at 6 moves to (6 + 6) / 4 = 3.
      Eigen::RowVectorXd acc = centres.row(c) * counts(c);
      for (Index i = 0; i < Xb.rows(); ++i) {
        if (lab[static_cast<std::size_t>(i)] != c) continue;
        add_row(acc, Xb, i);
        wsum += 1;
      }
      if (wsum > 0) {
        counts(c) += wsum;
        centers_new.row(c) = acc * (1.0 / counts(c));
      } else {
        // After the swap of the previous step centers_new holds older positions, so an unchanged
        // centre must be copied too.
        centers_new.row(c) = centres.row(c);
      }
    }
    if (reassign && p.reassignment_ratio > 0) {
      const double limit = p.reassignment_ratio * counts.maxCoeff();
      std::vector<bool> to(static_cast<std::size_t>(k));
      std::int64_t n_to = 0;
      for (int c = 0; c < k; ++c) n_to += (to[static_cast<std::size_t>(c)] = counts(c) < limit);
      const auto half = static_cast<std::int64_t>(0.5 * static_cast<double>(Xb.rows()));
      // At most half the batch may become new centres. With 10 batch rows and 7 centres flagged,
      // only the 5 with the lowest counts stay flagged.
      if (static_cast<double>(n_to) > 0.5 * static_cast<double>(Xb.rows())) {
        std::vector<int> order(static_cast<std::size_t>(k));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return counts(a) < counts(b); });
        for (std::size_t i = static_cast<std::size_t>(half); i < order.size(); ++i)
          to[static_cast<std::size_t>(order[i])] = false;
        n_to = std::count(to.begin(), to.end(), true);
      }
      if (n_to > 0) {
        // Drawn without replacement, so two re-seeded centres do not get the same batch row.
        const std::vector<std::int64_t> picks = rng.choice(Xb.rows(), n_to, false);
        std::size_t next = 0;
        for (int c = 0; c < k; ++c)
          if (to[static_cast<std::size_t>(c)]) centers_new.row(c) = Xb.row(picks[next++]);
        // Re-seeded centres take the lowest count among the centres that stay. With counts 0, 50,
        // 80 and ratio 0.01 the limit is 0.8, so the first is re-seeded and continues with 50.
        double floor = 0;
        bool any = false;
        for (int c = 0; c < k; ++c)
          if (!to[static_cast<std::size_t>(c)] && (!any || counts(c) < floor)) {
            floor = counts(c);
            any = true;
          }
        for (int c = 0; c < k; ++c)
          if (to[static_cast<std::size_t>(c)]) counts(c) = floor;
      }
    }
    // Must be measured before the swap, and after re-seeding so that those jumps count as
    // movement.
    const double shift = tol > 0 ? (centers_new - centres).squaredNorm() : 0.0;
    std::swap(centres, centers_new);

    // Early stops: the first step's inertia is that of the seeding.
    if (step == 0) continue;
    const double bi = batch_inertia / static_cast<double>(batch);
    if (!ewa) {
      ewa = bi;
    } else {
      // Weight of the newest batch in the smoothed inertia: batch 100 and n = 1999 give 0.1, so an
      // average of 5 and a batch value of 4 yield 4.9.
      const double alpha = std::min(static_cast<double>(batch) * 2.0 / static_cast<double>(n + 1), 1.0);
      ewa = *ewa * (1 - alpha) + bi * alpha;
    }
    // Breaking after the swap means centres already holds this step's result.
    if (tol > 0 && shift <= tol) break;
    if (!ewa_min || *ewa < *ewa_min) {
      no_improvement = 0;
      ewa_min = ewa;
    } else {
      ++no_improvement;
    }
    if (no_improvement >= p.max_no_improvement) break;
  }
  centers_ = std::move(centres);
  counts_.assign(counts.data(), counts.data() + counts.size());
  // A break at step 6 means 7 steps were run; a loop that runs out ends with step == n_steps, so
  // the sum is capped.
  n_steps_ = static_cast<int>(std::min(step + 1, n_steps));
  // Cleared even when labels are not wanted, so that none remain from an earlier fit.
  labels_.clear();
  inertia_ = 0;
  if (p.compute_labels) labels_ = nearest_centres(X, centers_, &inertia_);
  fitted_ = true;
  return *this;
}

std::vector<std::int32_t> MiniBatchKMeans::predict(const RowMatrix& X) const {
  return predict_any(X);
}
std::vector<std::int32_t> MiniBatchKMeans::predict(const SparseRowMatrix& X) const {
  return predict_any(X);
}

// Rejects an unfitted estimator or another column count before the matrix product, which needs
// matching widths.
template <class M>
std::vector<std::int32_t> MiniBatchKMeans::predict_any(const M& X) const {
  if (!fitted_) throw ValueError(std::string(messages::kKMeansNotFitted));
  if (X.cols() != centers_.cols()) raise<ValueError>(messages::kKMeansWidth, X.cols(), centers_.cols());
  return nearest_centres(X, centers_);
}

}  // namespace vennelcore::learnkit
