#include "vennelcore/worker/rundriver.h"

#include <filesystem>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/config/convert.h"
#include "vennelcore/config/overrides.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/api/runpresets_bind.h"
#include "vennelcore/experiment/driver/evolution_search.h"
#include "vennelcore/experiment/final/hook.h"
#include "vennelcore/gpu/inventory.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/records/experiment_records.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/worker/messages.h"
#include "vennelcore/worker/node_task.h"
#include "vennelcore/worker/task.h"
#include "vennelcore/worker/transfer.h"

namespace fs = std::filesystem;

namespace vennelcore::worker {

namespace {

bool contains_name(const Value& list, const std::string& name) {
  if (!list.is_sequence()) return false;
  for (const Value& v : list.as_sequence()) {
    if (v.is_string() && v.as_string() == name) return true;
  }
  return false;
}

// The request's own arguments that steer paths or settings; a text naming
// what is wrong, or empty.
std::string refusal(const Task& task, ValueMap& kw, const fs::path& base) {
  if (const Value* id = kw.find("experiment_id"); id && !id->is_null()) {
    if (!id->is_string() || id->as_string() != task.key)
      return fmt::format(fmt::runtime(messages::kExperimentIdMismatch), core::py_str(*id), task.key);
  } else {
    kw.set("experiment_id", task.key);
  }
  // The experiment's folder is uploaded whole and removed afterwards, so it
  // must be this request's own: the experiment directory of the key or a
  // folder inside it. The data directory itself, a staging folder or another
  // experiment's directory would send other requests' files to the store.
  if (const Value* t = kw.find("tmp_dir"); t && !t->is_null()) {
    const fs::path own = base / storage::experiment_dir_name(task.key);
    if (!t->is_string() || t->as_string().empty() ||
        !storage::is_within((base / t->as_string()).lexically_normal().string(), own.string()))
      return fmt::format(fmt::runtime(messages::kTmpDirNotOwn), core::py_str(*t), own.filename().string());
  }
  if (const Value* o = kw.find("config_overrides"); o && o->is_string() && !o->as_string().empty()) {
    ValueMap table;
    try {
      table = config::parse_toml_ordered(o->as_string(), "config_overrides");
    } catch (const std::exception& e) {
      return py_str_of_error(e);
    }
    const auto protected_keys = config::protected_keys_of(config::config().copy());
    for (const auto& [k, v] : table) {
      for (const auto& p : protected_keys) {
        if (k.is_string() && k.as_string() == p)
          return fmt::format(fmt::runtime(messages::kProtectedOverride), p);
      }
    }
  }
  return {};
}

std::optional<fs::path> opt_path(const std::string& p) {
  if (p.empty()) return std::nullopt;
  return fs::path(p);
}

// Every path the result names must lie in the uploaded directory, so that
// Done names only objects that are in the store.
void check_inside(const std::optional<fs::path>& p, const fs::path& dir, bool must_exist_to_count) {
  if (!p) return;
  std::error_code ec;
  if (must_exist_to_count && !fs::exists(*p, ec)) return;
  if (!storage::is_within(fs::absolute(*p).lexically_normal().string(), dir.string()))
    throw ValueError(fmt::format(fmt::runtime(messages::kResultOutsideUpload), p->string()));
}

// The result record's fields that name files of the run.
constexpr const char* kResultFileFields[] = {"log_file_path",          "pickle_path",
                                             "summary_path",           "train_predictions_path",
                                             "valid_predictions_path", "test_predictions_path",
                                             "unfitted_pipeline_path", "fitted_model_path"};

// A failed run's report carries the experiment's result record, whose paths
// the experiment made relative to the parent of `work_dir`; the folder goes
// when the task ends. The files it names that the run wrote go up to the
// store first, and the record names them as Done does: master-relative
// paths of uploaded objects. A file that lies outside `work_dir`, that the
// run did not write or that cannot be uploaded is named by the empty text.
void upload_failed_run_files(ValueMap& payload, const fs::path& work_dir, const fs::path& base) {
  const Value* progress = payload.find("progress");
  if (!progress || !progress->is_dict()) return;
  const Value* record = progress->find("data");
  if (!record || !record->is_dict()) return;
  ValueMap data = record->as_dict();
  for (const char* field : kResultFileFields) {
    Value* v = data.find(field);
    if (!v || !v->is_string() || v->as_string().empty()) continue;
    const fs::path local = (work_dir.parent_path() / v->as_string()).lexically_normal();
    std::string named;
    if (storage::is_within(local.string(), work_dir.string())) {
      std::error_code ec;
      try {
        if (fs::is_regular_file(local, ec)) {
          sync_to_master(local.string());
          named = get_relative_master_path(local.string(), base.string()).value_or("");
        }
      } catch (const std::exception& e) {
        print_error(e);
      }
    }
    *v = Value(named);
  }
  Value named_progress = *progress;
  named_progress.set("data", Value(std::move(data)));
  payload.set("progress", std::move(named_progress));
}

}  // namespace

std::optional<fs::path> rundriver_folder(const Task& task) {
  const fs::path base = fs::absolute(config::config().get_string("data_directory")).lexically_normal();
  return base / storage::experiment_dir_name(task.key);
}

void rundriver(const std::shared_ptr<Task>& task, ValueMap kw) {
  // The request's process runs the engine's own search and final pipeline.
  experiment::install_engine_search();
  experiment::install_engine_final();
  const Value seen_by = Value(kw).get("seen_by", Value::list());
  const Value gpus = gpu::get_gpu_info_safe(false, false, false);
  const std::int64_t n_gpus =
      gpus.is_sequence() && !gpus.empty() && gpus.at(0).is_int() ? gpus.at(0).as_int() : 0;
  const Value disable_gpus = Value(kw).get("disable_gpus", Value(true));
  if (!disable_gpus.is_null() && py_equal(disable_gpus, Value(false)) && n_gpus <= 0 &&
      !contains_name(seen_by, task->processor_name)) {
    task->return_to_queue();
    return;
  }
  kw.erase("seen_by");

  const fs::path base = fs::absolute(config::config().get_string("data_directory")).lexically_normal();
  if (const std::string why = refusal(*task, kw, base); !why.empty()) {
    task->failed(ValueMap{{"key", task->key}, {"error", why}});
    return;
  }
  const fs::path exp_dir = base / storage::experiment_dir_name(task->key);
  storage::make_experiment_dir(task->key, base.string());
  // The experiment writes where the upload reads: the request's own folder
  // (checked above to lie in the experiment directory) or the experiment
  // directory of the key.
  fs::path work_dir = exp_dir;
  if (const Value* t = kw.find("tmp_dir"); t && t->is_string())
    work_dir = (base / t->as_string()).lexically_normal();
  kw.set("tmp_dir", work_dir.string());

  try {
    task->sync(task->key,
               Value::dict({{"type", "update"}, {"message", std::string(messages::kSynchronizing)}}));
    task->flush();
    for (const char* name : {"train_data", "test_data", "valid_data"}) {
      const Value* v = kw.find(name);
      if (!v || v->is_null() || (v->is_string() && v->as_string().empty())) continue;
      if (!v->is_string()) throw TypeError(std::string(name) + " must be text, not " + v->type_name());
      kw.set(name, sync_from_master(v->as_string()));
    }
  } catch (const std::exception& e) {
    task->failed(
        ValueMap{{"key", task->key}, {"error", std::string(messages::kStagingFailed) + py_str_of_error(e)}});
    return;
  }

  const Value* given_logger = kw.find("logger");
  if (!given_logger || given_logger->is_null()) {
    logging::ExperimentLoggerOptions o;
    o.experiment_id = task->key;
    // The log files go to the data directory, beside the run's folder; the
    // logs archive inside the folder carries them up with the run.
    o.experiment_tmp_dir = work_dir;
    o.node_name = task->processor_name;
    kw.set("logger", experiment::arg_object(logging::make_experiment_logger(o), "Logger"));
  }
  kw.set("task", experiment::arg_object(std::static_pointer_cast<experiment::RundriverTask>(task), "Task"));
  task->before_failed_report(
      [work_dir, base](ValueMap& payload) { upload_failed_run_files(payload, work_dir, base); });

  experiment::RundriverReturn result;
  try {
    result = experiment::do_runpresets_api(Value::List{}, kw);
  } catch (const std::exception& e) {
    if (!task->final_reported()) task->failed(ValueMap{{"key", task->key}, {"error", py_str_of_error(e)}});
    return;
  }
  // An aborted or failed run has already sent its final report through the
  // handle: the master expects nothing more, neither the upload nor Done.
  if (task->final_reported()) return;

  try {
    sync_to_master(work_dir.string());
  } catch (const std::exception& e) {
    task->failed(
        ValueMap{{"key", task->key}, {"error", std::string(messages::kUploadFailed) + py_str_of_error(e)}});
    return;
  }

  records::ResultInputs in;
  in.log_file = opt_path(result.path_to_logfile());
  in.best_individual = opt_path(result.path_to_best_individual());
  in.summary = opt_path(result.path_to_summary());
  in.train_predictions = opt_path(result.train_preds_csv());
  in.valid_predictions = opt_path(result.valid_preds_csv());
  in.test_predictions = opt_path(result.test_preds_csv());
  in.unfitted_pipeline = opt_path(result.unfitted_pipeline_path());
  in.fitted_model = opt_path(result.fitted_model_path());
  in.scoring_pipeline = result.scoring_pipeline_path();
  in.vexo_pipeline = result.vexo_pipeline_path();
  auto opt_value = [](const std::optional<double>& d) { return d ? Value(*d) : Value(); };
  in.valid_score = opt_value(result.valid_score());
  in.valid_score_sd = opt_value(result.valid_score_sd());
  in.test_score = opt_value(result.test_score());
  in.test_score_sd = opt_value(result.test_score_sd());
  in.valid_roc = result.valid_roc();
  in.valid_gains = result.valid_gains();
  in.valid_act_vs_pred = result.valid_act_vs_pred();
  in.test_roc = result.test_roc();
  in.test_gains = result.test_gains();
  in.test_act_vs_pred = result.test_act_vs_pred();
  if (result.labels()) {
    Value::List labels;
    for (const auto& l : *result.labels()) labels.emplace_back(l);
    in.labels = Value::list(std::move(labels));
  }
  Value::List ids;
  for (const auto& c : result.ids_cols()) ids.emplace_back(c);
  in.ids_col = Value::list(std::move(ids));

  for (const auto& p : {in.log_file, in.best_individual, in.unfitted_pipeline, in.fitted_model})
    check_inside(p, work_dir, false);
  for (const auto& p : {in.summary, in.train_predictions, in.valid_predictions, in.test_predictions})
    check_inside(p, work_dir, true);
  const records::RecordPtr record = records::make_rundriver_result(in, base, records::ResultMaker::worker);
  const Value progress = records::progress_message(records::kTypeRundriverResult, *record);

  // The key's experiment directory goes, also one the run found in place.
  storage::remove(exp_dir.string());
  task->done(ValueMap{{"key", task->key}, {"progress", progress}});
}

}  // namespace vennelcore::worker
