/*
 * Detects a CUDA context in the current process by training a tiny XGBoost model in a subprocess
 * and reading any exception as a sign of one. The check makes a throwaway experiment directory,
 * sends its fields to the worker as a dict, and the worker rebuilds the context and trains.
 * install_device_probes has to run first: it registers the worker task and sets the hooks, and
 * without a can_do_gpus hook the check returns without probing. The hooks are shared process state
 * behind a mutex.
 */
#include "vennelcore/models/base/device_probes.h"

#include <filesystem>
#include <mutex>

#include <unistd.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/gpu/capability.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/models/base/ndarray_value.h"
#include "vennelcore/models/messages.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/pools/onetask.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/storage/remove.h"

namespace vennelcore::models {

namespace {

std::mutex& hooks_mutex() {
  static std::mutex mu;
  return mu;
}
DeviceProbeHooks& hooks() {
  static DeviceProbeHooks h;
  return h;
}
// Returns a copy, so the hooks run without the mutex held and a slow probe does not block
// set_device_probe_hooks.
DeviceProbeHooks current() {
  std::lock_guard lock(hooks_mutex());
  return hooks();
}

// Registration and the subprocess call both use this constant, since the worker task is found by
// name.
constexpr std::string_view kDeviceProbeTask = "models.check_has_no_cuda_context_subprocess";

// Flattens the context into plain values that can be passed as a task argument; the keys have to
// match those device_probe_task reads.
Value context_value(const storage::DummyContext& c) {
  return Value::dict({{"experiment_id", c.experiment_id},
                      {"working_dir", c.working_dir},
                      {"tmp_dir", c.tmp_dir},
                      {"experiment_tmp_dir", c.experiment_tmp_dir},
                      {"pid", static_cast<std::int64_t>(c.pid)}});
}

// args: (the caller's context as a dict of its fields).
Value device_probe_task(const pools::TaskCall& call) {
  const Value& c = call.args.at(0);
  // The caller's record again: its directory exists, so nothing is made.
  const std::string working_dir = c.get("working_dir").as_string();
  // The constructor takes the base directory, not the working one, so the parent is passed:
  // "/data/x1" with id "x1" gives "/data".
  const storage::DummyContext ctx(std::filesystem::path(working_dir).parent_path().string(),
                                  c.get("experiment_id").as_string(), c.get("tmp_dir").as_string(),
                                  c.get("experiment_tmp_dir").as_string());
  return ndarray_to_value(check_has_no_cuda_context_subprocess(&ctx));
}

constexpr pools::TaskEntry kProbeTasks[] = {VZ_TASK(kDeviceProbeTask, device_probe_task)};

// An unset setting counts as not zero, so only an explicit 0 turns GPUs off.
bool setting_not_zero(const char* key) {
  const Value v = config::config().get(key);
  return v.is_null() || !(v == Value(0));
}

}  // namespace

framekit::NdArray check_has_no_cuda_context_subprocess(const storage::DummyContext* context) {
  const bool gpus = gpu::can_do_gpus() && setting_not_zero("num_gpus_per_experiment") &&
                    setting_not_zero("num_gpus_per_model");
  const std::int64_t n_gpus = gpus ? 1 : 0;
  std::unique_ptr<storage::DummyContext> own;
  // The own pointer keeps a context made here alive until the function returns; a context passed
  // in stays the caller's.
  if (!context) {
    own = get_dummy_model_context("check_has_no_cuda_context_subprocess");
    context = own.get();
  }
  // The worker's own record of the context: this process's pid.
  auto bad_context = system::RundriverRuntimeContext::make(context->working_dir, context->experiment_id,
                                                           context->tmp_dir, context->experiment_tmp_dir);
  bad_context->pid = ::getpid();
  // Nothing here restores this setting after the fit, so it outlasts the call in whichever process
  // runs it.
  config::config().set("xgb_in_subprocess", Value(false));
  // Kept very small, as only the attempt to train matters. With GPUs allowed, "gpu_hist" makes the
  // fit use the device; otherwise the same model trains on the CPU.
  XGBoostModel model(bad_context, std::nullopt, std::nullopt,
                     ValueMap{{"n_estimators", 20},
                              {"objective", "binary:logistic"},
                              {"tree_method", n_gpus > 0 ? "gpu_hist" : "hist"},
                              {"booster", "gbtree"},
                              {"grow_policy", "depthwise"},
                              {"n_gpus", n_gpus},
                              {"max_depth", 6},
                              {"n_jobs", 1},
                              {"random_state", 1234},
                              {"reduce_features_if_should", false}});
  // Eight values as two rows of four features, matching the two labels, one of each class.
  const framekit::NdArray X = framekit::NdArray::from_vector(std::vector<std::int64_t>{1, 2, 3, 4, 1, 3, 4, 2}, 2, 4);
  const framekit::NdArray y = framekit::NdArray::from_vector(std::vector<std::int64_t>{1, 0});
  const framekit::Frame Xdt = framekit::to_frame(X);
  model.fit(Xdt, y);
  return model.predict(Xdt);
}

void install_device_probes() {
  // The task is registered before the hooks are set, so the probe hook installed here cannot run
  // before its task name is known.
  pools::register_tasks(kProbeTasks);
  set_device_probe_hooks({.can_do_gpus = [] { return gpu::can_do_gpus(); },
                          .run_probe =
                              [](const storage::DummyContext& ctx) {
                                // The worker's predictions are ignored; only whether the call
                                // throws counts.
                                pools::call_subprocess_onetask({.func = std::string(kDeviceProbeTask),
                                                                .args = Value::tuple({context_value(ctx)}),
                                                                .kwargs = Value::dict()});
                              },
                          .check_no_xgboost_or_lightgbm = [] { pools::check_no_xgboost_or_lightgbm(); }});
}

// Replaces the whole set, so a field left out becomes empty. An empty can_do_gpus skips the check,
// an empty run_probe makes it fail, and an empty library check is passed over.
void set_device_probe_hooks(DeviceProbeHooks h) {
  std::lock_guard lock(hooks_mutex());
  hooks() = std::move(h);
}

std::unique_ptr<storage::DummyContext> get_dummy_model_context(const std::string& name) {
  const std::filesystem::path base(config::config().get_string("data_directory"));
  std::filesystem::create_directories(base);
  // Concurrent probes must not share (or later remove) one directory: take
  // a name whose directory this call creates itself.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Five characters of a UUID can collide, hence the bounded number of attempts.
    const std::string id = name + logging::uuid4_text().substr(0, 5);
    // create_directory returns false for a directory that already exists, so of two callers with
    // the same name only one gets true and the other tries again.
    if (std::filesystem::create_directory(base / id))
      return std::make_unique<storage::DummyContext>(base.string(), id, std::nullopt, base.string());
  }
  throw FileExistsError(pyformat(messages::kNoDummyDirectory, Value(base.string())));
}

