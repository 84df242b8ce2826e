#pragma once
// The working state of one experiment run: what each phase leaves for the
// next, grouped by the phase that sets it. Every part lists its fields by
// name, for the argument record and the summaries.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/evolution/brain/feature_brain.h"
#include "vennelcore/experiment/driver/early_stopping.h"
#include "vennelcore/experiment/driver/hooks.h"
#include "vennelcore/experiment/driver/phase_timer.h"
#include "vennelcore/experiment/driver/progress_report.h"
#include "vennelcore/genes/time_params.h"
#include "vennelcore/health/hang_monitor.h"
#include "vennelcore/health/ping_process.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/records/record.h"
#include "vennelcore/system/runtime_context.h"

namespace vennelcore::experiment {

class ExperimentDirLock;

using Shape = std::pair<std::int64_t, std::int64_t>;
using NamedValues = std::vector<std::pair<std::string, Value>>;

struct SetupState {
  std::string experiment_id;
  std::string tmp_dir;
  std::string run_indicator_file;
  bool server_on = false;
  std::int64_t seed = 0;
  bool random_seed = false;
  std::optional<std::int64_t> seed_time;
  std::optional<std::string> cvd_backup;
  Value num_gpus_per_experiment_backup, num_gpus_per_model_backup;
  std::string datetime_start;
  std::chrono::system_clock::time_point start_time;
  double t_start = 0;
  std::int64_t iterations = 0;
  std::int64_t iterations_feature_evolution_planned = 0;
  bool dummy = false;
  // Whether the run goes without GPUs: the caller's truth value, switched on
  // by the data summary when no GPU is usable.
  bool disable_gpus = false;
  std::optional<std::string> githash;
  // The feature-brain directory and this run's id in its file names.
  std::string brain_dir, str_uuid;
  // The final pickles and their feature-brain twins; none when the
  // experiment id cannot name brain files.
  std::optional<evolution::BrainPaths> brain_paths;
  // A refit of a resumed experiment (feature-brain level 3, time knob 0).
  bool doing_refit = false;
  // Whether the GPU tool worked at set-up (asked only with `check_nvidia_smi_during_experiment`).
  std::optional<bool> got_nvidia_smi_start;
  // (pid, start ticks) of the descendants that existed before this run.
  std::vector<std::pair<long, std::uint64_t>> children_at_start;
  NamedValues fields() const;
};

struct DataState {
  std::string train_data_name, valid_data_name, test_data_name;
  Shape orig_train_shape{0, 0};
  std::optional<Shape> orig_valid_shape, orig_test_shape;
  std::vector<std::string> cols_to_drop;
  // The weight column: the user's, or the one the down-sampling adds.
  std::optional<std::string> weight_column;
  // The training names and types as read, before any column was dropped.
  std::vector<std::string> pre_dropped_names;
  std::vector<framekit::LType> pre_dropped_ltypes;
  // Wall-clock seconds when the cleaned training frame began to be written.
  double write_start = 0;
  // The same names sanitised.
  std::vector<std::string> pre_dropped_sanitized;
  // Sanitised name -> the user's name, for the names that changed.
  std::vector<std::pair<std::string, std::string>> sanitized_column_map;
  // Integer-typed training columns before the precision change.
  std::vector<std::string> int_cols;
  // Columns whose storage type the precision change keeps.
  std::vector<std::string> precision_exceptions;
  std::optional<std::int64_t> num_folds;
  std::int64_t min_rows = 0;
  std::optional<std::int64_t> max_rows;
  std::optional<std::vector<std::string>> labels;
  // The classes in the order of the label codes the training frame holds.
  std::vector<std::string> label_classes;
  // The same as the target check made them: the final pipeline must be
  // given this very mapping.
  std::vector<std::string> orig_label_classes;
  std::int64_t num_classes = 1;
  // Whether num_classes holds the target's count yet (a run can fail before).
  bool num_classes_known = false;
  std::optional<double> target_fraction;
  // Binary classification: 1 / target_fraction - 1.
  std::optional<double> imbalance_ratio;
  // The smallest non-zero observation weight (1 without a weight column).
  double min_child_weight = 1;
  // The caller's request, switched off for more than two classes.
  bool monotonicity_constraints = false;
  // Training rows when constant columns were first dropped.
  std::int64_t train_rows1 = 0;
  std::string score_f_name;
  bool maximize = false;
  std::vector<std::string> original_features;
  std::string train_dt_path;
  std::optional<std::string> valid_dt_path, test_dt_path;
  // The test target (a classification's as the training codes, or as the
  // labels' texts when a class is unknown) and, with a weight column, the
  // test weights: held here, the test file holds neither.
  std::optional<framekit::Column> orig_test_y, test_w;
  Shape train_dt_shape{0, 0};
  std::optional<Shape> valid_dt_shape, test_dt_shape;
  // For each row of the validation frame, its index among the rows given
  // (empty while no row has left it): refusals name a value's row by it.
  std::vector<std::int64_t> valid_source_rows;
  std::vector<std::string> ids_cols;
  // The time column of the experiment (the caller's, detected, or the
  // internal row-order column), the date format of a real one ("" for an
  // integer column), and the time-group columns (time column first).
  std::optional<std::string> time_column;
  std::optional<std::string> datetime_format;
  // The training format of each date or datetime column (none for a column
  // given up as a date) and its training span in seconds.
  std::map<std::string, std::optional<std::string>> date_format_strings;
  std::map<std::string, double> timespans;
  std::optional<std::vector<std::string>> tgc;
  // The time-series record of the lag-based recipe (its properties, period
  // encoder, horizon, gap and lag sizes); none for any other run.
  std::shared_ptr<const genes::TimeSeriesGeneInfo> tsgi;
  // Column groups ("numeric", "categorical", "date", "datetime", "text", "ids").
  Value col_dict;
  // The columns of every group of `col_dict` together, counted once the
  // model estimate is made and again after each step that drops columns;
  // none before.
  std::optional<std::int64_t> ncol_effective;
  // The training schema: one record per original feature and the target.
  std::vector<records::RecordPtr> schema;
  NamedValues fields() const;
  // The columns of one group of `col_dict`; none when the group is absent.
  std::vector<std::string> column_group(const char* key) const;
  // The frames' names of columns given in the user's spelling (the time
  // groups keep it): a sanitised name where the name was changed.
  std::vector<std::string> frame_names(const std::optional<std::vector<std::string>>& names) const;
  // The training columns read as True/False (sanitised names), whatever their type now.
  std::vector<std::string> bool_columns_as_read() const;
};

struct FoldState {
  std::int64_t num_validation_splits = 0;
  std::vector<FoldFiles> fold_files;
  // The backend tuning's copy of the first split, and the classes it holds
  // (fewer than the experiment's when a capped copy lost some).
  std::optional<FoldFiles> small_fold_files;
  std::int64_t num_classes_tuning = 1;
  std::vector<RowFold> evolve_folds;
  // The final ensemble's splits of the training rows (with validation data
  // the one split of the training rows then the validation rows); none
  // without an ensemble, and with time-ordered or lag-based splits.
  std::optional<std::vector<RowFold>> ensemble_folds;
  std::int64_t max_fold_valid_rows = 0;
  // Time-ordered splits without validation data: the final model is one
  // model, never an ensemble on random folds that would mix the times.
  bool single_final_model = false;
  NamedValues fields() const;
};

struct EvolutionState {
  bool available = false;
  std::int64_t iter_num = 0, iter_num_before_evolution = 0, iterations_evolution = 0;
  ScoreHistory best_scores, best_score_sds;
  std::vector<std::string> best_types;
  // The score tables of every progress report so far.
  PlotList plot_df;
  // The highest model count a progress report has shown (ProgressInput).
  std::int64_t models_shown = 0;
  std::optional<double> baseline_score, baseline_score_sd;
  std::int64_t total_num_models_trained = 0, total_num_models_to_train = 0, total_num_features_created = 0;
  std::int64_t models_evolution = 0;
  // Models and batches of the model and feature tuning.
  std::int64_t models_tuning = 0, iterations_tuning = 0;
  // Batches of the target-transform tuning: the model tuning plans on top of them.
  std::int64_t iterations_target_transform_tuning = 0;
  // Models the final pipeline will train, and the estimate's models of the
  // pre-pruning and evolution phases (the expected models of their timer).
  std::int64_t models_final = 0, models_fs = 0, expected_search_models = 0;
  bool stop_early = false, out_of_disk = false, should_finish = false;
  std::string message;
  std::shared_ptr<void> search_state;
  // The last iteration as the genes summary reads it.
  std::vector<GenesSummaryIndividual> summary_population;
  std::optional<std::int64_t> best_id;
  Value genes_collection;
  // Population size of the search (a resumed population may change it).
  std::int64_t num_individuals = 0;
  // The population the search starts from (imported from the feature brain,
  // or the tuned population).
  evolution::Population population;
  // The tuned tree count and the best tuned individual's gene and feature
  // counts; none until the parameter tuning found them.
  std::optional<std::int64_t> optimal_n_estimators, best_ngenes, best_nfeatures;
  evolution::GenesCollectionPtr genes;
  bool got_brain_population = false;
  // Backend, target-transform and model and feature tuning: the chosen model
  // parameters (none: the defaults), the example individual of the feature-brain matching, the
  // chosen target transform (none: the setting's), and their counts.
  Value xgb_params;
  evolution::IndividualPtr example_individual;
  TargetTransformerPtr tuned_target_transform;
  evolution::IndividualPtr tuning_best_individual;
  // The individual the parameter tuning chose (none without a tuning that
  // scored one): the search's default individual is built from it.
  evolution::IndividualPtr best_individual_tune_params;
  std::int64_t models_backend_tuning = 0, models_target_transform_tuning = 0, total_num_models_trained_tune = 0,
               total_num_features_survived = 0;
  // The latest importance files of the best individual (all empty until the first dump).
  std::array<std::string, 8> best_indiv_paths{};
  NamedValues fields() const;
};

struct FinalState {
  bool available = false;
  FinalResult result;
  // A requested vexo pipeline that could not be made, under hard_asserts:
  // the end of the experiment fails with the message.
  std::optional<std::string> soft_fail_msg;
  bool soft_fail_at_end = false;
  NamedValues fields() const;
};

struct EndState {
  bool exceptional = true;
  bool aborted = false;
  std::optional<std::string> rundriver_failure;
  std::string rundriver_failure_kind;  // the error's kind, for the usage statistics
  std::optional<std::string> rundriver_exception_str;
  std::optional<std::string> summary_path, logs_path;
  NamedValues fields() const;
};

// The whole working state; the frames and handles are not listed.
struct RundriverState {
  // The run's hold on its experiment directory; declared first, so released last.
  std::shared_ptr<const ExperimentDirLock> dir_lock;
  SetupState setup;
  DataState data;
  FoldState folds;
  EvolutionState evolution;
  FinalState final;
  EndState end;
  std::shared_ptr<logging::Logger> logger;
  std::shared_ptr<RundriverTask> task;
  std::shared_ptr<system::RundriverRuntimeContext> context;
  Timers timers = make_phase_timers();
  std::optional<framekit::Frame> train_dt, valid_dt, test_dt;
  // The health monitors and the pools their start returned (none in thread mode).
  std::unique_ptr<health::PingProcess> ping_proc, ping_server_proc;
  std::shared_ptr<pools::mppool> ping_proc_p, ping_server_proc_p;
  // The hanging-thread monitor, started only when DEBUGHANG is set.
  std::unique_ptr<health::HangMonitor> monitoring_thread;
  // The training target as read, before a classification turns it into label codes.
  std::optional<framekit::Column> orig_target;
  // A fold column's group codes (0 ... k-1 for its distinct values in
  // ascending order, rows as the training frame holds them) and its values
  // as read; the column itself is no longer in the training frame.
  std::optional<framekit::Column> fold_col, orig_fold_col_pd;
  NamedValues fields() const;
};

}  // namespace vennelcore::experiment
