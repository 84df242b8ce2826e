/*
 * Prunes a fitted k-means on copies of its centres and counts, then writes both back before the
 * final checks run. is_close finds the duplicates of one centre among the others, and without_row
 * shrinks the matrix in step with the counts. The installed report is only stored here;
 * clean_up_centres calls just the callback it is given.
 */
#include "vennelcore/learnkit/estimators/kmeans_cleanup.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {
namespace {

RowMatrix without_row(const RowMatrix& m, Eigen::Index r) {
  RowMatrix out(m.rows() - 1, m.cols());
  out.topRows(r) = m.topRows(r);
  out.bottomRows(m.rows() - 1 - r) = m.bottomRows(m.rows() - 1 - r);
  return out;
}

// The local static is built on first use, so a report can be set at any point of start-up.
std::function<void(int, int)>& installed_report() {
  static std::function<void(int, int)> report;
  return report;
}

}  // namespace

void set_fewer_centres_report(std::function<void(int, int)> report) {
  installed_report() = std::move(report);
}

const std::function<void(int, int)>& fewer_centres_report() {
  return installed_report();
}

std::vector<bool> is_close(const Eigen::RowVectorXd& vector, const RowMatrix& matrix) {
  VZ_ASSERT(vector.size() == matrix.cols(), "");
  std::vector<bool> out(static_cast<std::size_t>(matrix.rows()));
  for (Eigen::Index r = 0; r < matrix.rows(); ++r)
    out[static_cast<std::size_t>(r)] = (matrix.row(r) - vector).norm() < kCloseCentres;
  return out;
}

CentreCleanup clean_up_centres(MiniBatchKMeans& km, const std::function<void(int, int)>& fewer) {
  RowMatrix centres = km.cluster_centers();
  std::vector<double> counts = km.counts();
  // A centre without a stored count gets 0 here and is then removed as empty.
  counts.resize(static_cast<std::size_t>(centres.rows()));
  const double total = std::accumulate(counts.begin(), counts.end(), 0.0);
  CentreCleanup out;
  out.before = static_cast<int>(centres.rows());
  // Going downwards, a removal shifts only positions already examined, so newi stays the fit's own
  // numbering. With counts 3, 5, 2 and the third centre close to the first, the counts become 5, 5
  // and keep is {1, 0}.
  for (int newi = out.before - 1; newi >= 0; --newi) {
    const RowMatrix notme = without_row(centres, newi);
    const std::vector<bool> close = is_close(centres.row(newi), notme);
    // A surviving centre above newi cannot be close to it: it was compared with newi in its own
    // turn and would have been removed then.
    const auto first_close = std::find(close.begin(), close.end(), true);
    const auto i = static_cast<std::size_t>(newi);
    if (counts[i] != 0 && first_close == close.end()) {
      out.keep.push_back(newi);
      continue;
    }
    double extra = counts[i];
    if (first_close != close.end()) {
      // Close centres all lie below newi, where notme and counts agree.
      counts[static_cast<std::size_t>(first_close - close.begin())] += extra;
      extra = 0;
    }
    VZ_ASSERT(extra == 0, std::string(messages::kIssueWithExtraCounts));
    counts.erase(counts.begin() + newi);
    centres = without_row(centres, newi);
  }
  out.after = static_cast<int>(centres.rows());
  const double after_total = std::accumulate(counts.begin(), counts.end(), 0.0);
  km.set_cluster_centers(std::move(centres));
  km.set_counts(std::move(counts));
  if (out.after < out.before && fewer) fewer(out.after, out.before);
  km.params().n_clusters = out.after;
  VZ_ASSERT(out.after > 0, std::string(messages::kNoClustersLeft));
  // Exact comparison works for whole-number counts, whose sums a double holds exactly up to 2^53.
  VZ_ASSERT(after_total == total, std::string(messages::kCountsChanged));
  return out;
}

}  // namespace vennelcore::learnkit
