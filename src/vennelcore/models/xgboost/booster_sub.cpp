/*
 * Runs a model's prediction in a separate one-task process and passes everything large through
 * files. The caller side writes the frame, model and pipeline, empties the model, starts the task
 * by name, restores the model and then reads the predictions. The worker side rebuilds the model
 * from those files in the same argument order and looks up the operation in a mutex-guarded table.
 * That table belongs to each process, so the operations have to be registered in the worker as
 * well.
 */
#include "vennelcore/models/xgboost/booster_sub.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/base/ndarray_value.h"
#include "vennelcore/models/base/seams.h"
#include "vennelcore/models/xgboost/files.h"
#include "vennelcore/pools/onetask.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::models {

namespace fk = framekit;

namespace {

// The mutex and the table are built at first use, so registration also works while other static
// objects are still being initialized.
std::mutex& ops_mutex() {
  static std::mutex mu;
  return mu;
}
std::vector<BoosterPredictOpEntry>& ops() {
  static std::vector<BoosterPredictOpEntry> v;
  return v;
}

// Returns the function pointer by value, so the lock is released before the prediction runs.
BoosterPredictOp find_op(std::string_view name) {
  std::lock_guard lock(ops_mutex());
  for (const auto& e : ops())
    if (e.name == name) return e.fn;
  throw KeyError(std::string(name));
}

// No bytes become a null value, and bytes_of turns null back into no value, so absent and empty
// bytes stay distinct across the files.
Value optional_bytes(const std::optional<std::string>& b) {
  return b ? Value::bytes(*b) : Value();
}

std::optional<std::string> bytes_of(const Value& v) {
  if (v.is_null()) return std::nullopt;
  return v.as_bytes();
}

bool setting_on(std::string_view key, bool fallback) {
  const auto& cfg = config::config();
  return cfg.contains(key) ? cfg.get(key).truthy() : fallback;
}

}  // namespace

void register_booster_predict_ops(std::span<const BoosterPredictOpEntry> table) {
  std::lock_guard lock(ops_mutex());
  // All rows are checked against the table before one is added, so a conflict with a registered
  // name leaves the table unchanged. Registering the same rows again is harmless: the second loop
  // skips names already present.
  for (const auto& row : table) {
    for (const auto& e : ops())
      if (e.name == row.name && e.fn != row.fn)
        throw ValueError("prediction operation registered twice: " + std::string(row.name));
  }
  for (const auto& row : table) {
    bool present = false;
    for (const auto& e : ops()) present = present || e.name == row.name;
    if (!present) ops().push_back(row);
  }
}

bool booster_sub_uses_gpus() {
  if (gpu::get_num_gpus_per_experiment() <= 0) return false;
  if (get_num_gpus_per_model() <= 0) return false;
  return setting_on("use_gpu_for_prediction", true);
}

