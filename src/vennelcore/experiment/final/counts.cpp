/*
 * Turns the final pipeline's split into a fold count and then into a model count, where each
 * ensemble level trains its models on every fold.
 */
#include "vennelcore/experiment/final/counts.h"

#include <algorithm>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/final/messages.h"

namespace vennelcore::experiment {

std::int64_t num_final_folds(const std::optional<FinalFoldSets>& ensemble_folds,
                             std::optional<std::int64_t> num_ensemble_folds) {
  std::int64_t num_folds = 0;
  if (ensemble_folds) {
    for (const auto& fold : *ensemble_folds) num_folds += static_cast<std::int64_t>(fold.size());
    // Compared before the minimum of 1 applies: empty fold sets with a given count of 1 throw, as
    // 0 is not 1.
    if (num_ensemble_folds && num_folds != *num_ensemble_folds)
      throw AssertionError(pyformat(final_msg::kSanityCheck, Value(num_folds), Value(*num_ensemble_folds)));
  } else {
    num_folds = num_ensemble_folds.value_or(1);
  }
  return std::max<std::int64_t>(num_folds, 1);
}

std::int64_t num_final_models(std::int64_t ensemble_level, const std::optional<FinalFoldSets>& ensemble_folds,
                              std::optional<std::int64_t> num_ensemble_folds) {
  // Level 0 returns before the folds are looked at, so a count mismatch can't throw here. Two
  // repetitions of 3 folds at level 2 give 6 * 2 = 12 models.
  if (ensemble_level == 0) return 1;
  const std::int64_t folds = num_final_folds(ensemble_folds, num_ensemble_folds);
  if (ensemble_level < 1 || ensemble_level > 4)
    throw ValueError(pyformat(final_msg::kBadEnsembleLevel, Value(ensemble_level)));
  return folds * ensemble_level;
}

}  // namespace vennelcore::experiment
