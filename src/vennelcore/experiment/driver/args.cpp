#include "vennelcore/experiment/driver/args.h"

#include <algorithm>

#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/experiment/messages.h"

namespace vennelcore::experiment {

namespace {

void check_range(std::string_view name, std::int64_t v, std::int64_t lo, std::int64_t hi) {
  if (v < lo || v > hi)
    raise<ValueError>(core::pyformat(kArgOutOfRange, {Value(name), Value(lo), Value(hi), Value(v)}));
}

void check_positive(std::string_view name, const std::optional<std::int64_t>& v, std::int64_t lo) {
  if (v && *v < lo) raise<ValueError>(core::pyformat(kArgTooSmall, {Value(name), Value(lo), Value(*v)}));
}

template <class T>
Value opt(const std::optional<T>& v) {
  return v ? Value(*v) : Value();
}

Value data_value(const std::optional<DataArg>& d) {
  if (!d) return Value();
  if (const auto* p = std::get_if<std::string>(&*d)) return Value(*p);
  return Value("Frame");
}

Value text_list(const std::optional<std::vector<std::string>>& v) {
  if (!v) return Value();
  Value::List items;
  for (const auto& s : *v) items.emplace_back(s);
  return Value::list(std::move(items));
}

}  // namespace

void RundriverArgs::check() const {
  if (target.empty()) raise<ValueError>(std::string(kTargetRequired));
  if (const auto* p = std::get_if<std::string>(&train_data); p && p->empty())
    raise<ValueError>(std::string(kTrainDataRequired));
  check_range("accuracy", accuracy, 0, 10);
  check_range("time_tolerance", time_tolerance, 0, 10);
  check_range("interpretability", interpretability, 1, 10);
  check_positive("fold_reps", fold_reps, 1);
  check_positive("min_rows", min_rows, 0);
  check_positive("max_rows", max_rows, 1);
  check_positive("max_rows_feature_evolution", max_rows_feature_evolution, 1);
  check_range("num_individuals", num_individuals, 1, 1'000'000);
  check_range("iterations", iterations, 0, 1'000'000);
  check_range("ensemble_level", ensemble_level, 0, 100);
  if (seed) core::RandomState::check_seed(*seed);
  if (experiment_id) {
    if (experiment_id->empty() || experiment_id->find('/') != std::string::npos || *experiment_id == "." ||
        *experiment_id == ".." ||
        std::any_of(experiment_id->begin(), experiment_id->end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
      raise<ValueError>(core::pyformat(kBadExperimentId, Value(*experiment_id)));
  }
}

std::vector<std::pair<std::string, Value>> RundriverArgs::fields() const {
  return {
      {"task", task ? Value("Task") : Value()},
      {"experiment_id", opt(experiment_id)},
      {"train_data", data_value(std::optional<DataArg>(train_data))},
      {"valid_data", data_value(valid_data)},
      {"test_data", data_value(test_data)},
      {"target", Value(target)},
      {"classification", Value(classification)},
      {"weight_column", opt(weight_column)},
      {"fold_column", opt(fold_column)},
      {"time_column", opt(time_column)},
      {"cols_to_drop", text_list(cols_to_drop)},
      {"seed", opt(seed)},
      {"logger", logger ? Value("Logger") : Value()},
      {"monotonicity_constraints", Value(monotonicity_constraints)},
      {"score_f", score_f ? Value("function") : Value()},
      {"score_f_name", opt(score_f_name)},
      {"maximize", Value(maximize)},
      {"num_folds", opt(num_folds)},
      {"fold_reps", opt(fold_reps)},
      {"only_first_fold_model", Value(only_first_fold_model)},
      {"detect_time_series", Value(detect_time_series)},
      {"min_rows", opt(min_rows)},
      {"max_rows", opt(max_rows)},
      {"max_rows_feature_evolution", opt(max_rows_feature_evolution)},
      {"num_individuals", Value(num_individuals)},
      {"iterations", Value(iterations)},
      {"early_stopping_rounds", Value(early_stopping_rounds)},
      {"strategy", opt(strategy)},
      {"parameter_tuning_num_models", Value(parameter_tuning_num_models)},
      {"num_ensemble_folds", Value(num_ensemble_folds)},
      {"auto_tune_target_transform", Value(auto_tune_target_transform)},
      {"target_transform", target_transform ? Value(std::string(target_transform->name())) : Value()},
      {"auto_tune_backend", Value(auto_tune_backend)},
      {"dummy", Value(dummy)},
      {"disable_gpus", disable_gpus},
      {"ensemble_level", Value(ensemble_level)},
      {"make_scoring_pipeline", make_scoring_pipeline.value_or(Value())},
      {"make_vexo_pipeline", make_vexo_pipeline.value_or(Value())},
      {"run_benchmarks", Value(run_benchmarks)},
      {"accuracy", Value(accuracy)},
      {"time_tolerance", Value(time_tolerance)},
      {"interpretability", Value(interpretability)},
      {"start_time_millis", opt(start_time_millis)},
      {"folds_indx", folds_indx ? Value("list") : Value()},
      {"tmp_dir_base", opt(tmp_dir_base)},
      {"tmp_dir", opt(tmp_dir)},
      {"train_data_name", opt(train_data_name)},
      {"valid_data_name", opt(valid_data_name)},
      {"test_data_name", opt(test_data_name)},
      {"check_distribution_shift", Value(check_distribution_shift)},
      {"testing", Value(testing)},
      {"experiment_id_extension", opt(experiment_id_extension)},
      {"only_do_autotune", Value(only_do_autotune)},
      {"time_period_in_seconds", opt(time_period_in_seconds)},
      {"time_groups_columns", text_list(time_groups_columns)},
      {"num_prediction_periods", opt(num_prediction_periods)},
      {"num_gap_periods", opt(num_gap_periods)},
      {"testing_attack", Value(testing_attack)},
      {"enable_smart_imbalance_sampling", Value(enable_smart_imbalance_sampling)},
      // The overrides may carry credentials: the record names only whether they were given.
      {"config_overrides", config_overrides ? Value("<given>") : Value()},
      {"resumed_experiment_id", Value(resumed_experiment_id)},
  };
}

Value make_scoring_pipeline_of(const RundriverArgs& args) {
  return args.make_scoring_pipeline.value_or(config::load_time().make_python_scoring_pipeline);
}

Value make_vexo_pipeline_of(const RundriverArgs& args) {
  return args.make_vexo_pipeline.value_or(config::load_time().make_vexo_scoring_pipeline);
}

std::filesystem::path tmp_dir_base_of(const RundriverArgs& args) {
  return args.tmp_dir_base ? std::filesystem::path(*args.tmp_dir_base)
                           : std::filesystem::path(config::load_time().rundriver_tmp_dir_base);
}

}  // namespace vennelcore::experiment
