#include "vennelcore/report/loaders/experiment_loader.h"

#include <filesystem>
#include <sstream>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/outputs/dir_lock.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/records/kind.h"
#include "vennelcore/report/loaders/dataset_loader.h"
#include "vennelcore/report/loaders/record_build.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/json_encoders.h"

namespace vennelcore::report {

namespace {

namespace fs = std::filesystem;
namespace files = experiment::files;

Value parse_named(const std::string& text, const std::string& name) {
  try {
    return parse_py_json(text);
  } catch (const Error& e) {
    throw ValueError(name + ": " + e.what());
  }
}

const Value& loader_entry(const Value& map, std::string_view key) {
  static const Value none;
  if (!map.is_dict()) return none;
  const Value* v = map.find(Value(key));
  return v ? *v : none;
}

// The fields of `kind` that `m` holds (progress records carry more).
Value known_fields(std::string_view kind, const Value& m) {
  ValueMap out;
  if (!m.is_dict()) return Value::dict(std::move(out));
  const auto& k = records::record_kind(kind);
  for (const auto& [key, v] : m.as_dict())
    if (key.is_string() && k.field_index(key.as_string()) != records::npos) out.set(key, v);
  return Value::dict(std::move(out));
}

bool given(const Value& v) {
  return v.is_string() && !v.as_string().empty();
}

}  // namespace

std::string scorer_direction_of(const Value& scorer) {
  static constexpr std::string_view kLeastScorers[] = {"MSE",  "RMSE",  "RMSLE", "RMSPE",  "MAE",
                                                       "MAPE", "SMAPE", "MER",   "LOGLOSS"};
  if (scorer.is_string())
    for (std::string_view s : kLeastScorers)
      if (scorer.as_string() == s) return "least";
  return "greatest";
}

LoadedExperiment load_experiment(const std::string& experiment_dir) {
  const std::string dir = storage::absolute_path(experiment_dir);
  if (!fs::is_directory(dir)) throw ValueError(pyformat(msg::kNotExperimentDir, experiment_dir));
  // A running experiment is still writing the files the sections read, and
  // its directory is its own until it ends: refused before anything is read
  // or made there.
  // A STARTED that no run holds any more is left by a run that was killed.
  if (storage::is_regular_file(files::in_dir(dir, files::kStarted)) &&
      !storage::is_regular_file(files::in_dir(dir, files::kFinished)) &&
      !storage::is_regular_file(files::in_dir(dir, files::kFailed))) {
    if (experiment::ExperimentDirLock::held(dir) == false)
      throw ValueError(pyformat(msg::kRunEndedUnfinished, experiment_dir));
    throw ValueError(pyformat(msg::kStillRunning, experiment_dir));
  }
  const std::string args_path = files::in_dir(dir, files::kArgsJson);
  if (!storage::is_regular_file(args_path)) throw ValueError(std::string(msg::kArgsNotFound));
  const Value args = parse_named(storage::read_file_bytes(args_path), std::string(files::kArgsJson));

  // The trace: one record a line; a line that does not parse is named.
  Value::List progress, warnings;
  Value result;
  // The parameters the run settled on its own, later records winning.
  ValueMap settled;
  const std::string trace_path = files::in_dir(dir, files::kProgressTrace);
  if (storage::is_regular_file(trace_path)) {
    std::istringstream in(storage::read_file_bytes(trace_path));
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      if (line.empty()) continue;
      const Value rec = parse_named(line, std::string(files::kProgressTrace) + " line " + std::to_string(n));
      const Value& type = loader_entry(rec, "type");
      const Value& data = loader_entry(rec, "data");
      if (!type.is_string()) continue;
      if (type.as_string() == "rundriver") progress.push_back(known_fields("RundriverProgress", data));
      if (type.as_string() == "warning") warnings.push_back(data);
      if (type.as_string() == "parameters" && data.is_dict())
        for (const auto& [k, v] : data.as_dict()) settled.set(k, v);
      // The result comes as the message {"type": "rundriver_result", "data": record}.
      if (type.as_string() == "done")
        result = loader_entry(data, "data").is_dict() ? loader_entry(data, "data") : data;
    }
  }
  // The training time: the stages that ran to their end.
  double duration = 0;
  const std::string timing_path = files::in_dir(dir, files::kTimingJson);
  if (storage::is_regular_file(timing_path)) {
    const Value timing = parse_named(storage::read_file_bytes(timing_path), std::string(files::kTimingJson));
    if (timing.is_dict())
      for (const auto& [k, stage] : timing.as_dict())
        if (loader_entry(stage, "length").is_number()) duration += loader_entry(stage, "length").as_double();
  }

