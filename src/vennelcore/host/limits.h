#pragma once
// Thread and worker counts the pools, models and tuning size themselves by,
// from the CPUs this process may run on (cpu_set.h), the physical cores, the
// CPU sockets, the GPU counts and the settings `max_cores`,
// `max_cores_by_physical` and `max_cores_limit`. Read afresh on every call.
// No count exceeds the CPUs the process may run on: an explicit `max_cores`
// above them is lowered to them, with one warning.

#include <cstdint>
#include <optional>

#include "vennelcore/core/value.h"

namespace vennelcore::host {

struct ThreadInputs {
  Value max_cores;  // an explicit count when its integer part is at least 1
  bool max_cores_by_physical = true;
  long max_cores_limit = 0;
  std::optional<int> physical_cores;  // none: counted as the logical count
  int logical = 1;                    // the CPUs the process may run on; also the ceiling of an explicit count
};
// The integer part of `max_cores` when it is at least 1 (a real too large
// for a count saturates); none otherwise.
std::optional<std::int64_t> explicit_thread_count(const Value& max_cores);
int max_threads(const ThreadInputs& in);
int max_threads_sensitive(const ThreadInputs& in);
ThreadInputs live_thread_inputs();

// Threads one parallel step may use (never below 1).
int max_threads();
int max_threads_sensitive();

// GPU models side by side when GPUs are in use, else one per CPU socket.
int max_workers(bool disable_gpus, int gpus_per_experiment, int gpus_per_model, int cpu_sockets);
int get_max_workers(bool disable_gpus);
int get_tasks_per_tuning_batch(bool disable_gpus);

// The CPU socket count taken at start-up.
int cpu_sockets();

}  // namespace vennelcore::host
