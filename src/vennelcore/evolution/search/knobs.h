#pragma once
// The three knobs of an experiment (accuracy, time, interpretability) turned
// into the sixteen settings that steer it, and default knobs chosen from the
// shape of the data. Both read the settings anew at every call and keep no
// state.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vennelcore::evolution {

using Shape = std::pair<std::int64_t, std::int64_t>;

// The sixteen settings, in the order callers take them.
struct KnobParameters {
  std::int64_t num_folds = 0;
  std::int64_t fold_reps = 0;
  bool only_first_fold_model = true;
  bool auto_tune_backend = true;
  std::int64_t parameter_tuning_num_models = 0;
  bool auto_tune_target_transform = false;
  std::int64_t ensemble_level = 0;
  std::int64_t num_ensemble_folds = 0;
  std::int64_t num_individuals = 0;
  std::int64_t max_rows = 0;
  std::optional<std::int64_t> max_rows_feature_evolution;  // none: no cap (time-series recipe)
  std::optional<std::string> strategy;                     // "FS" or none
  std::int64_t iterations = 0;
  bool monotonicity_constraints = false;
  std::int64_t early_stopping_rounds = 0;
  bool check_distribution_shift = false;

  bool operator==(const KnobParameters&) const = default;
};

KnobParameters knobs_to_parameters(int accuracy, int time_tolerance, int interpretability,
                                   std::int64_t total_gpus, bool disable_gpus, Shape train_shape,
                                   std::optional<Shape> valid_shape = {},
                                   std::optional<bool> time_series = {});

// The population scaled so that the models of one iteration
// (`models_per_iteration`) fill whole GPU waves of total_gpus / gpus_per_model
// models; unchanged when not even one model fits the GPUs.
std::int64_t gpu_rounded_individuals(std::int64_t num_individuals, std::int64_t models_per_iteration,
                                     std::int64_t total_gpus, std::int64_t gpus_per_model);

// ["max_depth", depth + amount] when the depth is positive, else
// ["max_leaves", trunc(leaves * 2^amount)].
std::pair<std::string, std::int64_t> bump(std::int64_t max_depth, std::int64_t max_leaves, int amount = 1);

// Accuracy, time, interpretability, in this order.
struct KnobTriple {
  int accuracy = 0;
  int time_tolerance = 0;
  int interpretability = 0;

  bool operator==(const KnobTriple&) const = default;
};

// ZeroDivisionError for a column count of 0.
KnobTriple get_default_knobs(std::int64_t num_rows, std::int64_t num_cols, std::int64_t num_classes,
                             std::optional<double> class_freq, bool time_series = false);

}  // namespace vennelcore::evolution