  // The saved summary: the scorer and the final scores (the trace's result
  // stands in when the summary was not written). The summary writes a
  // missing score as NaN, the trace as null: both are missing here.
  const std::string summary_path = files::in_dir(dir, files::kSummaryJson);
  const Value summary = storage::is_regular_file(summary_path)
                            ? system::nan_as_null(parse_named(storage::read_file_bytes(summary_path),
                                                              std::string(files::kSummaryJson)))
                            : Value();
  const auto score = [&](std::string_view summary_key, std::string_view result_key) {
    const Value& v = loader_entry(summary, summary_key);
    return v.is_null() ? loader_entry(result, result_key) : v;
  };
  const Value& time_col = loader_entry(args, "time_column");
  const Value scorer = loader_entry(summary, "score_f_name").is_null()
                           ? loader_entry(args, "score_f_name")
                           : loader_entry(summary, "score_f_name");
  // The summary holds the settled flag; the arguments may leave it open.
  const Value& no_gpus = loader_entry(summary, "disable_gpus").is_null()
                             ? loader_entry(args, "disable_gpus")
                             : loader_entry(summary, "disable_gpus");
  // The run's parameters in the record's field order; the resumed
  // experiment as the run was given it, the time-series settings as the run
  // settled them (its trace) or else as it was given them (none when neither).
  const Value& resumed = loader_entry(args, "resumed_experiment_id");
  const auto time_setting = [&](std::string_view key) {
    const Value* v = settled.find(Value(key));
    return v && !v->is_null() ? *v : loader_entry(args, key);
  };
  // The arguments only say whether overrides were given; their text (with
  // protected settings masked) is the run's own saved copy.
  Value overrides;
  const std::string overrides_path = files::in_dir(dir, files::kConfigOverrides);
  if (storage::is_regular_file(overrides_path)) {
    const Value saved = storage::load_obj<Value>(overrides_path);
    if (saved.is_string()) overrides = saved;
  }
  const Value params = Value::dict({
      {Value("dataset_key"), loader_entry(args, "train_data")},
      {Value("resumed_model_key"), given(resumed) ? resumed : Value()},
      {Value("target_col"), loader_entry(args, "target")},
      {Value("weight_col"), loader_entry(args, "weight_column")},
      {Value("fold_col"), loader_entry(args, "fold_column")},
      {Value("orig_time_col"), given(time_col) ? time_col : Value("[OFF]")},
      {Value("time_col"), given(time_col) ? time_col : Value("[OFF]")},
      {Value("is_classification"), loader_entry(args, "classification")},
      {Value("cols_to_drop"), loader_entry(args, "cols_to_drop")},
      {Value("validset_key"), loader_entry(args, "valid_data")},
      {Value("testset_key"), loader_entry(args, "test_data")},
      {Value("enable_gpus"), Value(!no_gpus.truthy())},
      {Value("seed"), loader_entry(args, "seed")},
      {Value("accuracy"), loader_entry(args, "accuracy")},
      {Value("time"), loader_entry(args, "time_tolerance")},
      {Value("interpretability"), loader_entry(args, "interpretability")},
      {Value("scorer"), scorer},
      {Value("time_groups_columns"), time_setting("time_groups_columns")},
      {Value("time_period_in_seconds"), time_setting("time_period_in_seconds")},
      {Value("num_prediction_periods"), time_setting("num_prediction_periods")},
      {Value("num_gap_periods"), time_setting("num_gap_periods")},
      {Value("is_timeseries"), Value(given(time_col))},
      {Value("config_overrides"), overrides},
  });
  const std::string name = fs::path(dir).filename().string();
  const std::string id = loader_entry(args, "experiment_id").is_string()
                             ? loader_entry(args, "experiment_id").as_string()
                             : name;
  ValueMap model{{Value("key"), Value(id)},
                 {Value("parameters"), params},
                 {Value("summary_path"), Value(name + "/" + files::summary_archive_name(id))},
                 {Value("scorer"), scorer},
                 {Value("iteration_data"), Value::list(std::move(progress))},
                 {Value("warnings"), Value::list(std::move(warnings))},
                 {Value("training_duration"), Value(duration)}};
  // The final model, for the interpretability section's partial dependence.
  if (storage::is_regular_file(files::in_dir(dir, files::kFittedModel)))
    model.set(Value("fitted_model_path"), Value(name + "/" + std::string(files::kFittedModel)));
  model.set(Value("valid_score"), score("valid_score", "valid_score"));
  model.set(Value("valid_score_sd"), score("valid_sd", "valid_score_sd"));
  model.set(Value("test_score"), score("test_score", "test_score"));
  model.set(Value("test_score_sd"), score("test_sd", "test_score_sd"));
  // The classes, as the run's result names them (a two-class model's
  // probabilities are of the second).
  if (const Value& labels = loader_entry(result, "labels"); labels.is_sequence()) model.set(Value("labels"), labels);

  LoadedExperiment out;
  out.tmp_dir = fs::path(dir).parent_path().string();
  out.experiment = build_record("Model", Value::dict(std::move(model)));
  out.scorer_direction = scorer_direction_of(scorer);
  // The experiment's own copy of each data set, as the run read it: never
  // the file the run was given, which may lie anywhere and may have changed
  // since; the dataset shows the path the run recorded as its file. Training
  // data are always there; validation and test data when the run recorded
  // them, or kept a copy of data handed over as frames.
  const auto dataset = [&](std::string_view file, std::string_view role, const Value& source,
                           bool required) -> records::RecordPtr {
    const std::string own = files::in_dir(dir, file);
    if (!storage::is_regular_file(own)) {
      if (!required && !given(source)) return nullptr;
      throw ValueError(pyformat(msg::kNoOwnData, own, std::string(role)));
    }
    return summarise_frame_file(own, dir, given(source) ? source.as_string() : std::string(file));
  };
  out.train_data = dataset(files::kInputTrain, "training", loader_entry(args, "train_data"), true);
  out.valid_data = dataset(files::kInputValid, "validation", loader_entry(args, "valid_data"), false);
  out.test_data = dataset(files::kInputTest, "test", loader_entry(args, "test_data"), false);
  return out;
}

Value experiment_parameter(const records::Record& experiment, std::string_view name) {
  const Value& params = experiment.get("parameters");
  if (params.is_dict()) return params.get(Value(name), Value());
  if (const auto rec = records::as_record(params)) {
    try {
      return rec->get(name);
    } catch (const AttributeError&) {
      return Value();
    }
  }
  return Value();
}

}  // namespace vennelcore::report
