#pragma once
// The target transform of a regression: one trial individual per candidate
// transform, scored as one tuning population; the plain best score wins and
// the leaderboard goes to the log, a text file and its JSON twin.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/evolution/scoring/args.h"
#include "vennelcore/experiment/target/transform.h"
#include "vennelcore/experiment/tuning/population_scorer.h"
#include "vennelcore/genes/factories.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

// What a tuning population's scoring is given besides the population.
struct TuningScoreRequest {
  core::Value context{};
  core::Value param = core::Value::dict();
  std::vector<std::int64_t> shape{};
  std::optional<std::string> target{}, weight_column{};
  std::optional<std::int64_t> random_state{};
  logging::LoggerArg logger{};
  bool maximize = false;
  std::int64_t num_validation_splits = 1;
  std::string score_f{};
  std::optional<std::string> score_f_name{};
  core::Value labels{};
  evolution::GenesCollectionPtr genes_collection{};
  bool disable_gpus = false;
  std::optional<int> accuracy{}, time_tolerance{}, interpretability{};
  std::optional<genes::TrainShape> train_shape{};
  std::string report_type{};
  std::int64_t default_factor = 1;
  std::shared_ptr<const genes::TimeSeriesGeneInfo> tsgi{};
  std::int64_t iter_num = 0, iterations = 0;
  core::ValueMap kwargs{};
  std::function<bool()> task_aborted{};
};

struct TuningScoreResult {
  evolution::Population pop;
  std::int64_t models_trained = 0;
  // Position -> "PASSED" or "FAILED" for the batches that ran.
  std::map<std::size_t, std::string> job_status;
  std::int64_t iter_num = 0, iterations = 0;
  evolution::GenesCollectionPtr genes_collection;
};

using TuningPopulationScoreFn =
    std::function<TuningScoreResult(evolution::Population pop, const TuningScoreRequest& request)>;

// The whole population in one scoring pass: "PASSED" for every position when
// the pass returns, "FAILED" when it raises (an error that ends the run with
// `hard_asserts` on); one iteration.
TuningPopulationScoreFn score_in_one_batch(PopulationScorerPtr scorer);

struct TargetTransformTuningArgs {
  bool auto_tune_target_transform = true;
  core::Value context{};
  // The experiment's model parameters: a tree booster's positive learning
  // rate is replaced by `min_learning_rate` in this very map.
  core::Value param = core::Value::dict();
  std::vector<std::int64_t> shape{};
  std::optional<std::string> target{}, weight_column{};
  evolution::ColumnMapPtr col_dict{};
  std::int64_t classes = 1;
  // Drawn from the process generator when absent (also for a classification).
  std::optional<std::int64_t> random_state{};
  logging::LoggerArg logger{};
  bool maximize = false;
  std::int64_t num_validation_splits = 1;
  std::int64_t max_fold_valid_rows = 0;
  std::string score_f{};
  std::optional<std::string> score_f_name{};
  core::Value labels{};
  evolution::GenesCollectionPtr genes_collection{};
  std::optional<bool> disable_gpus{};
  std::optional<int> accuracy{}, time_tolerance{}, interpretability{};
  std::optional<genes::TrainShape> train_shape{}, test_shape{}, valid_shape{};
  std::shared_ptr<const genes::TimeSeriesGeneInfo> tsgi{};
  // Scored beside the candidates, at job order 0.
  evolution::IndividualPtr best_individual_orig{};
  // "…/target_transform_tuning_leaderboard.txt"; its ".json" twin lies beside it.
  std::string leaderboard_file{};
  std::int64_t iter_num = 0, iterations = 0;
  core::ValueMap kwargs{};
  std::function<bool()> task_aborted{};
};

struct TargetTransformChoice {
  // A new, unfitted transform of the winner's kind; null when no trial scored
  // (the experiment keeps the transform it had).
  TargetTransformerPtr target_transformer;
  std::int64_t models_trained = 0;
  std::int64_t features_survived_num = 0;
  evolution::GenesCollectionPtr genes_collection;
  evolution::IndividualPtr best_individual;
  std::int64_t iter_num = 0, iterations = 0;
  bool tuned() const { return target_transformer != nullptr; }
};

// None for a classification target (`classes` above 1).
std::optional<TargetTransformChoice> tune_target_transform(const TargetTransformTuningArgs& args,
                                                           const TuningPopulationScoreFn& score);

// How many trial individuals the tuning scores for these knobs (the run's
// model-count estimate and the preview).
std::int64_t target_transform_candidate_count(std::optional<int> interpretability,
                                              bool auto_tune_target_transform, bool disable_gpus);

// The class name of an individual's target step ("" when it has none).
std::string trial_transformer_name(const evolution::Individual& ind);

}  // namespace vennelcore::experiment
