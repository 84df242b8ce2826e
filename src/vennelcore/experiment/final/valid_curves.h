#pragma once
// The curves of the final pipeline's holdout predictions. When the holdout
// is the stacked ensemble's out-of-fold predictions over all training rows,
// each curve is computed on every fold's validation rows and the folds are
// averaged; otherwise each is computed once on the whole holdout.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/experiment/final/counts.h"
#include "vennelcore/experiment/final/scores.h"

namespace vennelcore::experiment {

struct ValidCurvesInput {
  bool classification = false;
  const framekit::NdArray* actual = nullptr;  // class codes for classification
  const framekit::NdArray* preds = nullptr;
  const framekit::NdArray* weights = nullptr;
  const framekit::NdArray* labels_enc = nullptr;
  const std::vector<std::string>* labels = nullptr;
  std::int64_t seed = 0;
  // The folds whose validation rows are positions of `actual`; none: the
  // whole holdout at once.
  const FinalFoldSets* per_fold = nullptr;
  // Each stage's text, for the process title.
  std::function<void(std::string_view)> stage;
  // A progress message; classification only.
  std::function<void(const std::string&)> progress;
};

// The per-fold path runs for a stacked ensemble without separate validation data.
bool per_fold_validation(std::int64_t ensemble_level, bool has_valid_shape);

// The validation curves and the F1-optimal threshold (0.5 for regression;
// on the per-fold path the mean of the folds' thresholds).
Curves validation_curves(const ValidCurvesInput& in);

}  // namespace vennelcore::experiment
