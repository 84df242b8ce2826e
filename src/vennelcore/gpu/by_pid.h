#pragma once
// GPU memory and GPU use of each process, summed over all GPUs, asked in a
// one-task child. The maps are dicts pid -> figure; none when the child run
// failed.

#include "vennelcore/core/value.h"

namespace vennelcore::gpu {

// Worker sides (the tasks the child runs).
Value gpu_memory_by_pid_subprocesss();
Value gpu_usage_by_pid_subprocess();

Value gpu_memory_by_pid();
Value gpu_usage_by_pid();

// The per-process sums of a library answer [count, counts, pid rows, figure
// rows]; rows pair up to the shorter one, ids of 0 or less are skipped and an
// id repeated in one row keeps its last figure. Throws when the answer does
// not have that shape; `merged` holds the GPUs merged before the failure.
Value sum_by_pid(const Value& library_result, Value& merged);

}  // namespace vennelcore::gpu
