#pragma once
// How many models each phase of an experiment trains: the estimate before the
// search (logged, and used for progress) and the report when it ends. Both
// name the six phases with the same texts, in the same order.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vennelcore/logging/helpers.h"

namespace vennelcore::evolution {

inline constexpr std::array<std::string_view, 6> kExperimentPhases = {
    "Backend tuning",      "Target transform tuning", "Model and feature tuning",
    "Feature pre-pruning", "Feature evolution",       "Final pipeline"};

// The counts the estimate asks of the phases' own counting rules, which live
// in higher layers (the tuning population, the target-transform candidates,
// the final pipeline); each is called once, in the estimate's order. An empty
// `tasks_per_tuning_batch` uses the host's worker-count rule.
struct ModelCountSources {
  std::function<std::int64_t()> tuning_population_length;  // N
  std::function<std::int64_t()> num_target_transforms;     // L
  std::function<std::int64_t()> tasks_per_tuning_batch;    // B
  std::function<std::int64_t()> num_final_models;
};

struct ModelCountInputs {
  logging::LoggerArg logger;
  std::int64_t total_num_models_trained1 = 0;  // backend tuning
  bool auto_tune_target_transform = false;
  std::int64_t parameter_tuning_num_models = 0;
  std::int64_t num_individuals = 0;
  std::int64_t iterations = 0;
  std::int64_t num_classes = 1;
  int accuracy = 0;
  int time_tolerance = 0;
  int interpretability = 0;
  bool disable_gpus = true;
  std::optional<std::string> strategy;
  std::int64_t num_validation_splits = 1;
  bool have_num_or_categorical = true;
  ModelCountSources sources;
};

struct ModelCountEstimate {
  std::int64_t total_num_models_to_train = 0;
  std::string msg;                                                          // eleven lines
  std::vector<std::pair<std::string, std::int64_t>> total_num_models_dict;  // the six phases, in order
  std::int64_t max_iterations_estimate = 0;
};

ModelCountEstimate estimate_total_num_models(const ModelCountInputs& in);

// Logs the models trained per phase, features created and iterations (twelve
// info entries with a logger; only the leading empty line without one).
void report_models_trained(const logging::LoggerArg& logger, double models_backend,
                           double models_targettransform, double models_tuning, double models_fs,
                           double models_evolution, double models_final, double total_num_features_created,
                           double iterations_tuning, double iterations_evolution);

}  // namespace vennelcore::evolution
