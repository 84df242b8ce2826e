#pragma once
// Probes that keep boosting libraries and GPU contexts out of the
// experiment's main process: a fresh worker fits a tiny XGBoost model (on
// the GPU when GPUs may be used); a failure there means this process holds
// a device context, or the GPUs are unwell.

#include <functional>
#include <memory>
#include <string>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/storage/context.h"

namespace vennelcore::models {

struct DeviceProbeHooks {
  // Whether a visible GPU of sufficient compute capability exists (gpu/).
  std::function<bool()> can_do_gpus;
  // Runs the tiny fit and prediction in a one-task worker on the context
  // (pools/ with the XGBoost model); raises what the worker raised.
  std::function<void(const storage::DummyContext&)> run_probe;
  // Raises RuntimeError when XGBoost or LightGBM is loaded in this process (pools/).
  std::function<void()> check_no_xgboost_or_lightgbm;
};
// Defaults: no GPU, no probe to run, no library check.
void set_device_probe_hooks(DeviceProbeHooks hooks);
// The real ones: the GPU layer's capability check, the pools' library check,
// and the probe as a one-task worker running check_has_no_cuda_context_subprocess
// (its task registered here too). Start-up, and every program that starts
// this engine's workers, calls it.
void install_device_probes();

// The worker's side of the probe: a 20-tree binary XGBoost fit on two rows
// (on a GPU when GPUs may be used: `can_do_gpus`, and neither
// `num_gpus_per_experiment` nor `num_gpus_per_model` 0) on a copy of
// `context` (none: a fresh dummy context) with this process's pid, the
// library in this process (`xgb_in_subprocess` off for good); the
// predictions for its own training rows.
framekit::NdArray check_has_no_cuda_context_subprocess(const storage::DummyContext* context = nullptr);

// A throw-away context: experiment id `name` + five hex digits, its working
// directory made afresh under `data_directory` (never one that exists).
std::unique_ptr<storage::DummyContext> get_dummy_model_context(const std::string& name);

// Nothing to do under the in-process pools or without usable GPUs. On
// failure: AssertionError "Unexpected cuda context (or had GPUs but other
// failure -- check nvidia-smi): Exception: %s", the probe's files kept.
void check_has_no_cuda_context();
// Ordinary errors of the check answer true; interruptions pass.
bool has_cuda_context();
void check_no_xgboost_or_lightgbm_or_cuda_context();

}  // namespace vennelcore::models
