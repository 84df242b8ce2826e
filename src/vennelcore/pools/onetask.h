#pragma once
// One task in a fresh worker process of its own, with retries: whatever the
// task does to its process (a crash, a stall, a GPU context left behind)
// ends with that worker. Each trial builds a new one-task pool; a failed
// trial is logged and retried up to `onetask_trials` times (a raised
// `reduce_count` entry of the keyword map tells the task how often it was
// retried); the last failure is raised. The caller's title is put back
// after every trial.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::pools {

struct OnetaskArgs {
  std::string func{};  // the registered task
  Value args = Value::tuple();
  Value kwargs = Value::dict();  // the caller's own; `reduce_count` is raised in place
  std::optional<std::vector<std::int64_t>> gpu_id_list{};
  bool large = false;
  logging::LoggerArg logger{};
  bool use_gpus = false;
  std::optional<double> stalled_time_ref{};  // none: `stalled_time_ref` at load
  std::optional<std::string> proctitle{};
  std::optional<std::int64_t> trials_override{};  // none: `onetask_trials`
  bool check_gpu_stall = true;
  std::optional<double> sleeptouse{};  // none: `onetask_sleeptouse` at load
  std::int64_t max_workers_tf = 0;
  bool is_tf = false;
};

// The task's result. A trial count below 1 is a ValueError (nothing would
// run, and an empty answer would pass for a result).
Value call_subprocess_onetask(OnetaskArgs a);

// The same with `onetask_fast_sleeptouse` as the polling interval and no
// TensorFlow twin.
Value call_subprocess_onetask_fast(OnetaskArgs a);

// The processor of the one-task pools: `res` becomes element 0 of `outl`.
void assign_trivial_one(Value outl, const Value& res);

// Makes the one-task call of the layers below the pools (model probes) run
// through `call_subprocess_onetask`.
void install_onetask_call();

// Makes the library probes run each as the one task of a fresh worker, with
// the pool's stall check not sampling GPU use. For processes that are not
// workers: a worker probes in process (`worker_main` takes the runner out).
void install_probe_runner();

}  // namespace vennelcore::pools
