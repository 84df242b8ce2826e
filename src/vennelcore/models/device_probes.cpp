/*
 * Checks that this process holds no CUDA context by running an installed probe against a throwaway
 * experiment context, then removes what the probe left on disk. The hooks are copied under a mutex
 * and called outside it. One entry point throws on a finding, one turns that into a bool, and one
 * adds a library check and makes the probe depend on a setting.
 */
#include "vennelcore/models/device_probes.h"

#include <filesystem>
#include <mutex>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/models/messages.h"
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
DeviceProbeHooks current() {
  std::lock_guard lock(hooks_mutex());
  return hooks();
}

}  // namespace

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
    // Five characters of a UUID can collide, so the loop tries up to 100 names. create_directory
    // returns false for an existing directory, which lets just one of several racing callers claim
    // a name.
    const std::string id = name + logging::uuid4_text().substr(0, 5);
    if (std::filesystem::create_directory(base / id))
      return std::make_unique<storage::DummyContext>(base.string(), id, std::nullopt, base.string());
  }
  throw FileExistsError(pyformat(messages::kNoDummyDirectory, Value(base.string())));
}

void check_has_no_cuda_context() {
  const auto& cfg = config::config();
  // With either pool setting on, or when can_do_gpus is unset or false, the check passes without
  // creating a directory.
  if (cfg.get("use_dummy_pool_onetask").truthy() || cfg.get("use_dummy_pool").truthy()) return;
  const DeviceProbeHooks h = current();
  if (!h.can_do_gpus || !h.can_do_gpus()) return;
  const std::unique_ptr<storage::DummyContext> ctx = get_dummy_model_context("check_has_no_cuda_context");
  try {
    // Thrown inside the try, so a missing runner also reaches the caller as an AssertionError,
    // with this message as its detail.
    if (!h.run_probe) throw RuntimeError(messages::kNoProbeRunner);
    h.run_probe(*ctx);
  } catch (const std::exception& e) {
    throw AssertionError(pyformat(messages::kUnexpectedCudaContext, Value(std::string(e.what()))));
  }
  storage::remove(ctx->working_dir);
  // The two log files lie directly in the data directory under the experiment's id, so they are
  // removed by name.
  const std::filesystem::path base(cfg.get_string("data_directory"));
  storage::remove((base / ("vennel_experiment_" + ctx->experiment_id + ".log")).string());
  storage::remove((base / ("vennel_experiment_" + ctx->experiment_id + "_anonymized.log")).string());
}

// Any exception counts as a yes, including a failure to create the directory; a skipped check
// counts as a no.
bool has_cuda_context() {
  try {
    check_has_no_cuda_context();
    return false;
  } catch (const std::exception&) {
    return true;
  }
}

// The library check runs whenever its hook is set, and first, so its exception prevents the CUDA
// probe; the probe itself also needs hard_asserts.
void check_no_xgboost_or_lightgbm_or_cuda_context() {
  const DeviceProbeHooks h = current();
  if (h.check_no_xgboost_or_lightgbm) h.check_no_xgboost_or_lightgbm();
  if (config::config().get("hard_asserts").truthy()) check_has_no_cuda_context();
}

}  // namespace vennelcore::models
