#pragma once
// The native GPU query behind a guard, and the seam through which it runs in
// a short-lived child process.
//
// A backend whose query leaves state in the asking process (NVML) is asked
// through the one-task runner, which the pools layer installs at start-up
// (a one-task pool, one try, GPU stall sampling off). Backends that leave
// nothing behind (none, fake) are asked in the calling process, so a host
// without GPUs never starts a process to learn that it has none.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/gpu/backend.h"

namespace vennelcore::gpu {

// Flags as keyword arguments (the task form) and back. Unknown keywords and
// "uses_gpu" / "worker_pids" (added by the pools) are dropped.
ValueMap flags_to_kwargs(const GpuQueryFlags& flags);
GpuQueryFlags flags_from_kwargs(const ValueMap& kwargs);

// A task the one-task runner may run in a child: name and body.
using GpuTaskFn = Value (*)(const ValueMap& kwargs);
struct GpuTask {
  const char* name;
  GpuTaskFn fn;
};
// The GPU tasks, for the pools' task registry.
const std::vector<GpuTask>& gpu_tasks();

// Runs task `name` with `kwargs` as the single task of a one-task pool, one
// try, the child's GPU use counted as 0; `server` runs it under the title of
// the setting `server_fork_proctitle`. Throws when the run fails.
using OnetaskRunner = std::function<Value(const std::string& name, const ValueMap& kwargs, bool server)>;
// nullptr restores the default (the task in the calling process).
void set_onetask_runner(OnetaskRunner runner);
// The runner in force (empty: the default).
OnetaskRunner onetask_runner();
Value run_gpu_task(const std::string& name, const ValueMap& kwargs, bool server = false);

// The library query; any failure becomes none after the debug line
// "Exception in get_gpu_info_c_wrapper: %s".
Value get_gpu_info_c_wrapper(const GpuQueryFlags& flags);
// The same in a child when the backend needs one; none when the library
// failed; throws (after "get_gpu_info_c_safe Exception: %s") when the child
// run failed.
Value get_gpu_info_c_safe(const GpuQueryFlags& flags, bool server = false);
// As get_gpu_info_c_safe, but every failure is none after
// "Exception in get_gpu_info_c_safe_simple: %s" (always printed).
Value get_gpu_info_c_safe_simple(const GpuQueryFlags& flags);

}  // namespace vennelcore::gpu
