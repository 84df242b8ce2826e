#include "vennelcore/experiment/api/runpresets.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "framekit/ops/groupby.h"
#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/config/presets.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/version.h"
#include "vennelcore/evolution/search/knobs.h"
#include "vennelcore/experiment/api/messages.h"
#include "vennelcore/experiment/driver/rundriver.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/driver/usage_hooks.h"
#include "vennelcore/experiment/outputs/dir_lock.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/experiment/outputs/status_files.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/host/utils.h"
#include "vennelcore/logging/config_link.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/process/handle.h"
#include "vennelcore/storage/frame_helpers.h"
#include "vennelcore/storage/import_input.h"
#include "vennelcore/storage/messages.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::experiment {

namespace {

std::optional<std::int64_t> int_of(const Value& v) {
  if (v.is_null()) return std::nullopt;
  return v.as_int();
}
template <class T>
Value opt_value(const std::optional<T>& v) {
  return v ? Value(*v) : Value::none();
}
Value names_value(const std::optional<std::vector<std::string>>& names) {
  if (!names) return Value::none();
  Value::List out;
  for (const auto& n : *names) out.emplace_back(n);
  return Value(std::move(out));
}

// The default of `run_benchmarks`: the setting as it stood at start-up;
// later changes, the call's own overrides included, leave it.
bool default_run_benchmarks() {
  return config::load_time().enable_benchmark_each_experiment;
}

// The start event: the usage statistics' report of the experiment's main
// settings when a provider is installed; the start time either way.
std::int64_t track_rundriver_start(const UsageStart& start) {
  if (const auto& track = usage_hooks().track_start) return track(start);
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The processes below this one as they stand now, by identity.
using ProcessKey = std::pair<long, std::uint64_t>;
std::set<ProcessKey> descendants_now() {
  std::set<ProcessKey> out;
  try {
    for (const auto& p : process::Process::self().children(true)) out.insert({p.pid(), p.start_ticks()});
  } catch (const std::exception&) {
    // An unreadable process table leaves nothing to spare.
  }
  return out;
}

// Ends (SIGTERM, then SIGKILL at once, without waiting) every descendant
// that was not there when the call began, nor descends from one that was:
// processes the caller keeps (pools, servers) survive the call.
void end_processes_started_since(const std::set<ProcessKey>& before) {
  std::vector<process::Process> now;
  try {
    now = process::Process::self().children(true);
  } catch (const std::exception&) {
    return;
  }
  std::set<long> spared;
  for (const auto& p : now) {
    if (before.count({p.pid(), p.start_ticks()}) || spared.count(p.ppid())) {
      spared.insert(p.pid());
      continue;
    }
    try {
      p.terminate();
    } catch (const std::exception&) {
    }
    try {
      p.kill();
    } catch (const std::exception&) {
    }
  }
}

// A pipe gives its bytes once, and an experiment reads its data more than
// once (the knob defaults, then the driver): the second read would wait for
// a writer for ever.
void refuse_pipe(const std::string& path, std::string_view data_name) {
  if (storage::classify_path(path) == storage::PathKind::stream)
    throw ValueError(fmt::format(fmt::runtime(storage::storage_messages::kDataIsPipe), data_name, path));
}

// What the phases hand on to each other.
struct Call {
  RunpresetsArgs a;
  std::optional<std::string> experiment_id_extension;
  std::shared_ptr<logging::Logger> logger;
  bool time_series = false;
  std::optional<evolution::Shape> train_shape, valid_shape;
  std::int64_t accuracy = 0, time_tolerance = 0, interpretability = 0;
  std::int64_t start_time_millis = 0;
  std::int64_t total_gpus = 0;
  evolution::KnobParameters knobs;
  std::optional<std::int64_t> myseed;

  // Whether this call made (or chose) the experiment directory, and whether
  // the driver, which writes the directory's status from then on, was reached.
  bool own_dir = false;
  bool in_driver = false;
  // This call's hold on the experiment directory, handed on to the driver.
  std::shared_ptr<const ExperimentDirLock> dir_lock;

  const std::optional<std::string>& id() const { return a.experiment_id; }
  void stage(std::string_view s) const { system::set_proctitle_in_parent(a.experiment_id, s); }
};

// A run that made its directory but failed before the driver took over
// leaves "FAILED" with the reason, not a directory without a status.
void record_failure_before_driver(const std::string& tmp_dir, const std::exception& e) {
  std::string tb = "Traceback (most recent call last):\n";
  if (const auto* err = dynamic_cast<const Error*>(&e)) tb += err->stack_text();
  if (tb.back() != '\n') tb += '\n';
  tb += traceback_line_of(e) + "\n";
  try {
    write_status(tmp_dir, files::kFailed, tb);
  } catch (const std::exception&) {
    // The caller still receives the error itself.
  }
}

bool has_status(const std::string& tmp_dir) {
  std::error_code ec;
  for (const std::string_view name : {files::kStarted, files::kFinished, files::kFailed})
    if (std::filesystem::exists(files::in_dir(tmp_dir, name), ec)) return true;
  return false;
}

// Set-up: the id and its test suffix, the title, the directory, the logger,
// the caller's setting overrides, the pipeline switches, the time-series flag.
void set_up(Call& c) {
  RunpresetsArgs& a = c.a;
  if (a.tmp_dir) {
    c.experiment_id_extension = "";
  } else if (a.testing) {
    c.experiment_id_extension = host::make_funny_name();
    if (!a.experiment_id) throw TypeError(std::string(kIdIsNoneInTestMode));
    a.experiment_id = *a.experiment_id + "_" + *c.experiment_id_extension;
  }
  c.stage("do_runpresets_api:enter");
  // A pipe as data is refused before anything is made for the experiment.
  if (const auto* path = std::get_if<std::string>(&a.train_data)) refuse_pipe(*path, "training");
  if (a.valid_data)
    if (const auto* path = std::get_if<std::string>(&*a.valid_data)) refuse_pipe(*path, "validation");
  if (a.test_data)
    if (const auto* path = std::get_if<std::string>(&*a.test_data)) refuse_pipe(*path, "test");
  const bool makes_dir = !a.tmp_dir;
  if (makes_dir) {
    if (!a.experiment_id) throw TypeError(std::string(kIdIsNone));
    logging::check_experiment_id(*a.experiment_id);
    // Joined as paths join and kept as joined: "./tmp" stays "<cwd>/./tmp".
    const std::string base =
        (std::filesystem::current_path() / config::config().get_string("data_directory")).string();
    refuse_finished_experiment((std::filesystem::path(base) / ("vennel_experiment_" + *a.experiment_id)).string(),
                               *a.experiment_id, a.resumed_experiment_id);
    a.tmp_dir = storage::make_tmp_dir("vennel_experiment_" + *a.experiment_id, base);
  }
  // Taken before anything is written there; a run already in it refuses
  // this one, which then leaves its directory as it found it. The driver
  // keeps this hold.
  c.dir_lock = ExperimentDirLock::take(*a.tmp_dir, a.experiment_id.value_or(""));
  // Again now that the directory is this call's: a run of the id may have
  // finished since the first look.
  refuse_finished_experiment(*a.tmp_dir, a.experiment_id.value_or(""), a.resumed_experiment_id);
  c.own_dir = makes_dir;
  c.logger = a.logger;
  if (!c.logger) {
    logging::ExperimentLoggerOptions o;
    o.experiment_id = a.experiment_id;
    o.experiment_tmp_dir = *a.tmp_dir;
    c.logger = logging::make_experiment_logger(o);
  }
  // The usage tracker follows the caller's logger, else the server logger
  // (the root logger, equipped only in the server's process): never the
  // experiment logger made here.
  if (const auto& reinit = usage_hooks().reinit) reinit(a.logger ? a.logger : logging::root_logger());
  const config::ConfigLogFn log = logging::config_log_fn_for(c.logger);
  config::config().update(a.config_overrides, &log);
  if (!a.make_scoring_pipeline)
    a.make_scoring_pipeline = config::config().get_bool("make_python_scoring_pipeline");
  if (!a.make_vexo_pipeline) a.make_vexo_pipeline = config::config().get_bool("make_vexo_scoring_pipeline");
  c.time_series = a.time_column.has_value() || a.detect_time_series;
}

framekit::Frame training_table(const Call& c) {
  if (const auto* path = std::get_if<std::string>(&c.a.train_data)) {
    logging::loggerdata(c.logger, core::pyformat(kReadingTrainingData, *path));
    return storage::read_data(c.logger, *path, "training", false);
  }
  return std::get<framekit::Frame>(c.a.train_data);
}

// Knobs the caller left out come from the training data; when the data
// cannot be read or measured they are 5.
void default_knobs(Call& c, std::optional<std::int64_t>& accuracy,
                   std::optional<std::int64_t>& time_tolerance,
                   std::optional<std::int64_t>& interpretability) {
  c.stage("do_runpresets_api:settings");
  if (accuracy && time_tolerance && interpretability) return;
  evolution::KnobTriple defaults{5, 5, 5};
  try {
    c.stage("do_runpresets_api:settings_data");
    const framekit::Frame table = training_table(c);
    const auto num_rows = static_cast<std::int64_t>(table.nrows());
    const auto num_cols = static_cast<std::int64_t>(table.ncols());
    c.train_shape = evolution::Shape{num_rows, num_cols};
    const auto num_classes = static_cast<std::int64_t>(table.column(c.a.target).nunique());
    if (num_rows == 0) throw ZeroDivisionError("division by zero");
    const framekit::Frame counts = framekit::value_counts(table, c.a.target, false);
    const double freq = counts.column("count").min().as_double() / static_cast<double>(num_rows);
    c.stage("do_runpresets_api:settings_knobs");
    defaults = evolution::get_default_knobs(num_rows, num_cols, num_classes, freq, c.time_series);
    logging::loggerinfo(c.logger, std::string(kAutoKnobs));
  } catch (const std::exception&) {
    logging::loggerwarning(c.logger, std::string(kFallbackKnobs));
    defaults = {5, 5, 5};
  }
  if (!accuracy) accuracy = defaults.accuracy;
  if (!time_tolerance) time_tolerance = defaults.time_tolerance;
  if (!interpretability) interpretability = defaults.interpretability;
}

evolution::Shape shape_of(const Call& c, const DataArg& data, const char* name) {
  if (const auto* path = std::get_if<std::string>(&data)) {
    const framekit::Frame f = storage::read_data(c.logger, *path, name, false);
    return {static_cast<std::int64_t>(f.nrows()), static_cast<std::int64_t>(f.ncols())};
  }
  const auto& f = std::get<framekit::Frame>(data);
  return {static_cast<std::int64_t>(f.nrows()), static_cast<std::int64_t>(f.ncols())};
}

// The knob report, the start event, the GPU count, dummy mode, the shapes.
void report_knobs(Call& c) {
  const RunpresetsArgs& a = c.a;
  c.stage("do_runpresets_api:gt");
  c.start_time_millis = track_rundriver_start(
      UsageStart{.classification = a.classification,
                 .num_dropped_cols = a.cols_to_drop ? static_cast<std::int64_t>(a.cols_to_drop->size()) : 0,
                 .disable_gpus = a.disable_gpus,
                 .accuracy = c.accuracy,
                 .time = c.time_tolerance,
                 .interpretability = c.interpretability});
  logging::loggerinfo(c.logger, core::pyformat(kVersionLine, std::string(core::kEngineVersion)));
  logging::loggerinfo(c.logger, core::pyformat(kSelectedAccuracy, c.accuracy));
  logging::loggerinfo(c.logger, core::pyformat(kSelectedTime, c.time_tolerance));
  logging::loggerinfo(c.logger, core::pyformat(kSelectedInterpretability, c.interpretability));
  if (a.time_column) {
    logging::loggerdata(c.logger, std::string(kTimeSeriesParameters));
    logging::loggerdata(c.logger, core::pyformat(kSelectedTimeColumn, core::py_repr(Value(*a.time_column))));
    logging::loggerdata(c.logger, core::pyformat(kSelectedTimeGroups, names_value(a.time_groups_columns)));
    logging::loggerinfo(c.logger, core::pyformat(kSelectedTimePeriod, opt_value(a.time_period_in_seconds)));
    logging::loggerinfo(c.logger,
                        core::pyformat(kSelectedPredictionPeriods, opt_value(a.num_prediction_periods)));
    logging::loggerinfo(c.logger, core::pyformat(kSelectedGapPeriods, opt_value(a.num_gap_periods)));
  }
  c.stage("do_runpresets_api:gpus");
  c.total_gpus = a.total_gpus ? *a.total_gpus : gpu::get_num_gpus_per_experiment();
  if (!c.a.dummy) c.a.dummy = std::getenv("DUMMY") != nullptr;
  c.stage("do_runpresets_api:data");
  if (!c.train_shape) c.train_shape = shape_of(c, a.train_data, "training");
  if (a.valid_data) c.valid_shape = shape_of(c, *a.valid_data, "validation");
}

// The knobs become the experiment's parameters, with the caller's
// overrides and the benchmark, dummy and test modes.
void knobs_to_run_parameters(Call& c) {
  RunpresetsArgs& a = c.a;
  c.stage("do_runpresets_api:knobs");
  evolution::KnobParameters& k = c.knobs;
  k = evolution::knobs_to_parameters(
      static_cast<int>(c.accuracy), static_cast<int>(c.time_tolerance), static_cast<int>(c.interpretability),
      c.total_gpus, a.disable_gpus.value_or(false), *c.train_shape, c.valid_shape, c.time_series);
  if (a.max_rows) {
    k.max_rows = *a.max_rows;
    logging::loggerdebug(c.logger, core::pyformat(kMaxRowsOverride, k.max_rows));
  }
  if (a.max_rows_feature_evolution) {
    k.max_rows_feature_evolution = *a.max_rows_feature_evolution;
    logging::loggerdebug(c.logger, core::pyformat(kMaxRowsFeOverride, *k.max_rows_feature_evolution));
  }
  if (a.strategy) {
    k.strategy = *a.strategy;
    logging::loggerdebug(c.logger, core::pyformat(kStrategyOverride, *k.strategy));
  }
  SeedArg seed = a.seed;
  if (a.benchmark_settings) {
    logging::loggerinfo(c.logger, std::string(kBenchmarkMode));
    k.num_individuals = a.benchmark_settings->num_individuals;
    seed = a.benchmark_settings->seed;
  }
  if (a.dummy) {
    logging::loggerinfo(c.logger, std::string(kDummyMode));
    k.parameter_tuning_num_models = 0;
    k.num_individuals = 2;
    k.iterations = 1;
  }
  if (a.testing) k.iterations = a.testing_iterations.value_or(3);
  if (const auto* b = std::get_if<bool>(&seed)) {
    if (*b) c.myseed = config::config().get_int("seed");
  } else if (const auto* i = std::get_if<std::int64_t>(&seed)) {
    c.myseed = *i;
  }
  auto info = [&](std::string_view format, const Value& v) {
    logging::loggerinfo(c.logger, core::pyformat(format, v));
  };
  logging::loggerinfo(c.logger, std::string(kTurningKnobs));
  info(kReportIndividuals, Value(k.num_individuals));
  info(kReportIterations, Value(k.iterations));
  info(kReportEarlyStopping, Value(k.early_stopping_rounds));
  info(kReportOnlyFirstFold, Value(k.only_first_fold_model));
  info(kReportNumFolds, Value(k.num_folds));
  info(kReportFoldReps, Value(k.fold_reps));
  info(kReportMonotonicity, Value(k.monotonicity_constraints));
  info(kReportTuningModels, Value(k.parameter_tuning_num_models));
  info(kReportTuneTarget, Value(k.auto_tune_target_transform));
  info(kReportTuneBackend, Value(k.auto_tune_backend));
  info(kReportEnsembleLevel, Value(k.ensemble_level));
  info(kReportEnsembleFolds, Value(k.num_ensemble_folds));
  info(kReportMaxRows, Value(k.max_rows));
  info(kReportMaxRowsFe, opt_value(k.max_rows_feature_evolution));
  logging::loggerinfo(c.logger,
                      fmt::format(fmt::runtime(kReportStrategy), core::py_str(opt_value(k.strategy))));
}

RundriverArgs driver_args(const Call& c) {
  const RunpresetsArgs& a = c.a;
  const evolution::KnobParameters& k = c.knobs;
  RundriverArgs d;
  d.task = a.task;
  d.experiment_id = a.experiment_id;
  d.train_data = a.train_data;
  d.valid_data = a.valid_data;
  d.test_data = a.test_data;
  d.target = a.target;
  d.classification = a.classification;
  d.weight_column = a.weight_column;
  d.fold_column = a.fold_column;
  d.time_column = a.time_column;
  d.cols_to_drop = a.cols_to_drop;
  d.seed = c.myseed;
  d.logger = c.logger;
  d.monotonicity_constraints = k.monotonicity_constraints;
  d.score_f = a.score_f;
  d.score_f_name = a.score_f_name;
  d.maximize = a.maximize;
  d.num_folds = k.num_folds;
  d.only_first_fold_model = k.only_first_fold_model;
  d.detect_time_series = a.detect_time_series;
  d.max_rows = k.max_rows;
  d.min_rows = a.min_rows;
  d.max_rows_feature_evolution = k.max_rows_feature_evolution;
  d.num_individuals = k.num_individuals;
  d.iterations = k.iterations;
  d.early_stopping_rounds = k.early_stopping_rounds;
  d.strategy = k.strategy;
  d.parameter_tuning_num_models = k.parameter_tuning_num_models;
  d.auto_tune_target_transform = k.auto_tune_target_transform;
  d.auto_tune_backend = k.auto_tune_backend;
  d.dummy = a.dummy;
  d.disable_gpus = a.disable_gpus ? Value(*a.disable_gpus) : Value();
  d.ensemble_level = k.ensemble_level;
  d.make_scoring_pipeline = opt_value(a.make_scoring_pipeline);
  d.make_vexo_pipeline = opt_value(a.make_vexo_pipeline);
  d.run_benchmarks = a.run_benchmarks.value_or(default_run_benchmarks());
  d.accuracy = c.accuracy;
  d.time_tolerance = c.time_tolerance;
  d.interpretability = c.interpretability;
  d.start_time_millis = c.start_time_millis;
  d.train_data_name = a.train_data_name;
  d.valid_data_name = a.valid_data_name;
  d.test_data_name = a.test_data_name;
  d.check_distribution_shift = k.check_distribution_shift && a.check_distribution_shift;
  d.only_do_autotune = a.only_do_autotune;
  d.fold_reps = k.fold_reps;
  d.num_ensemble_folds = k.num_ensemble_folds;
  d.testing = a.testing;
  d.tmp_dir = a.tmp_dir;
  d.experiment_id_extension = c.experiment_id_extension;
  d.time_groups_columns = a.time_groups_columns;
  d.time_period_in_seconds = a.time_period_in_seconds;
  d.num_prediction_periods = a.num_prediction_periods;
  d.num_gap_periods = a.num_gap_periods;
  d.testing_attack = a.testing_attack;
  d.config_overrides = a.config_overrides;
  d.resumed_experiment_id = a.resumed_experiment_id;
  d.dir_lock = c.dir_lock;
  return d;
}

// On every way out: the processes this call started are ended, and the
// closing line is logged.
void clean_up(const Call& c, const std::set<ProcessKey>& before) {
  c.stage("runpresets:finally-prekill");
  end_processes_started_since(before);
  c.stage("runpresets:finally-postkill");
  logging::loggerinfo(c.logger, core::pyformat(kApiReturning, opt_value(c.id())));
}

// The set-up, the knobs and the driver call; an ordinary failure is reported
// (debug print, the task's `failed`, a closing line) and raised again.
void guarded(Call& c, std::optional<std::int64_t>& accuracy, std::optional<std::int64_t>& time_tolerance,
             std::optional<std::int64_t>& interpretability, std::optional<RundriverReturn>& result) {
  try {
    set_up(c);
    default_knobs(c, accuracy, time_tolerance, interpretability);
    c.accuracy = *accuracy;
    c.time_tolerance = *time_tolerance;
    c.interpretability = *interpretability;
    report_knobs(c);
    knobs_to_run_parameters(c);
    c.stage("do_runpresets_api:calling_do_rundriver");
    c.in_driver = true;
    result = do_rundriver(driver_args(c));
  } catch (const std::exception& e) {
    const std::string text = py_str_of_error(e);
    // The driver refuses some arguments before it writes a status: the
    // directory this call made says why all the same.
    if (c.own_dir && (!c.in_driver || !has_status(*c.a.tmp_dir))) record_failure_before_driver(*c.a.tmp_dir, e);
    c.stage("runpresets:exception-start");
    logging::print_debug(core::pyformat(kApiException, text));
    if (c.a.task) c.a.task->failed({{"key", opt_value(c.id())}, {"error", Value(text)}});
    c.stage("runpresets:exception-end");
    logging::loggerinfo(c.logger, core::pyformat(kApiReturningWithException, opt_value(c.id())));
    throw;
  }
}

}  // namespace

RundriverReturn do_runpresets_api(RunpresetsArgs args) {
  // The presets of the knobs come first, outside the guarded part.
  const config::Knobs knobs = config::override_parameters_with_config(
      opt_value(args.accuracy), opt_value(args.time_tolerance), opt_value(args.interpretability));
  Call c;
  c.a = std::move(args);
  c.logger = c.a.logger;
  std::optional<std::int64_t> accuracy = int_of(knobs.accuracy),
                              time_tolerance = int_of(knobs.time_tolerance),
                              interpretability = int_of(knobs.interpretability);
  const std::set<ProcessKey> before = descendants_now();
  std::optional<RundriverReturn> result;
  // Whatever leaves the guarded part (an error, also one of the failure
  // report itself, or an interruption) waits for the clean-up; an error of
  // the clean-up takes its place.
  std::exception_ptr pending;
  try {
    guarded(c, accuracy, time_tolerance, interpretability, result);
  } catch (...) {
    pending = std::current_exception();
  }
  clean_up(c, before);
  if (pending) std::rethrow_exception(pending);
  return std::move(*result);
}

}  // namespace vennelcore::experiment
