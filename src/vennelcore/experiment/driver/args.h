#pragma once
// The arguments of one experiment run, typed, with their defaults, checked
// once before anything runs.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/experiment/driver/hooks.h"
#include "vennelcore/experiment/target/transform.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/metrics/scorer.h"

namespace vennelcore::experiment {

class RundriverTask;
class ExperimentDirLock;

// A data-file path or a frame already in memory.
using DataArg = std::variant<std::string, framekit::Frame>;

struct RundriverArgs {
  // Required.
  std::shared_ptr<RundriverTask> task;  // none: the null task
  std::optional<std::string> experiment_id;
  DataArg train_data;
  std::optional<DataArg> valid_data;
  std::optional<DataArg> test_data;
  std::string target;
  bool classification = false;
  // Optional, in the entry's order.
  std::optional<std::string> weight_column;
  std::optional<std::string> fold_column;
  std::optional<std::string> time_column;
  std::optional<std::vector<std::string>> cols_to_drop;
  std::optional<std::int64_t> seed;  // none: a random seed
  std::shared_ptr<logging::Logger> logger;
  bool monotonicity_constraints = false;
  metrics::ScorerFn score_f = nullptr;
  std::optional<std::string> score_f_name;
  bool maximize = false;
  std::optional<std::int64_t> num_folds = 3;
  std::optional<std::int64_t> fold_reps;
  bool only_first_fold_model = true;
  bool detect_time_series = false;
  std::optional<std::int64_t> min_rows;
  std::optional<std::int64_t> max_rows;
  std::optional<std::int64_t> max_rows_feature_evolution;
  std::int64_t num_individuals = 4;
  std::int64_t iterations = 50;
  std::int64_t early_stopping_rounds = 10;
  std::optional<std::string> strategy;
  std::int64_t parameter_tuning_num_models = 0;
  std::int64_t num_ensemble_folds = 4;
  bool auto_tune_target_transform = false;
  TargetTransformerPtr target_transform;
  bool auto_tune_backend = true;
  bool dummy = false;
  // Any truth value; none or a false value lets the run use GPUs.
  Value disable_gpus;
  std::int64_t ensemble_level = 0;
  // none: the setting `make_python_scoring_pipeline` / `make_vexo_scoring_pipeline`
  // at start-up (make_scoring_pipeline_of, make_vexo_pipeline_of).
  std::optional<Value> make_scoring_pipeline;
  std::optional<Value> make_vexo_pipeline;
  bool run_benchmarks = false;
  std::int64_t accuracy = 5;
  std::int64_t time_tolerance = 5;
  std::int64_t interpretability = 5;
  std::optional<std::int64_t> start_time_millis;
  std::optional<std::vector<std::vector<RowFold>>> folds_indx;
  std::optional<std::string> tmp_dir_base;  // none: tmp_dir_base_of
  std::optional<std::string> tmp_dir;
  std::optional<std::string> train_data_name;
  std::optional<std::string> valid_data_name;
  std::optional<std::string> test_data_name;
  bool check_distribution_shift = true;
  bool testing = false;
  std::optional<std::string> experiment_id_extension;
  bool only_do_autotune = false;
  // A number as the caller gave it (an integer or a float).
  std::optional<Value> time_period_in_seconds;
  std::optional<std::vector<std::string>> time_groups_columns;
  std::optional<std::int64_t> num_prediction_periods;
  std::optional<std::int64_t> num_gap_periods;
  bool testing_attack = false;
  bool enable_smart_imbalance_sampling = true;
  std::optional<std::string> config_overrides;
  std::string resumed_experiment_id;
  // The caller's hold on the experiment directory, when the caller made the
  // directory and took it first: the run keeps that hold rather than taking
  // the directory a second time. Not an argument of the record.
  std::shared_ptr<const ExperimentDirLock> dir_lock;

  // TypeError / ValueError naming the argument for a value out of its range
  // (a seed the generators cannot take among them).
  void check() const;
  // The arguments by name, in their order, as the argument record shows them.
  std::vector<std::pair<std::string, Value>> fields() const;
};

// The three arguments whose defaults are fixed at start-up: the caller's
// value, else the value of that moment (config::load_time()), which a later
// change of the settings or of the working directory does not reach. The
// pipeline flags come as the settings held them, uninterpreted; the base is
// the data directory joined onto the working directory of start-up.
Value make_scoring_pipeline_of(const RundriverArgs& args);
Value make_vexo_pipeline_of(const RundriverArgs& args);
std::filesystem::path tmp_dir_base_of(const RundriverArgs& args);

}  // namespace vennelcore::experiment
