/*
 * Turns the three knobs and the data's shapes into a PreviewPlan. The knobs first become settings,
 * which the run's hook may then change in place; the splits, the final models and the per-phase
 * counts are read from those changed settings, so the hook has to come first. The model families
 * come by a separate path, from parameters built directly from the knobs and shapes.
 */
#include "vennelcore/evolution/search/preview_plan.h"

#include <algorithm>

#include "vennelcore/models/base/booster_list.h"
#include "vennelcore/models/params/defaults.h"

namespace vennelcore::evolution {

PreviewPlan preview_plan(const logging::LoggerArg& logger, Shape train_shape, std::optional<Shape> valid_shape,
                         std::int64_t target_nclasses, bool is_time_series, bool enable_gpus, int accuracy,
                         int time_tolerance, int interpretability, std::int64_t sys_gpu,
                         const PreviewSources& sources) {
  const bool have_gpu = enable_gpus && sys_gpu > 0;
  PreviewPlan plan;
  // A reference into the returned plan, so the assignment below and whatever run_plan changes land
  // in plan.settings without a copy back.
  KnobParameters& p = plan.settings;
  p = knobs_to_parameters(accuracy, time_tolerance, interpretability, sys_gpu, !have_gpu, train_shape,
                          valid_shape, is_time_series);
  if (sources.run_plan) sources.run_plan(p);
  const Value params = models::get_params_any({.logger = logger,
                                               .num_classes = target_nclasses,
                                               .seed = 1234,
                                               .disable_gpus = !enable_gpus,
                                               .accuracy = accuracy,
                                               .time_tolerance = time_tolerance,
                                               .interpretability = interpretability,
                                               .train_shape = train_shape,
                                               .valid_shape = valid_shape});
  // Each individual trains one model per split. Time-based splits are never
  // repeated: the fold repeats count for cross-validation only.
  plan.num_validation_splits =
      (p.only_first_fold_model ? 1 : p.num_folds) * (is_time_series ? 1 : p.fold_reps);
  ModelCountInputs in;
  in.logger = logger;
  in.auto_tune_target_transform = p.auto_tune_target_transform;
  in.parameter_tuning_num_models = p.parameter_tuning_num_models;
  in.num_individuals = p.num_individuals;
  in.iterations = p.iterations;
  in.num_classes = target_nclasses;
  in.accuracy = accuracy;
  in.time_tolerance = time_tolerance;
  in.interpretability = interpretability;
  in.disable_gpus = !enable_gpus;
  in.strategy = p.strategy;
  // With 3 folds and 2 repeats this is 6, for a time series 3, and with only_first_fold_model and
  // 2 repeats 2.
  in.num_validation_splits = plan.num_validation_splits;
  in.have_num_or_categorical = true;
  // These callbacks capture locals and `sources` by reference, so `in` must not outlive this call.
  in.sources.tuning_population_length = [&] {
    return sources.tuning_population_length
               ? sources.tuning_population_length(p, accuracy, time_tolerance, interpretability)
               : p.parameter_tuning_num_models;
  };
  in.sources.num_target_transforms = [&] {
    return sources.num_target_transforms
               ? sources.num_target_transforms(interpretability, p.auto_tune_target_transform)
               : std::int64_t{0};
  };
  // Set before the estimate below, whose callback reads it. Without a source, level 0 gives one
  // model, and level 2 with 3 folds gives 6.
  plan.num_final_models = sources.num_final_models
                              ? sources.num_final_models(p.ensemble_level, p.num_ensemble_folds)
                              : (p.ensemble_level == 0 ? std::int64_t{1} : p.num_ensemble_folds * p.ensemble_level);
  in.sources.num_final_models = [&] { return plan.num_final_models; };
  plan.counts = estimate_total_num_models(in);
  plan.boosters = models::get_booster_updater_list(params, accuracy, time_tolerance, interpretability,
                                                   train_shape, std::nullopt, valid_shape)
                      .boosters;
  return plan;
}

}  // namespace vennelcore::evolution