// Returns quietly when the probe succeeds or is not needed, and throws AssertionError when it
// fails. The early returns come before the directory is made, so a skipped check leaves nothing on
// disk.
void check_has_no_cuda_context() {
  const auto& cfg = config::config();
  if (cfg.get("use_dummy_pool_onetask").truthy() || cfg.get("use_dummy_pool").truthy()) return;
  const DeviceProbeHooks h = current();
  if (!h.can_do_gpus || !h.can_do_gpus()) return;
  const std::unique_ptr<storage::DummyContext> ctx = get_dummy_model_context("check_has_no_cuda_context");
  try {
    // Thrown inside the try, so a missing runner also reaches the caller as an AssertionError.
    if (!h.run_probe) throw RuntimeError(messages::kNoProbeRunner);
    h.run_probe(*ctx);
  } catch (const std::exception& e) {
    throw AssertionError(pyformat(messages::kUnexpectedCudaContext, Value(std::string(e.what()))));
  }
  // Reached only after a successful probe. The two log paths lie beside the working directory, not
  // in it, so removing the directory does not cover them.
  storage::remove(ctx->working_dir);
  const std::filesystem::path base(cfg.get_string("data_directory"));
  storage::remove((base / ("vennel_experiment_" + ctx->experiment_id + ".log")).string());
  storage::remove((base / ("vennel_experiment_" + ctx->experiment_id + "_anonymized.log")).string());
}

// Any standard exception counts as a context, even a filesystem error while making the directory.
// False also covers the cases where the probe was skipped.
bool has_cuda_context() {
  try {
    check_has_no_cuda_context();
    return false;
  } catch (const std::exception&) {
    return true;
  }
}

// The library check runs on each call when its hook is set; the costlier subprocess probe runs
// only under hard_asserts.
void check_no_xgboost_or_lightgbm_or_cuda_context() {
  const DeviceProbeHooks h = current();
  if (h.check_no_xgboost_or_lightgbm) h.check_no_xgboost_or_lightgbm();
  if (config::config().get("hard_asserts").truthy()) check_has_no_cuda_context();
}

}  // namespace vennelcore::models
