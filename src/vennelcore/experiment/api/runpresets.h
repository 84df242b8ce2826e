#pragma once
// The simple experiment API: one call runs a whole experiment from training
// data, a target and (optionally) the three knobs. It settles the
// experiment's id, directory and logger, applies the caller's setting
// overrides, chooses the knobs the caller leaves out from the training data,
// turns the knobs into the experiment's parameters, runs the driver, and at
// the end ends the processes the experiment left running.
//
//   RunpresetsArgs a{.task = nullptr, .experiment_id = "exp1", .train_data = "train.csv",
//                    .target = "y", .classification = true};
//   RundriverReturn r = do_runpresets_api(std::move(a));

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/experiment/driver/args.h"
#include "vennelcore/experiment/driver/result.h"

namespace vennelcore::experiment {

// A seed argument: none, an integer, or a truth value (true: the setting
// `seed`; false: none).
using SeedArg = std::variant<std::monostate, std::int64_t, bool>;

// Benchmark mode: this many individuals and this seed.
struct BenchmarkSettings {
  std::int64_t num_individuals = 16;
  SeedArg seed = std::int64_t{42};
};

// The call's arguments in their order; the first five are required.
struct RunpresetsArgs {
  std::shared_ptr<RundriverTask> task;
  std::optional<std::string> experiment_id;
  DataArg train_data;
  std::string target;
  bool classification = false;
  std::optional<DataArg> valid_data = {};
  std::optional<DataArg> test_data = {};
  std::optional<std::string> weight_column = {};
  std::optional<std::string> fold_column = {};
  std::optional<std::string> time_column = {};
  bool detect_time_series = false;
  std::optional<std::vector<std::string>> cols_to_group_by = {};  // accepted, not used
  std::optional<std::vector<std::string>> cols_to_drop = {};
  SeedArg seed = {};
  std::optional<bool> disable_gpus = {};
  std::shared_ptr<logging::Logger> logger = {};
  metrics::ScorerFn score_f = nullptr;
  std::optional<std::string> score_f_name = {};
  bool maximize = false;
  std::optional<std::int64_t> accuracy = {};
  std::optional<std::int64_t> time_tolerance = {};
  std::optional<std::int64_t> interpretability = {};
  std::optional<std::vector<std::string>> time_groups_columns = {};
  // A number as the caller gave it: an integer stays one in the run's reports.
  std::optional<Value> time_period_in_seconds = {};
  std::optional<std::int64_t> num_prediction_periods = {};
  std::optional<std::int64_t> num_gap_periods = {};
  std::optional<std::string> train_data_name = {};
  std::optional<std::string> valid_data_name = {};
  std::optional<std::string> test_data_name = {};
  std::optional<std::string> config_overrides = {};
  std::string resumed_experiment_id = {};
  bool dummy = false;
  std::optional<std::string> strategy = {};
  std::optional<std::int64_t> total_gpus = {};
  std::optional<std::int64_t> parameter_tuning_num_models = {};  // the knobs' value always wins
  std::optional<bool> run_benchmarks =
      {};  // none: the setting `enable_benchmark_each_experiment` at start-up (config::load_time())
  bool testing = false;
  std::optional<std::int64_t> testing_iterations = {};
  bool testing_attack = false;
  std::optional<std::int64_t> min_rows = {};
  std::optional<std::int64_t> max_rows = {};
  std::optional<std::int64_t> max_rows_feature_evolution = {};
  std::optional<std::string> tmp_dir = {};
  bool only_do_autotune = false;
  std::optional<BenchmarkSettings> benchmark_settings = {};
  std::optional<bool> make_scoring_pipeline = {};
  std::optional<bool> make_vexo_pipeline = {};
  // false: the run skips its distribution-shift check whatever the knobs say.
  bool check_distribution_shift = true;
};

// Runs the experiment. A failure after the knob presets is reported to the
// task (`failed` with "key" and "error"), logged, and raised again; the
// processes this call started are ended whichever way it ends.
RundriverReturn do_runpresets_api(RunpresetsArgs args);

}  // namespace vennelcore::experiment
