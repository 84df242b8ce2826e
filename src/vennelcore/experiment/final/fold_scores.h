#pragma once
// Validation scores of a final model validated on its own folds (a stacked
// ensemble without validation data): each fold's validation rows are
// bootstrapped on their own; the score is the mean of the fold scores and
// its deviation the greater of the spread between folds and the mean
// bootstrap deviation, so that a model whose folds disagree does not look
// surer than it is.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/experiment/final/counts.h"
#include "vennelcore/experiment/final/report_hook.h"
#include "vennelcore/metrics/registry.h"

namespace vennelcore::experiment {

struct FoldScores {
  // Per fold, in fold order: the bootstrap mean and deviation.
  std::vector<double> scores, sds;
  // The mean of the fold scores; the population deviation of the fold
  // scores; the mean of the fold deviations; the greater of those two.
  double score = 0, fold_sd = 0, bootstrap_sd = 0, sd = 0;
  // The mean of the fold scores is the scorer's failure value.
  bool failed = false;
};

// The mean, spread and combined deviation of per-fold scores and deviations.
FoldScores combine_fold_scores(std::vector<double> scores, std::vector<double> sds);

struct FoldScoringInput {
  const framekit::NdArray* actual = nullptr;  // class codes for a classification
  const framekit::NdArray* preds = nullptr;
  const framekit::NdArray* weights = nullptr;
  const framekit::NdArray* labels_enc = nullptr;
  // Validation rows of each fold, positions of `actual`.
  const FinalFoldSets* folds = nullptr;
  std::optional<std::int64_t> accuracy;
  std::int64_t seed = 0;
  // Where the bootstrap's workers take their inputs from.
  std::string tmp_dir;
  // Called before each fold with its number, counting across fold sets from 0.
  std::function<void(std::int64_t)> before_fold;
};

// One scorer on every fold's validation rows.
FoldScores score_folds(const metrics::ScorerEntry& scorer, const FoldScoringInput& in);

// The per-fold table as text: a header of the scorer names, then one line
// per fold starting with its number; columns right-aligned, two blanks apart.
std::string fold_table_text(const FoldScoreTable& table);

}  // namespace vennelcore::experiment
