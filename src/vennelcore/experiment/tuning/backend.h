#pragma once
// The experiment's modelling backend: model family, tree method or growth
// policy, CPU or GPU. The candidates the knobs, data sizes and GPU setting
// allow are tried in their order of preference, each by scoring one cheap
// trial individual on the small tuning folds; the first whose trial scores
// a finite number wins.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/experiment/tuning/population_scorer.h"
#include "vennelcore/genes/factories.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/transformers/base/target.h"

namespace vennelcore::experiment {

struct BackendTuningArgs {
  core::Value context{};  // the run-time context record, for the scorer
  std::string experiment_id{};
  std::vector<std::int64_t> shape{};  // the training frame's (rows, columns)
  std::optional<std::string> target{}, weight_column{};
  core::Value monotonicity_constraints = false;
  evolution::ColumnMapPtr col_dict{};
  std::int64_t num_classes = 1;  // of the tuning data
  std::int64_t seed = 1234;
  logging::LoggerArg logger{};
  bool disable_gpus = false;
  std::string score_f{};  // the scorer's key
  std::optional<std::string> score_f_name{};
  core::Value labels{};
  std::shared_ptr<transformers::TargetStep> target_transform{};
  std::optional<int> accuracy{}, time_tolerance{}, interpretability{};
  core::Value min_child_weight = 1.0;
  std::optional<genes::TrainShape> train_shape{}, test_shape{}, valid_shape{};
  std::int64_t num_validation_splits = 1;  // of the tuning data
  std::shared_ptr<const genes::TimeSeriesGeneInfo> tsgi{};
  std::int64_t ensemble_level = 0;
  // experiment_id, tmp_dir and the like: handed to the population builder
  // and the scorer.
  core::ValueMap kwargs{};
  std::function<bool()> task_aborted{};
};

// One candidate: its label, its full parameter map and the overrides the
// trial writes into that map.
struct BackendCandidate {
  std::string name;
  core::Value param;
  core::Value update_param;
};

struct BackendChoice {
  // The chosen candidate's own map, overrides written in, trial settings not.
  core::Value best_param;
  std::int64_t models_trained = 0;
  std::int64_t features_survived = 0;
  double best_score = 0;
  // The chosen trial individual, its parameters replaced by copies of best_param.
  evolution::IndividualPtr best_individual;
};

// The candidates in order of preference; AssertionError "No candidates for
// back end tuning" (with what excluded each family) when none is left.
std::vector<BackendCandidate> backend_candidates(const BackendTuningArgs& args);

// The trial parameter map of a candidate: two trees and early stopping after
// two rounds (LightGBM also one row per leaf and per bin), or a tenth of an
// epoch for the network family.
core::Value backend_trial_params(const core::Value& param);

// Tries the candidates one after another and answers the first that scores.
BackendChoice autotune_backend(const BackendTuningArgs& args, PopulationScorer& scorer);

}  // namespace vennelcore::experiment
