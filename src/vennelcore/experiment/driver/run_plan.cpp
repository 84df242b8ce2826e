/*
 * Turns the asked settings into those the run applies and wraps the model-counting rules as
 * callables. run_model_count_sources binds one run's settings into its callables at once, while
 * run_preview_sources returns callables that receive the settings with each call. Both reach the
 * tuning count through run_tuning_population_length and the final count through final_models.
 */
#include "vennelcore/experiment/driver/run_plan.h"

#include "vennelcore/evolution/search/runtime_estimate.h"
#include "vennelcore/experiment/final/counts.h"
#include "vennelcore/experiment/tuning/population.h"
#include "vennelcore/experiment/tuning/target_transform.h"

namespace vennelcore::experiment {

// The asked strategy passes through unchanged, an empty one included.
std::optional<std::string> run_strategy(const std::optional<std::string>& asked) {
  return asked;
}

std::int64_t run_ensemble_level(std::int64_t asked) {
  return asked;
}

// Changes p in place, and just these two settings. Both mappings return their input, so applying
// the plan twice gives the same as once.
void apply_run_plan(evolution::KnobParameters& p) {
  p.strategy = run_strategy(p.strategy);
  p.ensemble_level = run_ensemble_level(p.ensemble_level);
}

std::int64_t run_tuning_population_length(std::int64_t parameter_tuning_num_models, int accuracy,
                                          int time_tolerance, int interpretability,
                                          evolution::ColumnMapPtr col_dict) {
  // Members of the arguments not set below keep their defaults.
  TuningPopulationArgs a;
  a.parameter_tuning_num_models = parameter_tuning_num_models;
  a.accuracy = accuracy;
  a.time_tolerance = time_tolerance;
  a.interpretability = interpretability;
  a.col_dict = std::move(col_dict);
  return tuning_population_length(a);
}

namespace {

std::int64_t num_target_transforms() {
  return 0;
}

// `ensemble_level` as the run applies it.
std::int64_t final_models(std::int64_t ensemble_level, std::int64_t num_ensemble_folds) {
  // At level 0 no fold count is passed on: level 0 with 5 folds gives (0, none, none), level 2
  // with 5 folds gives (2, none, 5).
  return num_final_models(ensemble_level, std::nullopt,
                          ensemble_level == 0 ? std::nullopt : std::optional(num_ensemble_folds));
}

}  // namespace

evolution::ModelCountSources run_model_count_sources(std::int64_t ensemble_level,
                                                     std::int64_t num_ensemble_folds,
                                                     std::int64_t parameter_tuning_num_models, int accuracy,
                                                     int time_tolerance, int interpretability,
                                                     evolution::ColumnMapPtr col_dict) {
  // Mapped before it is captured, since final_models expects the applied level and does not map it
  // again.
  const std::int64_t level = run_ensemble_level(ensemble_level);
  return {
      .tuning_population_length =
          [=] {
            // The callables capture by value, so they stay usable after this function returns;
            // each call passes on a copy of col_dict and can be repeated.
            return run_tuning_population_length(parameter_tuning_num_models, accuracy, time_tolerance,
                                                interpretability, col_dict);
          },
      .num_target_transforms = num_target_transforms,
      .tasks_per_tuning_batch = {},
      .num_final_models = [level, num_ensemble_folds] { return final_models(level, num_ensemble_folds); }};
}

evolution::PreviewSources run_preview_sources() {
  evolution::PreviewSources s;
  s.run_plan = apply_run_plan;
  s.tuning_population_length = [](const evolution::KnobParameters& p, int accuracy, int time_tolerance,
                                   int interpretability) {
    // No column map is given here, so this count rests on the knobs and the three dials alone.
    return run_tuning_population_length(p.parameter_tuning_num_models, accuracy, time_tolerance,
                                        interpretability, nullptr);
  };
  s.num_target_transforms = [](int interpretability, bool auto_tune) {
    return target_transform_candidate_count(interpretability, auto_tune, true);
  };
  // Takes the level as it comes, so run_plan has to be applied to the knobs first.
  s.num_final_models = final_models;
  // The runtime model counts each knob setting's models with the same rules.
  s.runtime_scorer = [counting = s](const std::vector<evolution::RuntimeRow>& rows) {
    // `counting` is a copy of s taken before runtime_scorer is assigned, so it holds the rules set
    // above and an empty runtime_scorer. It also outlives the local s. A rule set after this
    // assignment would not reach it.
    return evolution::score_runtime_batch(rows, counting);
  };
  return s;
}

}  // namespace vennelcore::experiment
