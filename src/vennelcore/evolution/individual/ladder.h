#pragma once
// The holdout ladder of one holdout set: the first valid score is recorded;
// a later one replaces it only when it differs by more than twice the
// standard error of the paired differences of bootstrapped scores of the
// recorded and the new predictions. The ladder does not know the scorer's
// direction, so a change either way counts.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/metrics/resampled_auc.h"
#include "vennelcore/metrics/scorer.h"

namespace vennelcore::evolution {

class BootstrappedLadder {
 public:
  BootstrappedLadder() = default;  // for loading
  // `labels` are class labels, held as their codes among the sorted
  // distinct labels; `holdout_set` is copied, `sample_weight` held as given.
  BootstrappedLadder(metrics::ScorerFn scorer, const framekit::NdArray& holdout_set, std::int64_t iters = 100,
                     const std::optional<framekit::NdArray>& labels = std::nullopt,
                     std::optional<framekit::NdArray> sample_weight = std::nullopt,
                     std::optional<std::string> tmp_dir = std::nullopt, std::int64_t sample_size = 100000,
                     std::int64_t parent_max_workers = 1);

  // The recorded score after this call, NaN when the new score is missing.
  // Draws the bootstrap seeds from `rnd` only when a score is compared.
  double score(const framekit::NdArray& predictions, core::RandomState& rnd);
  // `score` in two steps, so that several ladders can compare side by side
  // while drawing from one random state in their own order: `begin_score`
  // scores the predictions and draws what the comparison needs,
  // `finish_score` compares and records; `score` is the two in turn.
  // How the bootstrap samples of a comparison are split between tasks,
  // and their seeds.
  struct SamplePlan {
    std::int64_t num_tasks = 1, per_task = 1;
    bool in_caller = true;
    std::vector<std::int64_t> seeds;
  };
  struct PendingScore {
    double new_score = 0;
    std::optional<SamplePlan> comparison;  // none: nothing to compare
  };
  PendingScore begin_score(const framekit::NdArray& predictions, core::RandomState& rnd);
  double finish_score(const framekit::NdArray& predictions, const PendingScore& pending);
  // Paired scores of the recorded and the new predictions on `iters`
  // bootstrap samples (iters raised to a multiple of the task count); one
  // seed per sample drawn from `rnd`.
  std::pair<std::vector<double>, std::vector<double>> bootstrapped_scores(
      const framekit::NdArray& predictions, core::RandomState& rnd);

  metrics::ScorerFn scorer = nullptr;
  framekit::NdArray actual_values_holdout_set;
  std::optional<framekit::NdArray> sample_weight;
  std::int64_t nobservations = 0;
  std::int64_t iters = 100;
  std::optional<framekit::NdArray> predictions;
  double empirical_loss = std::numeric_limits<double>::infinity();
  std::optional<framekit::NdArray> labels;  // int64 codes
  std::optional<std::string> tmp_dir;
  std::int64_t sample_size = 100000;
  std::int64_t parent_max_workers = 1;

 private:
  SamplePlan plan_samples(const framekit::NdArray& predictions, core::RandomState& rnd);
  std::pair<std::vector<double>, std::vector<double>> score_planned(const framekit::NdArray& predictions,
                                                                    const SamplePlan& plan);
};

// (iteration index, score of the recorded predictions, score of the new).
using SampleScore = std::tuple<std::int64_t, double, double>;

struct SampleInputs {
  metrics::ScorerFn scorer = nullptr;
  const framekit::NdArray* actuals = nullptr;
  const framekit::NdArray* self_preds = nullptr;
  const framekit::NdArray* preds = nullptr;
  const framekit::NdArray* weights = nullptr;  // none: no weights
  const framekit::NdArray* labels = nullptr;
  std::optional<std::int64_t> sample_size;  // none: the actuals' row count
  // When the scorer is the ROC area without weights: the areas of both
  // prediction sets from one sort each (none: the scorer on the drawn rows).
  const metrics::ResampledRocAuc* fast_self = nullptr;
  const metrics::ResampledRocAuc* fast_preds = nullptr;
};

// Scores iterations start..end-1, the seed of iteration i at seeds[i-start].
std::vector<SampleScore> score_samples(std::int64_t start, std::int64_t end,
                                       const std::vector<std::int64_t>& seeds, std::int64_t nobs,
                                       const SampleInputs& in);
// Puts each triple's pair into the slot of its iteration.
void insert_result(std::vector<std::optional<std::pair<double, double>>>& out,
                   const std::vector<SampleScore>& res);

// (iteration count, sample-size factor) for a bootstrap at `accuracy` of
// `nrows` rows. TypeError when the accuracy is none.
std::pair<std::int64_t, double> get_bootstrap_iters_sample_size_factor(std::optional<std::int64_t> accuracy,
                                                                       std::int64_t nrows);

// The rows of `a` at `positions` (a flat array stays flat).
framekit::NdArray take_rows(const framekit::NdArray& a, const std::vector<std::int64_t>& positions);

}  // namespace vennelcore::evolution
