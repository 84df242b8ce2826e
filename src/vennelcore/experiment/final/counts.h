#pragma once
// How many folds the final pipeline's base models are fitted on and how
// many models it trains in all. A fold set is one repetition of the split:
// a list of (training rows, validation rows) pairs.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vennelcore::experiment {

using FinalFold = std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>>;
using FinalFoldSets = std::vector<std::vector<FinalFold>>;

// The total number of folds over all repetitions (at least 1). With both
// arguments the total must equal the given count (AssertionError naming
// both).
std::int64_t num_final_folds(const std::optional<FinalFoldSets>& ensemble_folds,
                             std::optional<std::int64_t> num_ensemble_folds = std::nullopt);

// 1 at level 0; the fold count times the level at levels 1 to 4; any other
// level is a ValueError (after the fold count's own check).
std::int64_t num_final_models(std::int64_t ensemble_level, const std::optional<FinalFoldSets>& ensemble_folds,
                              std::optional<std::int64_t> num_ensemble_folds = std::nullopt);

}  // namespace vennelcore::experiment
