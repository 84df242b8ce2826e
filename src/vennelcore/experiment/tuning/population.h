#pragma once
// The tuning population: individuals that differ in model family, model
// parameters and gene and feature counts, scored against each other by the
// parameter tuning. From head to tail: the matching feature-brain
// individuals (highest mark first), the experiment's original best
// individual, the modified default individuals (last inserted first), then
// one individual per random parameter candidate in candidate order.
//
//   TuningPopulationArgs a{.parameter_tuning_num_models = 8, .param = params, ...};
//   auto n = tuning_population_length(a);   // draws nothing, changes nothing
//   auto built = make_tuning_population(a); // writes the last trial's backend into `params`

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/evolution/brain/feature_brain.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/evolution/scoring/gene_gains.h"
#include "vennelcore/genes/factories.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/transformers/base/target.h"

namespace vennelcore::experiment {

struct TuningPopulationArgs {
  // The number of random tuning individuals wanted; required unless `testing`.
  std::optional<std::int64_t> parameter_tuning_num_models{};
  // The experiment's model parameters (a dict), the base of every candidate.
  // A full build writes the last trial's `model_origin`, `booster`, `updater`
  // and `tree_method` into this very map (the caller's copy shares it).
  core::Value param = core::Value::dict();
  std::shared_ptr<transformers::TargetStep> target_transform{};
  // The seed of individual creation; drawn from the process generator when absent.
  std::optional<std::int64_t> random_state{};
  std::optional<int> accuracy{}, time_tolerance{}, interpretability{};
  std::optional<bool> maximize{};
  std::optional<std::string> score_f_name{};
  bool disable_gpus = false;
  std::optional<genes::TrainShape> train_shape{}, test_shape{}, valid_shape{};
  std::optional<double> ncol_effective{};
  std::int64_t classes = 1;
  evolution::ColumnMapPtr col_dict{};
  std::optional<std::string> target{};
  std::optional<double> imbalance_ratio{};
  std::int64_t num_validation_splits = 1;
  std::int64_t max_fold_valid_rows = 0;
  logging::LoggerArg logger{};
  std::int64_t default_factor = 1;
  std::shared_ptr<const genes::TimeSeriesGeneInfo> tsgi{};
  // Changed in place (its `ngene`, and `model_origin` "ORIG" when it has none).
  evolution::IndividualPtr best_individual_orig{};
  // Individuals the caller already holds: only their number is read.
  evolution::Population population{};
  // Two random candidates and no default individuals.
  bool testing = false;
  evolution::GenesCollectionPtr genes_collection{};
  // The feature-brain sources to match; none: no brain individuals.
  std::optional<evolution::BrainPaths> best_brain_paths_and_files{};
  std::optional<std::int64_t> ensemble_level{};
  // Handed on to every individual built (experiment_id, task, tmp_dir...).
  core::ValueMap kwargs{};
};

// How many individuals of each kind a build wants.
struct TuningPopulationSizes {
  std::int64_t size_touse = 0;           // the length-only answer
  std::int64_t size_touse_random = 0;    // random parameter candidates
  std::int64_t size_touse_defaults = 0;  // modified default individuals
  bool insert_default_individual = false;
};

struct TuningPopulation {
  evolution::Population pop;
  // As passed, or as the feature-brain matching replaced it.
  evolution::GenesCollectionPtr genes_collection;
};

// ValueError naming `parameter_tuning_num_models` when it is needed and absent.
TuningPopulationSizes tuning_population_sizes(const TuningPopulationArgs& args);

// The length-only answer, `size_touse`: no draw, no model-parameter call,
// `param` untouched. Feature-brain individuals are not counted.
std::int64_t tuning_population_length(const TuningPopulationArgs& args);

// The full build.
TuningPopulation make_tuning_population(const TuningPopulationArgs& args);

}  // namespace vennelcore::experiment
