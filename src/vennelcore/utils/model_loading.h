#pragma once
// Reading stored model objects, and the contribution probe.
//
//   auto model = load_model_obj_gz(path);          // the storage settings for models
//   bool contribs = have_pred_contribs(path, DataShape{rows, cols});
//
// `load_model_obj` makes sure the model libraries the process may use are
// set up before the object is read (a network model needs the network
// library's types registered for loading), then reads with `load_obj`, whose
// retries and errors reach the caller unchanged. `have_pred_contribs` loads
// the model in a separate one-task worker, so the asking process neither
// sets up those libraries for it nor holds the model.
//
// The one-task call of the pools plugs in at `set_onetask_call`. Until it
// does, the task runs in this process, once (no retries: those belong to the
// pools' call); what crosses the seam is what will cross the process
// boundary: the task's name, its arguments as a Value tuple, the stall
// reference, and a Value result.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/utils/model_object.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::utils {

// The stored form of every model: a pointer to the model base.
using ModelPtr = std::shared_ptr<ModelObject>;

// The library steps of `load_model_obj`, in order: the network family when
// `HAVE_TF`, `enable_tensorflow` not "off" and `enable_tensorflow_import`
// (tested in that order, the first miss ends the step), then LightGBM
// likewise with `HAVE_LIGHTGBM`, `enable_lightgbm`, `enable_lightgbm_import`.
// Each step that runs selects the build and prints "got_cpu_tf: %s
// got_gpu_tf: %s" / "got_cpu_lgb: %s got_gpu_lgb: %s" through print_debug;
// the network step also loads the network library (its failure propagates).
void prepare_model_libraries();

template <class T = ModelPtr>
T load_model_obj(const std::string& name, bool compress = false, bool dodill = false) {
  prepare_model_libraries();
  return storage::load_obj<T>(name, compress, dodill);
}

// compress = `gzip_for_model`, or `bzip_for_model` when that is off;
// dodill = `dill_for_model`.
template <class T = ModelPtr>
T load_model_obj_gz(const std::string& name) {
  const bool compress = storage::configured_compress();
  return load_model_obj<T>(name, compress, storage::configured_dodill());
}

// Writes `obj` to `name`, finalizes it (its failures ignored) and returns a
// new object read back from the file, which stays. A failed write raises
// before anything is finalized or read.
template <class T>
T save_del_load_model_obj(T& obj, const std::string& name, bool compress = false, bool dodill = false) {
  storage::save_del_obj(obj, name, compress, dodill);
  return load_model_obj<T>(name, compress, dodill);
}

// --- contribution probe ------------------------------------------------------

inline constexpr const char* kHavePredContribsTask = "have_pred_contribs_subprocess";

// The worker body: the model read and asked its `has_pred_contribs`, by the
// installed reader (the one that knows the stored fitted models, single and
// ensembles alike), else with `load_model_obj_gz`. A stored None is an
// AttributeError; a file that holds no model fails as the reader makes it
// fail.
bool have_pred_contribs_subprocess(const std::string& model_path);

// The reader of the worker body, installed at start-up by the layer that
// owns the fitted model's file; nullptr restores the model-object reader.
using PredContribsReader = std::function<bool(const std::string& model_path)>;
void set_pred_contribs_reader(PredContribsReader reader);

// Runs the worker body as the one task of a fresh pool with the stall
// reference rows x columns / `stalled_time_nrowscols_ref` x
// `stalled_time_ref` (the setting itself without a shape) and returns its
// answer. Failures of the task are raised here; the one-task call's own
// lines (its retries, the worker's traceback) go to `logger`.
bool have_pred_contribs(const std::string& model_path,
                        const std::optional<utils::DataShape>& train_dt_shape = std::nullopt,
                        const logging::LoggerArg& logger = {});

// One task handed to the one-task call.
struct OnetaskRequest {
  std::string task;         // registered name of the worker body
  Value args;               // its positional arguments, a tuple
  double stalled_time_ref;  // the pool's stall reference before `stalled_time_min`
  // The body itself, for runners that stay in this process.
  std::function<Value(const Value& args)> body;
  // Where the call logs its retries and the worker's failures.
  logging::LoggerArg logger{};
};
using OnetaskCall = std::function<Value(const OnetaskRequest&)>;
// nullptr restores the in-process runner.
void set_onetask_call(OnetaskCall call);

}  // namespace vennelcore::utils
