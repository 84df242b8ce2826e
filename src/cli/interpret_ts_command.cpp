// `vennel interpret-ts --experiment ID [--id KEY] [--sample-num-rows N]`:
// interprets the time-series experiment ID of the data directory on its
// training and test data. The files go into
// <data directory>/lumex_experiment_timeseries_<KEY>/; the job record that
// `vennel ts-frame --job KEY` reads goes into the user's record store. Each
// progress message is printed as one JSON line on standard output.
//
// `vennel ts-frame --job KEY --frame NAME --offset A --rows N` prints a
// window of one of those frames; `--dir DIR --frame NAME --query SEL` the
// rows SEL ("5", "2:8:2", "[3, 1]") of a frame in DIR.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/data_directory.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/experiment/timeseries/properties.h"
#include "vennelcore/init.h"
#include "vennelcore/interpretation/timeseries/driver.h"
#include "vennelcore/interpretation/timeseries/frame_service.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/records/record.h"
#include "vennelcore/report/loaders/record_build.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frame_helpers.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/system/interrupts.h"

namespace vennel::cli {

namespace {

namespace fs = std::filesystem;
using vennelcore::Value;

struct InterpretTsArgs {
  std::string experiment, id, train, test;
  std::int64_t sample_num_rows = 0;
  std::optional<std::int64_t> seed;
  std::vector<std::string> time_groups_columns;
  std::optional<double> period_seconds;
  std::optional<std::int64_t> horizon;
};

struct TsFrameArgs {
  std::string job, frame, dir, query;
  std::int64_t offset = 0, rows = 100;
};

// Prints each progress map as a JSON line and keeps the test window.
class TsTask final : public vennelcore::experiment::RundriverTask {
 public:
  void sync(const std::string& key, const Value& progress) override {
    print_progress_line(key, progress);
    const Value* type = progress.find(Value("type"));
    if (type && type->is_string() && type->as_string() == "time_series_update")
      window = *progress.find(Value("data"));
  }
  void flush() override { std::cout.flush(); }
  bool is_stopped() override { return vennelcore::system::interrupt_signal() != 0; }
  std::string type_name() const override { return "TsTask"; }
  std::string repr() const override { return "<TsTask>"; }
  Value window;
};

std::string data_directory() {
  return vennelcore::config::config().get_string("data_directory");
}

// The record store of the command line: one JSON file per record and user,
// <data directory>/users/<user>/records/<kind>/<key>.json, the user from
// VENNEL_USER (else "default"); user and key each one directory entry.
std::string record_path(std::string_view kind, std::string_view key) {
  const char* u = std::getenv("VENNEL_USER");
  const std::string user = (u && *u) ? std::string(u) : std::string("default");
  vennelcore::storage::check_experiment_key(user);
  vennelcore::storage::check_experiment_key(key);
  return vennelcore::storage::join_path(
      data_directory(), "users/" + user + "/records/" + std::string(kind) + "/" + std::string(key) + ".json");
}

void write_record(std::string_view kind, std::string_view key, const vennelcore::records::Record& r) {
  const std::string p = record_path(kind, key);
  fs::create_directories(fs::path(p).parent_path());
  vennelcore::storage::write_file_replace(
      p, vennelcore::core::py_json_dumps(vennelcore::records::to_wire(r.dump())));
}

vennelcore::records::RecordPtr read_record(std::string_view kind, std::string_view key) {
  const std::string p = record_path(kind, key);
  if (!vennelcore::storage::is_regular_file(p)) {
    throw vennelcore::KeyError("no " + std::string(kind) + " record under the key '" + std::string(key) +
                               "' in the data directory " + data_directory() +
                               " (give the folder interpret-ts printed)");
  }
  return vennelcore::report::build_record(
      "InterpretTimeSeriesJob", vennelcore::core::parse_py_json(vennelcore::storage::read_file_bytes(p)));
}

const Value& entry(const Value& map, std::string_view key) {
  static const Value none;
  const Value* v = map.is_dict() ? map.find(Value(key)) : nullptr;
  return v ? *v : none;
}

Value text_list(const std::vector<std::string>& names) {
  Value::List l;
  for (const auto& n : names) l.emplace_back(n);
  return Value::list(std::move(l));
}

// A frame file of the interpretation's own from the data file the run was given.
std::string as_frame_file(const std::string& source, const std::string& dest) {
  const vennelcore::logging::LoggerArg quiet = vennelcore::logging::LoggerArg::discard();
  const framekit::Frame f = vennelcore::storage::read_data(quiet, source, std::nullopt, false);
  vennelcore::storage::write_dataframe(f, dest);
  return dest;
}

int run_interpret_ts(const InterpretTsArgs& a) {
  // The experiment named by its key, or by its folder (whose data
  // directory is then used, from any directory).
  const std::string experiment = experiment_key(a.experiment);
  vennelcore::init();
  vennelcore::system::install_interrupt_handlers();
  namespace files = vennelcore::experiment::files;
  vennelcore::storage::check_experiment_key(experiment);
  const std::string key = a.id.empty() ? experiment + "_ts" : a.id;
  vennelcore::storage::check_experiment_key(key);
  const std::string base = data_directory();
  // The interpretation's logs are named by its key beside the experiments' own.
  if (fs::exists(vennelcore::storage::join_path(base, files::experiment_dir_name(key)))) {
    throw vennelcore::ValueError("the interpretation key '" + key +
                                 "' names an experiment; choose another --id");
  }
  const std::string exp_rel = files::experiment_dir_name(experiment);
  const std::string exp_dir = vennelcore::storage::join_path(base, exp_rel);
  const std::string args_path = files::in_dir(exp_dir, files::kArgsJson);
  if (!vennelcore::storage::is_regular_file(args_path)) {
    throw vennelcore::ValueError("no experiment '" + experiment + "' in " + base + " (" + args_path +
                                 " is missing)");
  }
  if (!fs::exists(files::in_dir(exp_dir, files::kFinished))) {
    throw vennelcore::ValueError("the experiment '" + experiment +
                                 "' has not finished: nothing to interpret");
  }
  const Value args = vennelcore::core::parse_py_json(vennelcore::storage::read_file_bytes(args_path));
  const Value& time_column = entry(args, "time_column");
  if (!time_column.is_string() || time_column.as_string().empty()) {
    throw vennelcore::ValueError("the experiment '" + experiment +
                                 "' is no time-series experiment (it was given no time column): interpret-ts "
                                 "interprets time-series experiments; `vennel lumex --model " +
                                 files::in_dir(exp_dir, files::kFittedModel) + "` interprets this one");
  }
  const Value summary_v = vennelcore::storage::is_regular_file(files::in_dir(exp_dir, files::kSummaryJson))
                              ? vennelcore::core::parse_py_json(vennelcore::storage::read_file_bytes(
                                    files::in_dir(exp_dir, files::kSummaryJson)))
                              : Value();

  const std::string rel_dir = std::string(kTimeSeriesInterpretationFolderPrefix) + key;
  const std::string tmp_dir = vennelcore::storage::join_path(base, rel_dir);
  // A run that is refused or fails takes the folder it made with it, and
  // the log files it started beside the experiments: a second try starts
  // as the first did.
  std::error_code ec;
  const bool made_here = !fs::exists(tmp_dir, ec);
  std::vector<std::string> new_logs;
  for (const std::string& name :
       {vennelcore::logging::exp_log(key), vennelcore::logging::exp_log_anonymized(key)}) {
    const std::string log = vennelcore::storage::join_path(base, name);
    if (!fs::exists(log, ec)) new_logs.push_back(log);
  }
  fs::create_directories(tmp_dir);
  struct FilesOfAFailedRun {
    std::string dir;
    std::vector<std::string> logs;
    bool armed;
    ~FilesOfAFailedRun() {
      std::error_code ignored;
      if (!armed) return;
      fs::remove_all(dir, ignored);
      for (const std::string& log : logs) fs::remove(log, ignored);
    }
  } made{.dir = tmp_dir, .logs = made_here ? new_logs : std::vector<std::string>{}, .armed = made_here};
  const auto data_file = [&](const std::string& given, std::string_view arg) -> std::optional<std::string> {
    const std::string src =
        !given.empty() ? given : (entry(args, arg).is_string() ? entry(args, arg).as_string() : "");
    if (src.empty()) return std::nullopt;
    return vennelcore::storage::absolute_path(src);
  };
  const auto train_src = data_file(a.train, "train_data");
  if (!train_src) throw vennelcore::ValueError("the experiment names no training data; give --train");
  const auto test_src = data_file(a.test, "test_data");
  const std::string train_bin = as_frame_file(*train_src, tmp_dir + "/interpret_train.bin");
  std::optional<std::string> test_bin;
  if (test_src) test_bin = as_frame_file(*test_src, tmp_dir + "/interpret_test.bin");

  // The model's parameters: what the experiment was given, the time-series
  // facts it settled (group columns with the time column first, the period
  // and the horizon) unless given here.
  const Value& time_col = entry(args, "time_column");
  const bool is_ts = time_col.is_string() && !time_col.as_string().empty();
  Value tgc = Value();
  Value period = entry(args, "time_period_in_seconds");
  Value horizon = a.horizon ? Value(*a.horizon) : entry(args, "num_prediction_periods");
  if (is_ts) {
    std::vector<std::string> groups = a.time_groups_columns;
    const Value& given = entry(args, "time_groups_columns");
    if (groups.empty() && given.is_sequence()) {
      for (const auto& g : given.as_sequence()) groups.push_back(vennelcore::core::py_str(g));
    }
    const framekit::Frame train = vennelcore::storage::open_dt(train_bin);
    std::optional<framekit::Frame> test;
    if (test_bin) test = vennelcore::storage::open_dt(*test_bin);
    std::optional<std::vector<std::string>> tgc_in;
    if (!groups.empty()) {
      tgc_in = groups;
      if (std::find(groups.begin(), groups.end(), time_col.as_string()) == groups.end()) {
        tgc_in->insert(tgc_in->begin(), time_col.as_string());
      }
    }
    // In the period the experiment was given, if any, as the experiment
    // measured its data, so that the periods counted below are its own.
    std::optional<double> period_in_s;
    if (period.is_number()) period_in_s = period.as_double();
    const vennelcore::experiment::TimeSeriesProperties tsp(
        train, test ? &*test : nullptr, time_col.as_string(), tgc_in, std::nullopt, period_in_s,
        vennelcore::logging::LoggerArg::discard());
    std::vector<std::string> names = tsp.tgc();
    if (std::find(names.begin(), names.end(), time_col.as_string()) == names.end()) {
      names.insert(names.begin(), time_col.as_string());
    }
    tgc = text_list(names);
    if (a.period_seconds) {
      period = Value(*a.period_seconds);
    } else if (!period.is_number()) {
      period = Value(tsp.period() / 1e9);
    }
    // An experiment given no horizon settled it from its data: the test
    // data's periods, else a third of the training periods (at least one).
    if (!a.horizon && !horizon.is_number()) {
      horizon = Value(test && tsp.test_periods() ? *tsp.test_periods()
                                                 : std::max<std::int64_t>(tsp.train_periods() / 3, 1));
    }
  }
  const Value scorer = entry(summary_v, "score_f_name").is_null() ? entry(args, "score_f_name")
                                                                  : entry(summary_v, "score_f_name");
  const Value& classes = entry(summary_v, "classes");
  Value labels = Value();
  if (entry(args, "classification").truthy() && classes.is_sequence()) labels = classes;
  const Value params = Value::dict({
      {Value("dataset_key"), entry(args, "train_data")},
      {Value("target_col"), entry(args, "target")},
      {Value("weight_col"), entry(args, "weight_column")},
      {Value("time_col"), is_ts ? time_col : Value("[OFF]")},
      {Value("orig_time_col"), is_ts ? time_col : Value("[OFF]")},
      {Value("is_classification"), entry(args, "classification")},
      {Value("testset_key"), entry(args, "test_data")},
      {Value("seed"), entry(args, "seed")},
      {Value("scorer"), scorer},
      {Value("time_groups_columns"), tgc},
      {Value("time_period_in_seconds"), period},
      {Value("num_prediction_periods"), horizon},
      {Value("is_timeseries"), Value(is_ts)},
  });
  const auto model = vennelcore::report::build_record(
      "Model",
      Value::dict({{Value("key"), Value(experiment)},
                   {Value("parameters"), params},
                   {Value("labels"), labels},
                   {Value("fitted_model_path"), Value(exp_rel + "/" + std::string(files::kFittedModel))}}));

  // The interpretation logs above its directory, where the archive step finds them.
  vennelcore::logging::ExperimentLoggerOptions lo;
  lo.experiment_id = key;
  lo.tmp_dir = base;
  const auto logger = vennelcore::logging::make_experiment_logger(lo);

  TsTask task;
  vennelcore::interpretation::InterpretTimeSeriesArgs d;
  d.task = &task;
  d.vaz_model = model;
  d.experiment_id = key;
  d.tmp_dir = tmp_dir;
  d.train_bin_path = train_bin;
  d.test_bin_path = test_bin;
  d.sample_num_rows = a.sample_num_rows;
  d.logger = logger;
  // The row sample follows the process's random stream, which a given seed starts.
  if (a.seed) vennelcore::core::process_rng().seed(*a.seed);
  const auto started = std::chrono::steady_clock::now();
  vennelcore::interpretation::do_interpret_timeseries(std::move(d));
  const double duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const Value parameters = Value::dict({{Value("vaz_model_key"), Value(experiment)},
                                        {Value("testset_key"), entry(args, "test_data")},
                                        {Value("sample_num_rows"), Value(a.sample_num_rows)},
                                        {Value("config_overrides"), Value("")}});
  const Value entity =
      Value::dict({{Value("key"), Value(key)},
                   {Value("tmp_dir"), Value(rel_dir)},
                   {Value("parameters"), parameters},
                   {Value("duration"), Value(duration)},
                   {Value("test_window_start"), entry(task.window, "test_window_start")},
                   {Value("test_window_end"), entry(task.window, "test_window_end")},
                   {Value("log_file_path"), Value(rel_dir + "/" + vennelcore::logging::exp_log(key))}});
  const auto job = vennelcore::report::build_record(
      "InterpretTimeSeriesJob", Value::dict({{Value("progress"), Value(1.0)}, {Value("entity"), entity}}));
  write_record("interpret_timeseries", key, *job);
  made.armed = false;
  std::cout << "time-series interpretation results in " << tmp_dir << std::endl;
  return 0;
}

int run_ts_frame(const TsFrameArgs& a) {
  keep_standard_output_for_the_answer();
  // The interpretation named by its key, or by its folder as interpret-ts
  // printed it (whose data directory is then used, from any directory).
  const std::string job = key_of_folder(a.job, kTimeSeriesInterpretationFolderPrefix);
  vennelcore::init();
  if (a.frame.empty()) throw vennelcore::ValueError("--frame names the frame file to show");
  if (!a.query.empty() || !a.dir.empty()) {
    if (a.dir.empty() || a.query.empty()) throw vennelcore::ValueError("--query and --dir go together");
    std::cout << vennelcore::interpretation::query_framekit_process(a.frame, a.dir, a.query) << std::endl;
    return 0;
  }
  if (a.job.empty())
    throw vennelcore::ValueError("--job names the time-series interpretation (or give --dir and --query)");
  std::cout << vennelcore::interpretation::get_interpret_timeseries_frame_data(read_record, a.frame, a.offset,
                                                                               a.rows, job)
            << std::endl;
  return 0;
}

}  // namespace

void register_interpret_ts_command(CLI::App& app) {
  auto a = std::make_shared<InterpretTsArgs>();
  auto* cmd = app.add_subcommand("interpret-ts",
                                 "Interpret a time-series experiment's model on its training and test data");
  cmd->add_option("--experiment", a->experiment,
                  "experiment id in the data directory, or the experiment's folder")
      ->required();
  cmd->add_option("--id", a->id, "interpretation key (default: the experiment id and \"_ts\")");
  cmd->add_option("--train", a->train, "training data (default: the experiment's)");
  cmd->add_option("--test", a->test, "test data (default: the experiment's)");
  cmd->add_option("--sample-num-rows", a->sample_num_rows, "rows to keep (0: all)");
  cmd->add_option("--seed", a->seed, "seed of the process's random stream, which draws the row sample");
  cmd->add_option("--time-groups-columns", a->time_groups_columns,
                  "columns naming each series (default: detected)")
      ->delimiter(',');
  cmd->add_option("--period-seconds", a->period_seconds, "length of one period (default: detected)");
  cmd->add_option(
      "--horizon", a->horizon,
      "forecast horizon in periods (default: the experiment's, or as it settled it from its data)");
  cmd->callback([a] { run_reporting_errors([&] { return run_interpret_ts(*a); }); });

  auto f = std::make_shared<TsFrameArgs>();
  auto* fc = app.add_subcommand("ts-frame", "Show rows of a time-series interpretation's frame as JSON");
  fc->add_option("--job", f->job, "interpretation key");
  fc->add_option("--frame", f->frame, "frame file name, e.g. r2_ts.bin")->required();
  fc->add_option("--offset", f->offset, "first row of the window");
  fc->add_option("--rows", f->rows, "rows of the window");
  fc->add_option("--dir", f->dir, "directory of the frame (with --query)");
  fc->add_option("--query", f->query, "row selection: 5, -1, 2:8:2, [3, 1, 3]");
  fc->callback([f] { run_reporting_errors([&] { return run_ts_frame(*f); }); });
}

}  // namespace vennel::cli
