#pragma once
// Boruta all-relevant feature selection. Each round copies the columns not
// yet rejected into shadow columns (at least five, repeated when fewer),
// shuffles every shadow column with the seeded generator, fits the
// estimator on real and shadow columns together and counts a hit for every
// real column whose importance beats the best shadow. After each round a
// column is confirmed or rejected by the two-step test: Benjamini-Hochberg
// at `alpha` on the binomial tail of its hits, then Bonferroni by round.
// Rounds run while a column is undecided, up to `max_iter`; the undecided
// columns whose median importance beats the median best shadow are kept
// as weakly selected.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace vennelcore::learnkit {

// Importances of the columns of a row-major n-by-p matrix, fitted with
// `n_estimators` trees (the "auto" count of the round) and `seed`.
using BorutaEstimator = std::function<std::vector<double>(
    std::span<const double> X, std::size_t n, std::size_t p, int n_estimators, std::int64_t seed)>;

struct BorutaParams {
  int max_iter = 50;
  double alpha = 0.05;
  bool two_step = true;
  double perc = 100;  // percentile of the shadow importances a hit must beat
  std::int64_t random_state = 0;
  // The depth the "auto" tree count assumes (the estimator's max_depth).
  int max_depth = 10;
};

struct BorutaResult {
  std::vector<bool> support, support_weak;
  std::vector<std::int64_t> ranking;  // 1 confirmed, 2 weak, then the rejected by median rank
  int iterations = 0;                 // estimator fits made
};

// The tree count of a round with `n_features` undecided or confirmed
// columns, as "auto" gives it.
int boruta_tree_count(std::size_t n_features, int max_depth);

// ValueError when X has no columns.
BorutaResult boruta_fit(std::span<const double> X, std::size_t n, std::size_t p,
                        const BorutaEstimator& estimator, const BorutaParams& params);

// Benjamini-Hochberg at `alpha`: which of the p-values are rejected.
std::vector<bool> fdr_correction(std::span<const double> pvals, double alpha);

}  // namespace vennelcore::learnkit