// The worker gets only the operation's name, so an unregistered one shows up as a failed call and
// not before the files are written. The model passed to the pool is a shared pointer that does not
// delete, since the caller keeps ownership.
fk::NdArray predict_internal_booster_sub(MainModel& model, std::string_view func, const fk::Frame& X,
                                         bool proba, const ValueMap& kwargs) {
  const std::string model_path = tmp_handoff_path(model, "ponei_model_");
  const std::string model_bytes_path = tmp_handoff_path(model, "ponei_modelbytes_");
  const std::string pipe_path = tmp_handoff_path(model, "ponei_pipebytes_");
  const std::string X_path = tmp_handoff_path(model, "ponei_X_");
  const std::string preds_path = tmp_handoff_path(model, "ponei_preds_");
  // Storage's writers create these files private to the owner.
  storage::write_dataframe(X, X_path);
  const auto write = [](const Value& v, const std::string& path) { storage::save_obj_gz(v, path); };
  // The library model travels in exactly one of the two model files.
  write(model.model ? Value::bytes(model.model->to_bytes()) : Value(), model_path);
  if (model.model) model.model_bytes.reset();
  // The model and pipeline files have to be written before backup_and_clear_state below, which
  // empties the state they are taken from.
  write(optional_bytes(model.model_bytes), model_bytes_path);
  write(optional_bytes(model.fitted_pipeline_bytes), pipe_path);

  const auto& cfg = config::config();
  // The stall time grows with the number of cells: with references of 1,000,000 cells and 100, a
  // frame of 20,000 rows and 100 columns gives 200. The product is formed in doubles, so large
  // frames do not overflow an integer.
  const double stall = static_cast<double>(X.nrows()) * static_cast<double>(X.ncols()) /
                       cfg.get("stalled_time_nrowscols_ref").as_double() *
                       cfg.get("stalled_time_ref").as_double();
  const bool use_gpus = booster_sub_uses_gpus();

  struct Restore {
    MainModel& m;
    std::optional<StateBackup> b;
    // A last resort for a failure before the call: the restore's own
    // failure is logged, and the first error goes on.
    ~Restore() {
      // Both paths after the call empty `b` before restoring, so this does nothing once either of
      // them has run. An exception must not leave a destructor, hence the catch.
      if (!b) return;
      try {
        m.restore_state(std::move(*b));
      } catch (const std::exception& e) {
        logging::loggerwarning(
            nullptr, std::string("restoring the model after a failed prediction failed: ") + e.what());
      }
    }
  } restore{model, model.backup_and_clear_state()};
  // The call's own view of the model: the pool encodes it at once.
  std::shared_ptr<MainModel> self(&model, [](MainModel*) {});
  Value preds_file;
  try {
    preds_file = pools::call_subprocess_onetask(
        {.func = std::string(kBoosterSubCallTask),
         .args = Value::tuple({Value(self), Value(func), Value(X_path), Value(proba), Value(preds_path),
                               Value(model_path), Value(model_bytes_path), Value(pipe_path)}),
         .kwargs = Value::dict(crossable_kwargs(kwargs)),
         .use_gpus = use_gpus,
         .stalled_time_ref = stall});
  } catch (...) {
    // The files stay for a look at what failed. The state comes back after a failed call too; an error of the
    // restore takes the place of the call's.
    StateBackup b = std::move(*restore.b);
    // Moving out of an optional leaves it engaged, so without the reset the destructor would
    // restore a second time from a moved-from backup.
    restore.b.reset();
    model.restore_state(std::move(b));
    throw;
  }
  {
    // The state comes back before the predictions are read, so a failure to read them still leaves
    // the model whole.
    StateBackup b = std::move(*restore.b);
    restore.b.reset();
    model.restore_state(std::move(b));
  }
  fk::NdArray preds = ndarray_from_value(storage::load_obj<Value>(preds_file.as_string()));
  // Only a call that read its predictions removes its files.
  for (const std::string& p : {X_path, preds_path, model_path, model_bytes_path, pipe_path})
    storage::remove(p);
  return preds;
}

Value predict_internal_booster_sub_call(const pools::TaskCall& call) {
  const Value::List& a = call.args.as_sequence();
  if (a.size() != 8) throw TypeError("_predict_internal_booster_sub_call() takes 8 arguments");
  std::shared_ptr<MainModel> m = a[0].as_object<MainModel>();
  // Looked up first, so an unknown name raises KeyError before any file is loaded.
  const BoosterPredictOp fn = find_op(a[1].as_string());
  m->get_features_from_bytes();
  const fk::Frame X = storage::open_dt(a[2].as_string());
  m->get_model_from_path(a[5].as_string());
  // Of the library model and the model bytes, at most one is present; a null file gives no value
  // here.
  m->model_bytes = bytes_of(storage::load_obj_gz<Value>(a[6].as_string()));
  m->fitted_pipeline_bytes = bytes_of(storage::load_obj_gz<Value>(a[7].as_string()));
  // The pipeline is rebuilt only when bytes came with it; otherwise the model keeps the pipeline
  // it arrived with.
  if (m->fitted_pipeline_bytes) m->pipeline = load_pipeline(*m->fitted_pipeline_bytes);
  const fk::NdArray preds = fn(*m, X, a[3].truthy(), call.kwargs.as_dict());
  const std::string preds_path = a[4].as_string();
  storage::save_obj(ndarray_to_value(preds), preds_path);
  // Only the path goes back through the pool; the array itself stays in the file, which the caller
  // reads and then removes.
  return Value(preds_path);
}

}  // namespace vennelcore::models
