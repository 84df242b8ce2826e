#pragma once
// Spearman's rank correlation as SciPy's spearmanr gives it for two flat
// samples: the Pearson correlation of their average ranks (ties share the
// mean of their positions). NaN when there are fewer than two pairs, when
// either sample is constant, or when any value is NaN.
#include <span>
#include <vector>

namespace vennelcore::learnkit {

// 1-based average ranks, as scipy.stats.rankdata(method="average").
std::vector<double> average_ranks(std::span<const double> x);

double spearman(std::span<const double> x, std::span<const double> y);

}  // namespace vennelcore::learnkit
